/*
 * Loops until the allocator delivers, no handler is installed or the handler throws; a handler
 * that returns earns another attempt at the same size.
 */
#include "translator/module/alloc_with_retry.h"

#include <new>

void* AllocWithRetry(uint32_t size, IZefAllocator* allocator) {
    for (;;) {
        if (void* memory = allocator->Alloc(size)) return memory;
        std::new_handler handler = std::get_new_handler();  // leaves it installed
        if (!handler) return nullptr;
        try {
            handler();
        } catch (...) {
            return nullptr;
        }
    }
}
