// The five exported entry points, all answered from the class table.
#include "translator/host/module_interfaces.h"
#include "translator/module/class_table.h"
#include "translator/module/module_state.h"

namespace {

// Carries the caller's three output pointers through the walk's context. DllGetClassForm ignores
// the walk's answer, so `found` is what tells a match from a class that the filter turned away.
struct ClassFormRequest {
    uint32_t* instanceSize;
    InstanceInitProc* init;
    InstanceDestroyProc* destroy;
    bool found;
};

int32_t WriteClassForm(const ZefId*, uint32_t, uint32_t instanceSize, InstanceInitProc init,
                       InstanceDestroyProc destroy, void* context) {
    auto* request = static_cast<ClassFormRequest*>(context);
    *request->instanceSize = instanceSize;
    *request->init = init;
    *request->destroy = destroy;
    request->found = true;
    return 1;
}

struct InterfaceRequest {
    const ZefId* interfaceId;
    InterfaceFactory factory;
};

int32_t MatchInterface(const ZefId*, uint32_t, const ZefId* interfaceId, uint32_t,
                       InterfaceFactory factory, void* context) {
    auto* request = static_cast<InterfaceRequest*>(context);
    // 0 sends the walk on to the next row and 1 stops it at the match, so `factory` stays null
    // only when no row fits.
    if (!EqualIds(interfaceId, request->interfaceId)) return 0;
    request->factory = factory;
    return 1;
}

// `next` is null while counting and points at the next free slot while writing. Both passes run
// the same visitors over the same table, so the entries written cannot outnumber those counted.
struct ClassInfoCursor {
    int32_t count;
    ClassInfoEntry* next;
};

// The class takes a row of its own, listed under the class factory interface, ahead of its
// interfaces.
int32_t CountOrWriteClass(const ZefId* classId, uint32_t classVersion, uint32_t, InstanceInitProc,
                          InstanceDestroyProc, void* context) {
    auto* cursor = static_cast<ClassInfoCursor*>(context);
    ++cursor->count;
    if (cursor->next) {
        *cursor->next++ =
            ClassInfoEntry{*classId, classVersion, kIdClassFactory, kClassFactoryVersion};
    }
    return 0;
}

int32_t CountOrWriteInterface(const ZefId* classId, uint32_t classVersion, const ZefId* interfaceId,
                              uint32_t interfaceVersion, InterfaceFactory, void* context) {
    auto* cursor = static_cast<ClassInfoCursor*>(context);
    ++cursor->count;
    if (cursor->next) {
        *cursor->next++ = ClassInfoEntry{*classId, classVersion, *interfaceId, interfaceVersion};
    }
    return 0;
}

}  // namespace

#define BMP_EXPORT __attribute__((visibility("default")))

extern "C" {

// Objects cannot be made through the class-object route.
BMP_EXPORT ZefResult DllGetClassObject(const ZefId*, const ZefId*, void**) {
    return kErrNoClass;
}

BMP_EXPORT ZefResult DllCanUnloadNow() {
    return liveObjectCount == 0 ? kOk : kErrInUse;
}

BMP_EXPORT ZefResult DllGetClassForm(const ZefId* classId, uint32_t* instanceSize,
                                     InstanceInitProc* init, InstanceDestroyProc* destroy) {
    // Checked before the walk, because WriteClassForm stores through all three without looking. A
    // null classId is accepted and matches the class.
    if (!instanceSize || !init || !destroy) return kErrInvalid;
    ClassFormRequest request{instanceSize, init, destroy, false};
    WalkClassTable(classId, &WriteClassForm, nullptr, &request);
    return request.found ? kOk : kErrNoClass;
}

BMP_EXPORT ZefResult DllGetInterface(void* instance, const ZefId* classId, const ZefId* interfaceId,
                                     void** out) {
    if (!instance || !interfaceId || !out) return kErrInvalid;
    InterfaceRequest request{interfaceId, nullptr};
    WalkClassTable(classId, nullptr, &MatchInterface, &request);
    // A foreign class and an unlisted interface both leave the factory null, so both get this one
    // answer.
    if (!request.factory) return kErrNoInterface;
    return request.factory(instance, out);
}

BMP_EXPORT ZefResult DllGetClassInfo(IZefAllocator* allocator, ClassInfoEntry** entries) {
    if (!allocator || !entries) return kErrInvalid;
    ClassInfoCursor cursor{0, nullptr};
    // The counting pass: one class and five interfaces make 6, so 7 entries are allocated, the
    // last for the terminator.
    WalkClassTable(nullptr, &CountOrWriteClass, &CountOrWriteInterface, &cursor);
    auto* array = static_cast<ClassInfoEntry*>(
        allocator->Alloc(static_cast<uint32_t>((cursor.count + 1) * sizeof(ClassInfoEntry))));
    *entries = array;
    // By now `*entries` is already null, so a failed call leaves no stale pointer with the caller.
    if (!array) return kErrNoMemory;
    cursor.next = array;
    // This pass raises `count` from 6 to 12, which no longer matters since the size is settled;
    // `next` ends on the seventh slot.
    WalkClassTable(nullptr, &CountOrWriteClass, &CountOrWriteInterface, &cursor);
    *cursor.next = ClassInfoEntry{};  // the terminator: both identifiers all zero
    return kOk;
}

}  // extern "C"
