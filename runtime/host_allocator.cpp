#include <cstdlib>

#include "runtime/counted.h"
#include "runtime/host_core.h"

namespace zefrt::detail {

HostAllocator::~HostAllocator() {
    // Blocks never freed are the caller's leak; the monitor has reported them.
    for (auto& [block, size] : blocks_) std::free(block);
}

ZefResult HostAllocator::QueryInterface(const ZefId* interfaceId, void** out) {
    if (auto gate = core_.monitor->Enter(Op::AllocatorQueryInterface); gate.failure) {
        return gate.failure;
    }
    if (!interfaceId || !out) return kErrInvalid;
    if (SameId(*interfaceId, kIdIZefAllocator) || SameId(*interfaceId, kIdIZefUnknown)) {
        AddRef();
        *out = static_cast<IZefAllocator*>(this);
        return kOk;
    }
    *out = nullptr;
    return kErrNoInterface;
}

uint32_t HostAllocator::AddRef() {
    core_.monitor->Enter(Op::AllocatorAddRef);
    core_.monitor->ReferencesMoved(1);
    return ++references_;
}

uint32_t HostAllocator::Release() {
    core_.monitor->Enter(Op::AllocatorRelease);
    core_.monitor->ReferencesMoved(-1);
    return references_ > 1 ? --references_ : references_;
}

void* HostAllocator::Alloc(uint32_t byteCount) {
    if (auto gate = core_.monitor->Enter(Op::AllocatorAlloc); gate.failure) return nullptr;
    void* block = std::malloc(byteCount ? byteCount : 1);
    if (!block) return nullptr;
    blocks_.emplace(block, byteCount);
    core_.monitor->Allocated(byteCount);
    return block;
}

ZefResult HostAllocator::Free(void* memory) {
    if (auto gate = core_.monitor->Enter(Op::AllocatorFree); gate.failure) return gate.failure;
    if (!memory) return kOk;
    auto it = blocks_.find(memory);
    if (it == blocks_.end()) {
        core_.monitor->BadFree();
        return kErrInvalid;
    }
    core_.monitor->Freed(it->second);
    blocks_.erase(it);
    std::free(memory);
    return kOk;
}

}  // namespace zefrt::detail
