// Stands in for the library entry point: records the module's own handle
// when the library is loaded. Nothing else is set up or torn down.
#include <dlfcn.h>

#include "translator/module/module_state.h"

void* moduleHandle = nullptr;
int32_t liveObjectCount = 0;

namespace {

__attribute__((constructor)) void RecordModuleHandle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RecordModuleHandle), &info) != 0) {
        // The base address identifies the loaded library, as a module handle does.
        moduleHandle = info.dli_fbase;
    }
}

}  // namespace
