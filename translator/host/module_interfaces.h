// The interfaces that the module implements, the class-info record and the
// module's exported entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translator/host/host_services.h"
#include "translator/host/pixel_receptor.h"

// Adds no operation, so its table is just the three IZefUnknown slots.
struct IZefAgent : IZefUnknown {};

// The number after each operation is its table slot, counted on from the three of IZefUnknown.
// Callers reach operations by slot, so the reserved ones must stay: without Reserved6, CheckFormat
// would move from slot 10 to 9 and the later ones would shift with it.
struct IZefReader : IZefUnknown {
    virtual ZefResult GetReceptorTypeCount(int32_t* count) = 0;                  // 3
    virtual ZefResult GetReceptorType(uint32_t index, ZefId* receptorType) = 0;  // 4
    // ReadImage has no storage parameter, so the storage has to be set here first. CheckFormat is
    // handed its own and does not depend on this call.
    virtual ZefResult SetStorage(const StorageSpec* storage) = 0;                // 5
    virtual ZefResult Reserved6(uint32_t value) = 0;                             // 6
    virtual ZefResult Reserved7(uint32_t* out) = 0;                              // 7
    virtual ZefResult Reserved8(uint32_t* out) = 0;                              // 8
    virtual ZefResult Reserved9(uint32_t value, uint32_t* out) = 0;              // 9
    // 0 when the storage begins with "BM", 1 when not, a failure otherwise.
    virtual ZefResult CheckFormat(const StorageSpec* storage, uint32_t ignored) = 0;           // 10
    virtual ZefResult Reserved11(uint32_t* out) = 0;                                           // 11
    virtual ZefResult Reserved12(uint32_t a, uint32_t b, uint32_t c) = 0;                      // 12
    virtual ZefResult Reserved13(uint32_t value) = 0;                                          // 13
    // Data are pushed: the receptor first settles layout, size and row order in SelectFormat, then
    // gets the description in BeginImage and the pixels through PutRow.
    virtual ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId* receptorType) = 0;  // 14
};

// The first two operations match the reader's, but from slot 5 on the tables differ, so one
// interface cannot stand in for the other. Neither write operation takes a source or options; both
// have to be set beforehand through the operations here.
struct IZefWriter : IZefUnknown {
    virtual ZefResult GetReceptorTypeCount(int32_t* count) = 0;                  // 3
    virtual ZefResult GetReceptorType(uint32_t index, ZefId* receptorType) = 0;  // 4
    // The source is any object with the reader's operations; only ReadImage is called.
    virtual ZefResult SetSource(IZefReader* source) = 0;                           // 5
    virtual ZefResult SetOptions(IZefDict* options) = 0;                           // 6
    virtual ZefResult GetOptions(IZefDict** options) = 0;                          // 7
    virtual ZefResult GetDefaultOptions(IZefDict** options) = 0;                   // 8
    // The window handle travels as uintptr_t, which is as wide as a pointer in 32-bit and 64-bit
    // builds and needs no windowing header here.
    virtual ZefResult EditOptions(uintptr_t ownerWindow, IZefDict** options) = 0;  // 9
    virtual ZefResult Reserved10(uint32_t* out) = 0;                               // 10
    virtual ZefResult WriteToStorage(const StorageSpec* storage) = 0;              // 11
    virtual ZefResult WriteToStream(IZefStream* stream) = 0;                       // 12
};

// Entry dictionaries obtained from the registry through NewEntry stay the registry's, so an
// implementation must not release them.
struct IZefRegister : IZefUnknown {
    virtual ZefResult Register(IZefRegistry* registry, void* context) = 0;  // 3
};

// One record of the array that DllGetClassInfo hands to the host:
// little-endian, no padding, 40 bytes.
struct ClassInfoEntry {
    ZefId classId;
    uint32_t classVersion;
    ZefId interfaceId;
    uint32_t interfaceVersion;
};
// The sum is 16 + 4 + 16 + 4, and it is also the step from one array record to the next. It holds
// only while ZefId needs at most 4-byte alignment: with 8, interfaceId would move from offset 20
// to 24.
static_assert(sizeof(ClassInfoEntry) == 40);
// The size alone would not notice two fields changing places, so the offsets are pinned as well.
static_assert(offsetof(ClassInfoEntry, classVersion) == 16);
static_assert(offsetof(ClassInfoEntry, interfaceId) == 20);
static_assert(offsetof(ClassInfoEntry, interfaceVersion) == 36);

inline constexpr uint32_t kCodecClassVersion = 0x080501C0;
inline constexpr uint32_t kInterfaceVersion = 2;
inline constexpr uint32_t kClassFactoryVersion = 1;

// The five exports, with C linkage, as a host looks them up.
using InstanceInitProc = ZefResult (*)(void* instance);
using InstanceDestroyProc = void (*)(void* instance);

extern "C" {
using DllGetClassObjectFn = ZefResult(const ZefId* classId, const ZefId* interfaceId, void** out);
using DllCanUnloadNowFn = ZefResult();
using DllGetClassFormFn = ZefResult(const ZefId* classId, uint32_t* instanceSize,
                                    InstanceInitProc* init, InstanceDestroyProc* destroy);
using DllGetInterfaceFn = ZefResult(void* instance, const ZefId* classId, const ZefId* interfaceId,
                                    void** out);
using DllGetClassInfoFn = ZefResult(IZefAllocator* allocator, ClassInfoEntry** entries);
}
