// The host's services as the module sees them: callback, allocator,
// dictionaries, registry, format and storage services, streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translator/host/unknown.h"

struct IZefHost : IZefUnknown {
    virtual ZefResult CreateInstance(const ZefId* classId, const ZefId* interfaceId,
                                     void** out) = 0;  // 3
    virtual ZefResult Reserved4() = 0;                 // 4
    // Returns the module handle from which a dialog resource is to be loaded.
    virtual void* BeginResources(void* moduleHandle, uintptr_t* token) = 0;   // 5
    virtual ZefResult EndResources(void* moduleHandle, uintptr_t token) = 0;  // 6
};

struct IZefAllocator : IZefUnknown {
    virtual void* Alloc(uint32_t byteCount) = 0;  // 3
    virtual ZefResult Free(void* memory) = 0;     // 4
};

// Dictionary value types and their sizes.
inline constexpr uint32_t kDictInt32 = 3;   // 4 bytes
inline constexpr uint32_t kDictBool = 6;    // 1 byte
inline constexpr uint32_t kDictId = 8;      // 16 bytes
inline constexpr uint32_t kDictString = 9;  // zero-terminated, size passed as 0

struct IZefDict : IZefUnknown {
    virtual ZefResult Reserved3() = 0;  // 3
    virtual ZefResult Reserved4() = 0;  // 4
    virtual ZefResult Get(uint32_t valueType, void* value, uint32_t size,
                          const char* key) = 0;  // 5
    virtual ZefResult Put(uint32_t valueType, const void* value, uint32_t size,
                          const char* key) = 0;  // 6
};

struct IZefDictFactory : IZefUnknown {
    virtual ZefResult NewDict(IZefDict** out) = 0;  // 3
};

struct IZefRegistry : IZefUnknown {
    virtual ZefResult Reserved3() = 0;  // 3
    virtual ZefResult Reserved4() = 0;  // 4
    virtual ZefResult Reserved5() = 0;  // 5
    virtual ZefResult Reserved6() = 0;  // 6
    // The entry dictionary belongs to the registry; the caller never releases it.
    virtual ZefResult NewEntry(void* context, const ZefId* classId, const ZefId* interfaceId,
                               IZefDict** entry) = 0;  // 7
};

struct IZefFormatServices : IZefUnknown {
    virtual ZefResult FormatFromName(const char* name, uint16_t* formatId) = 0;  // 3
};

// Where an import reads from or an export writes to.
struct StorageSpec {
    uint32_t kind;  // kStorageKindFile: fileRef names a path through GetFilePath
    uint32_t fileRef;
};
inline constexpr uint32_t kStorageKindFile = 2;

struct StreamFilterSpec {
    uint16_t formatId;
    int32_t values[4];  // passed as 0, 1, -1, 2
};

inline constexpr uint32_t kMaxPath = 260;

struct IZefStream : IZefUnknown {
    virtual ZefResult Open(int32_t mode, int32_t flags) = 0;  // 3: mode 0 read, 1 write
    virtual ZefResult Close() = 0;                            // 4
    virtual ZefResult Read(void* buffer, uint32_t count, uint32_t* countRead) = 0;       // 5
    virtual ZefResult Peek(void* buffer, uint32_t count, uint32_t* countRead) = 0;       // 6
    virtual ZefResult Write(const void* buffer, uint32_t count, uint32_t* written) = 0;  // 7
    virtual ZefResult GetPosition(uint32_t* position) = 0;                               // 8
    virtual ZefResult SetPosition(uint32_t position) = 0;                                // 9
    virtual ZefResult Reserved10() = 0;                                                  // 10
    virtual ZefResult Flush() = 0;                                                       // 11
};
inline constexpr int32_t kStreamRead = 0;
inline constexpr int32_t kStreamWrite = 1;

struct IZefStorageServices : IZefUnknown {
    virtual ZefResult Reserved3() = 0;  // 3
    virtual ZefResult Reserved4() = 0;  // 4
    virtual ZefResult Reserved5() = 0;  // 5
    virtual ZefResult Reserved6() = 0;  // 6
    virtual ZefResult Reserved7() = 0;  // 7
    virtual ZefResult Reserved8() = 0;  // 8
    virtual ZefResult OpenFilteredStream(const StorageSpec* storage, const StreamFilterSpec* filter,
                                         IZefStream** out) = 0;                          // 9
    virtual ZefResult OpenStream(const StorageSpec* storage, IZefStream** out) = 0;      // 10
    virtual ZefResult Reserved11() = 0;                                                  // 11
    virtual ZefResult Reserved12() = 0;                                                  // 12
    virtual ZefResult Reserved13() = 0;                                                  // 13
    virtual ZefResult GetFilePath(uint32_t fileRef, uint32_t capacity, char* path) = 0;  // 14
};

// Records the host reads: layouts are the same for 32- and 64-bit pointers.
static_assert(sizeof(StorageSpec) == 8 && offsetof(StorageSpec, fileRef) == 4);
static_assert(sizeof(StreamFilterSpec) == 20 && offsetof(StreamFilterSpec, values) == 4);
