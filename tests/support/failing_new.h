// The memory seam of the import tests: replaces the global operator new of the
// test program, which exports its symbols, so that the module loaded from the
// shared library allocates through it too. Include in exactly one file of a
// test program. With `onlyFrom` set to the load address of the module (see
// ModuleBase), only the module's own allocations count, never the runtime's.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <new>

#include "tests/support/failing_new_state.h"

// The replacement pairs malloc with free on purpose; g++ sees only the names.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace failing_new {

// The load address of the object that holds `code`.
inline const void* ModuleBase(const void* code) {
    Dl_info info{};
    return dladdr(code, &info) ? info.dli_fbase : nullptr;
}

inline bool Counts(const void* caller) {
    if (paused > 0) return false;
    return !onlyFrom || ModuleBase(caller) == onlyFrom;
}

inline void* Allocate(std::size_t size, const void* caller) {
    if (Counts(caller)) {
        ++allocations;
        if (failIn > 0 && --failIn == 0) return nullptr;
    }
    return std::malloc(size ? size : 1);
}

}  // namespace failing_new

void* operator new(std::size_t size) {
    if (void* p = failing_new::Allocate(size, __builtin_return_address(0))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = failing_new::Allocate(size, __builtin_return_address(0))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return failing_new::Allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return failing_new::Allocate(size, __builtin_return_address(0));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
