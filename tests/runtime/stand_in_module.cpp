// A library with the module's exports that the loader must refuse: built
// once with IZefWriter in version 3, once without DllGetInterface.
#include "translator/host/module_interfaces.h"

#ifdef STAND_IN_WRONG_VERSION
// Exports the entry points a loader looks up, with bodies that create nothing. DllGetClassInfo
// alone hands out data: a table in memory from the caller's allocator, where a host can read the
// interface versions before it makes anything. One build macro changes the writer's version in
// that table, and the other removes DllGetInterface.
constexpr uint32_t kWriterVersion = 3;
#else
constexpr uint32_t kWriterVersion = 2;
#endif

extern "C" {

// Default visibility keeps the name findable by dlsym even when the build hides symbols.
__attribute__((visibility("default"))) ZefResult DllGetClassObject(const ZefId*, const ZefId*,
                                                                   void**) {
    return kErrNoClass;
}

__attribute__((visibility("default"))) ZefResult DllCanUnloadNow() {
    return kOk;
}

__attribute__((visibility("default"))) ZefResult DllGetClassForm(const ZefId*, uint32_t*,
                                                                 InstanceInitProc*,
                                                                 InstanceDestroyProc*) {
    return kErrNoClass;
}

#ifndef STAND_IN_MISSING_EXPORT
__attribute__((visibility("default"))) ZefResult DllGetInterface(void*, const ZefId*, const ZefId*,
                                                                 void**) {
    return kErrNoInterface;
}
#endif

__attribute__((visibility("default"))) ZefResult DllGetClassInfo(IZefAllocator* allocator,
                                                                 ClassInfoEntry** entries) {
    const ZefId* ids[] = {&kIdIZefAgent, &kIdIZefWriter, &kIdIZefReceptorPixels, &kIdIZefReader,
                          &kIdIZefRegister};
    // Seven entries: the class factory, five interfaces and the closing one. The block is left to
    // the caller, and on failure *entries is already null.
    auto* array = static_cast<ClassInfoEntry*>(allocator->Alloc(7 * sizeof(ClassInfoEntry)));
    *entries = array;
    if (!array) return kErrNoMemory;
    array[0] = ClassInfoEntry{kCodecClassId, kCodecClassVersion, kIdClassFactory, 1};
    for (int i = 0; i < 5; ++i) {
        // Comparing addresses is enough, since ids holds pointers to these same constants.
        uint32_t version = ids[i] == &kIdIZefWriter ? kWriterVersion : kInterfaceVersion;
        array[1 + i] = ClassInfoEntry{kCodecClassId, kCodecClassVersion, *ids[i], version};
    }
    // The zeroed entry closes the table.
    array[6] = ClassInfoEntry{};
    return kOk;
}

}  // extern "C"
