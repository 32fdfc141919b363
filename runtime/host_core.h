// The shared state behind a Host: the callback and allocator objects that go
// into instance headers, the storage tables, and the monitor. Services,
// streams and instances hold it, so it outlives the Host handle when needed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/counted.h"
#include "runtime/monitor.h"
#include "translator/host/host_services.h"

namespace zefrt::detail {

class HostCore;

// A file presented with a 40-byte header: the new headers and table, then
// the original's bytes from `dataStart` on.
struct AdaptedFile {
    std::vector<uint8_t> head;
    StorageSpec original;
    uint64_t dataStart = 0;

    // Bit fields the module cannot read exactly are presented as 32-bit
    // pixels with byte masks: each presented byte (blue, green, red, alpha)
    // is table[c][(pixel >> shift[c]) & mask[c]] of the stored pixel. Zero
    // pixelBytes: the original's bytes pass as they are.
    struct Transcoding {
        uint32_t pixelBytes = 0;  // 2 or 4 in the original
        uint32_t width = 0, rows = 0;
        uint32_t storedRowBytes = 0;  // padded to 4
        uint32_t shift[4] = {}, mask[4] = {};
        uint8_t table[4][256] = {};
    } transcoding;
};

// The IZefUnknown part of the host's own objects: references are counted in
// the monitor, but the host keeps one for good, so none ends their life.
template <class Interface>
class Resident : public Interface {
  public:
    explicit Resident(Monitor& monitor) : monitor_(monitor) {}

    ZefResult QueryInterface(const ZefId* interfaceId, void** out) override {
        if (auto gate = monitor_.Enter(InterfaceTraits<Interface>::kQueryInterface); gate.failure) {
            return gate.failure;
        }
        return AnswerOwnInterface<Interface>(this, interfaceId, out);
    }
    uint32_t AddRef() override {
        monitor_.Enter(InterfaceTraits<Interface>::kAddRef);
        monitor_.ReferencesMoved(1);
        return ++references_;
    }
    uint32_t Release() override {
        monitor_.Enter(InterfaceTraits<Interface>::kRelease);
        monitor_.ReferencesMoved(-1);
        return references_ > 1 ? --references_ : references_;
    }

  protected:
    Monitor& monitor_;

  private:
    uint32_t references_ = 1;
};

// IZefHost: services on request, and resource tokens.
class HostCallback final : public Resident<IZefHost> {
  public:
    explicit HostCallback(HostCore& core);
    // Tells the monitor's observer of each call.
    ZefResult CreateInstance(const ZefId* classId, const ZefId* interfaceId, void** out) override;
    ZefResult Reserved4() override { return kErrInvalid; }
    void* BeginResources(void* moduleHandle, uintptr_t* token) override;
    ZefResult EndResources(void* moduleHandle, uintptr_t token) override;

  private:
    ZefResult Create(const ZefId* classId, const ZefId* interfaceId, void** out);
    HostCore& core_;
};

// IZefAllocator over malloc, counting live blocks and bytes.
class HostAllocator final : public Resident<IZefAllocator> {
  public:
    explicit HostAllocator(Monitor& monitor) : Resident(monitor) {}
    ~HostAllocator();
    void* Alloc(uint32_t byteCount) override;
    ZefResult Free(void* memory) override;

  private:
    ZefResult FreeBlock(void* memory);
    std::unordered_map<void*, uint32_t> blocks_;
};

class HostCore : public std::enable_shared_from_this<HostCore> {
  public:
    HostCore();

    std::shared_ptr<Monitor> monitor = std::make_shared<Monitor>();
    HostCallback callback{*this};
    HostAllocator allocator{*monitor};

    std::vector<std::string> files;  // fileRef of a file storage indexes this
    std::vector<std::shared_ptr<std::vector<uint8_t>>> memories;  // and of a memory storage this
    std::vector<std::shared_ptr<const AdaptedFile>> adapted;      // and of an adapted one this
    std::vector<std::span<const uint8_t>> borrowed;               // and of a borrowed one this

    std::set<uintptr_t> tokens;  // resource tokens handed out and not yet given back
    uintptr_t nextToken = 1;
    void* lastResourceModule = nullptr;
    std::optional<StreamFilterSpec> lastFilter;
    bool unterminatedFilePath = false;
};

// A new stream, not yet open, on a storage of `core`, counted in `monitor`
// (null: not counted); null for a storage it does not hold.
IZefStream* NewStorageStream(const std::shared_ptr<HostCore>& core, const StorageSpec& storage,
                             std::shared_ptr<Monitor> monitor);

// A stream that reads an adapted file (bmp_adapter.cpp).
IZefStream* NewAdaptedStream(const std::shared_ptr<HostCore>& core,
                             std::shared_ptr<const AdaptedFile> file,
                             std::shared_ptr<Monitor> monitor);

// Format and storage services, made on request by CreateInstance.
ZefResult NewFormatServices(const std::shared_ptr<HostCore>& core, void** out);
ZefResult NewStorageServices(const std::shared_ptr<HostCore>& core, void** out);

}  // namespace zefrt::detail
