#include "runtime/instance.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/host_core.h"
#include "runtime/library.h"
#include "translator/host/instance_header.h"

namespace zefrt {

namespace detail {

class InstanceState;

// The instance's own IZefUnknown object, placed at offset 0 of the instance
// so that the header's first word is its table and the next host word is the
// runtime's bookkeeping pointer.
class InstanceUnknownObject final : public IZefUnknown {
  public:
    explicit InstanceUnknownObject(InstanceState* state) : state_(state) {}
    ZefResult QueryInterface(const ZefId* interfaceId, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

  private:
    InstanceState* state_;
};
// With 8-byte pointers this is 16 bytes: the table pointer, then state_. Another data member would
// spill into the header words after them.
static_assert(sizeof(InstanceUnknownObject) == 2 * sizeof(void*),
              "the object must fit the table word and the first host word");

class InstanceState {
  public:
    InstanceState(std::shared_ptr<Library> library, std::shared_ptr<HostCore> host, void* memory,
                  uint32_t size, const ZefId& classId, InstanceDestroyProc destroy)
        : library_(std::move(library)),
          host_(std::move(host)),
          memory_(memory),
          size_(size),
          classId_(classId),
          destroy_(destroy) {
        // Counted first: it may throw, and then nothing else has moved.
        host_->monitor->ObjectBorn("Instance");
        ++library_->liveInstances;
        host_->monitor->ReferencesMoved(1);
    }

    void* memory() const { return memory_; }
    uint32_t size() const { return size_; }
    uint32_t references() const { return references_; }

    ZefResult QueryInterface(const ZefId* interfaceId, void** out) {
        if (auto gate = host_->monitor->Enter(Op::InstanceQueryInterface); gate.failure) {
            if (out) *out = nullptr;
            return gate.failure;
        }
        return GetInterface(interfaceId, out);
    }

    // Bypasses the monitor's gate, so lookups through the handle are not counted as
    // InstanceQueryInterface; calls through the instance's own object are.
    ZefResult GetInterface(const ZefId* interfaceId, void** out) {
        return library_->exports.getInterface(memory_, &classId_, interfaceId, out);
    }

    uint32_t AddRef() {
        host_->monitor->Enter(Op::InstanceAddRef);
        host_->monitor->ReferencesMoved(1);
        return ++references_;
    }

    // `fromModule`: the call comes from module code, which must not be
    // unloaded under it, so the library hold is parked instead of dropped.
    uint32_t Release(bool fromModule) {
        host_->monitor->Enter(Op::InstanceRelease);
        host_->monitor->ReferencesMoved(-1);
        // Kept in a local because Die deletes this object, after which references_ cannot be read.
        uint32_t left = --references_;
        if (left == 0) Die(fromModule);
        return left;
    }

    // Undoes a creation whose init procedure failed: no destroy procedure.
    void Abandon() {
        // The init procedure may have added references before it failed, so all that are open are
        // taken off: with 3 open the monitor moves by -3.
        host_->monitor->ReferencesMoved(-static_cast<int64_t>(references_));
        destroy_ = nullptr;
        Die(false);
    }

  private:
    void Die(bool fromModule) {
        // Must come before the free, as it works on the record, and while library_ is still held,
        // as its code lies in that library.
        if (destroy_) destroy_(memory_);
        std::free(memory_);
        --library_->liveInstances;
        host_->monitor->ObjectDied("Instance");
        // Moved out so that deleting this object does not drop what may be the last hold on the
        // library. The hold on the host core does go with the object, which is why the monitor is
        // told first.
        std::shared_ptr<Library> library = std::move(library_);
        delete this;
        if (fromModule) {
            ParkLibrary(std::move(library));
        } else {
            ReleaseParked();
        }
    }

    std::shared_ptr<Library> library_;
    std::shared_ptr<HostCore> host_;
    void* memory_;
    uint32_t size_;
    ZefId classId_;
    InstanceDestroyProc destroy_;
    uint32_t references_ = 1;
};

ZefResult InstanceUnknownObject::QueryInterface(const ZefId* interfaceId, void** out) {
    return state_->QueryInterface(interfaceId, out);
}
uint32_t InstanceUnknownObject::AddRef() {
    return state_->AddRef();
}
uint32_t InstanceUnknownObject::Release() {
    // Treated as coming from module code even if the host program calls through unknown(); the
    // library is then merely let go later, at the next ReleaseParked.
    return state_->Release(true);
}

}  // namespace detail

Instance::Instance(Instance&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Instance& Instance::operator=(Instance&& other) noexcept {
    // Without this test a self-move would release the instance and leave the handle empty.
    if (this != &other) {
        Reset();
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

Instance::~Instance() {
    Reset();
}

ZefResult Instance::Create(const Module& module, const Host& host, Instance& out,
                           const ZefId* classId) {
    out.Reset();
    detail::ReleaseParked();
    if (!module.loaded()) return kErrInvalid;
    const Exports& exports = module.exports();
    uint32_t size = 0;
    InstanceInitProc init = nullptr;
    InstanceDestroyProc destroy = nullptr;
    if (ZefResult result = exports.getClassForm(classId, &size, &init, &destroy)) return result;
    if (size < sizeof(InstanceHeader) || !init || !destroy) return kErrInvalid;
    void* memory = std::calloc(1, size);
    if (!memory) return kErrNoMemory;

    detail::InstanceState* state = nullptr;
    try {
        state = new detail::InstanceState(module.library(), host.core(), memory, size,
                                          classId ? *classId : kCodecClassId, destroy);
    } catch (const std::bad_alloc&) {
        std::free(memory);  // no memory is a code here, as for the calloc above
        return kErrNoMemory;
    }
    new (memory) detail::InstanceUnknownObject(state);
    auto* bytes = static_cast<unsigned char*>(memory);
    IZefHost* callback = host.callback();
    IZefAllocator* allocator = host.allocator();
    std::memcpy(bytes + offsetof(InstanceHeader, host), &callback, sizeof callback);
    std::memcpy(bytes + offsetof(InstanceHeader, allocator), &allocator, sizeof allocator);

    if (ZefResult result = init(memory)) {
        state->Abandon();
        return result;
    }
    out.state_ = state;
    return kOk;
}

void* Instance::memory() const {
    return state_ ? state_->memory() : nullptr;
}
uint32_t Instance::size() const {
    return state_ ? state_->size() : 0;
}
IZefUnknown* Instance::unknown() const {
    return state_ ? InstanceUnknown(state_->memory()) : nullptr;
}
uint32_t Instance::references() const {
    return state_ ? state_->references() : 0;
}

ZefResult Instance::GetInterface(const ZefId& interfaceId, void** out) const {
    if (!state_) return kErrInvalid;
    return state_->GetInterface(&interfaceId, out);
}

void Instance::Reset() {
    // The handle is emptied before the release, so code run by the destroy procedure already finds
    // it empty. While interface objects still hold references, the instance lives on.
    if (detail::InstanceState* state = std::exchange(state_, nullptr)) state->Release(false);
}

}  // namespace zefrt
