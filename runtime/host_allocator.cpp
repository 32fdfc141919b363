#include <cstdlib>

#include "runtime/counted.h"
#include "runtime/host_core.h"

namespace zefrt::detail {

HostAllocator::~HostAllocator() {
    // Blocks never freed are the caller's leak; the monitor has reported them.
    for (auto& [block, size] : blocks_) std::free(block);
}

void* HostAllocator::Alloc(uint32_t byteCount) {
    if (auto gate = monitor_.Enter(Op::AllocatorAlloc); gate.failure) return nullptr;
    void* block = std::malloc(byteCount ? byteCount : 1);
    if (!block) return nullptr;
    blocks_.emplace(block, byteCount);
    monitor_.Allocated(byteCount);
    return block;
}

ZefResult HostAllocator::Free(void* memory) {
    if (auto gate = monitor_.Enter(Op::AllocatorFree); gate.failure) return gate.failure;
    if (!memory) return kOk;
    auto it = blocks_.find(memory);
    if (it == blocks_.end()) {
        monitor_.BadFree();
        return kErrInvalid;
    }
    monitor_.Freed(it->second);
    blocks_.erase(it);
    std::free(memory);
    return kOk;
}

}  // namespace zefrt::detail
