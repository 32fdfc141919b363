// The shared state behind a Host: the callback and allocator objects that go
// into instance headers, the storage tables, and the monitor. Services,
// streams and instances hold it, so it outlives the Host handle when needed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/monitor.h"
#include "translator/host/host_services.h"

namespace zefrt::detail {

class HostCore;

// IZefHost: services on request, and resource tokens. Lives inside HostCore;
// its references are counted but never end its life.
class HostCallback final : public IZefHost {
  public:
    explicit HostCallback(HostCore& core) : core_(core) {}
    ZefResult QueryInterface(const ZefId* interfaceId, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    ZefResult CreateInstance(const ZefId* classId, const ZefId* interfaceId, void** out) override;
    ZefResult Reserved4() override { return kErrInvalid; }
    void* BeginResources(void* moduleHandle, uintptr_t* token) override;
    ZefResult EndResources(void* moduleHandle, uintptr_t token) override;

  private:
    HostCore& core_;
    uint32_t references_ = 1;  // the host's own, never given up
};

// IZefAllocator over malloc, counting live blocks and bytes.
class HostAllocator final : public IZefAllocator {
  public:
    explicit HostAllocator(HostCore& core) : core_(core) {}
    ~HostAllocator();
    ZefResult QueryInterface(const ZefId* interfaceId, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    void* Alloc(uint32_t byteCount) override;
    ZefResult Free(void* memory) override;

  private:
    HostCore& core_;
    uint32_t references_ = 1;
    std::unordered_map<void*, uint32_t> blocks_;
};

class HostCore : public std::enable_shared_from_this<HostCore> {
  public:
    HostCore();

    std::shared_ptr<Monitor> monitor = std::make_shared<Monitor>();
    HostCallback callback{*this};
    HostAllocator allocator{*this};

    std::vector<std::string> files;  // fileRef of a file storage indexes this
    std::vector<std::shared_ptr<std::vector<uint8_t>>> memories;  // and of a memory storage this

    std::set<uintptr_t> tokens;  // resource tokens handed out and not yet given back
    uintptr_t nextToken = 1;
    void* lastResourceModule = nullptr;
    std::optional<StreamFilterSpec> lastFilter;
    bool unterminatedFilePath = false;
};

// Format and storage services, made on request by CreateInstance.
ZefResult NewFormatServices(const std::shared_ptr<HostCore>& core, void** out);
ZefResult NewStorageServices(const std::shared_ptr<HostCore>& core, void** out);

}  // namespace zefrt::detail
