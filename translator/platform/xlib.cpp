#include "translator/platform/xlib.h"

#include <dlfcn.h>

namespace win {

namespace {

// The versioned name: the unversioned one belongs to the development package.
constexpr char kXlibName[] = "libX11.so.6";

bool Resolve(void* library, const char* name, void** slot) {
    *slot = dlsym(library, name);
    return *slot != nullptr;
}

Xlib* Open() {
    void* library = dlopen(kXlibName, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static Xlib xlib;
    bool complete = true;
    // XSetIOErrorExitHandler is required too: without it a lost connection
    // would end the whole process.
#define BMP_XLIB_RESOLVE(name) \
    complete = Resolve(library, #name, reinterpret_cast<void**>(&xlib.name)) && complete;
    BMP_XLIB_FUNCTIONS(BMP_XLIB_RESOLVE)
#undef BMP_XLIB_RESOLVE
    if (!complete) {
        dlclose(library);
        return nullptr;
    }
    return &xlib;  // the library stays open: Xlib does not expect to be unloaded
}

}  // namespace

const Xlib* LoadXlib() {
    static const Xlib* loaded = Open();
    return loaded;
}

}  // namespace win
