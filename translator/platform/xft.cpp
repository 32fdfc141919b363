/*
 * Fills one table of libXft function pointers by name at run time and hands it out only when each
 * lookup succeeded, so a single null check covers them.
 */
#include "translator/platform/xft.h"

#if BMP_WITH_XFT
#include <dlfcn.h>

namespace win {

namespace {

Xft* Open() {
    void* library = dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static Xft xft;
    bool complete = true;
#define BMP_XFT_RESOLVE(name)                                               \
    xft.name = reinterpret_cast<decltype(xft.name)>(dlsym(library, #name)); \
    complete = complete && xft.name;
    BMP_XFT_FUNCTIONS(BMP_XFT_RESOLVE)
#undef BMP_XFT_RESOLVE
    if (!complete) {
        dlclose(library);
        return nullptr;
    }
    return &xft;
}

}  // namespace

const Xft* LoadXft() {
    // A null result is kept too: a failed load is not retried.
    static const Xft* loaded = Open();
    return loaded;
}

}  // namespace win
#endif
