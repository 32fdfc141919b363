#include <cstdlib>
#include <new>
#include <string>

#include "runtime/counted.h"
#include "runtime/host_core.h"

namespace zefrt::detail {

HostAllocator::~HostAllocator() {
    // Blocks never freed are the caller's leak; the monitor has reported them.
    for (auto& [block, size] : blocks_) std::free(block);
}

void* HostAllocator::Alloc(uint32_t byteCount) {
    void* block = nullptr;
    if (auto gate = monitor_.Enter(Op::AllocatorAlloc); !gate.failure) {
        block = std::malloc(byteCount ? byteCount : 1);
        // The module gets null for no memory, never an exception: a block
        // that cannot be recorded is given back.
        try {
            if (block) blocks_.emplace(block, byteCount);
        } catch (const std::bad_alloc&) {
            std::free(block);
            block = nullptr;
        }
        if (block) monitor_.Allocated(byteCount);
    }
    if (monitor_.observed())
        monitor_.Observe(Op::AllocatorAlloc, {{"bytes", std::to_string(byteCount)}},
                         block ? kOk : kErrNoMemory);
    return block;
}

ZefResult HostAllocator::Free(void* memory) {
    // The size must be read before FreeBlock erases the entry; an unknown pointer is reported with
    // 0 bytes.
    const auto found = blocks_.find(memory);
    const uint64_t bytes = found == blocks_.end() ? 0 : found->second;
    const ZefResult result = FreeBlock(memory);
    if (monitor_.observed())
        monitor_.Observe(Op::AllocatorFree, {{"bytes", std::to_string(bytes)}}, result);
    return result;
}

ZefResult HostAllocator::FreeBlock(void* memory) {
    // After an injected failure the block is still live and listed, so it can be freed again
    // later.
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
