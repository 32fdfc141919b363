#include "runtime/testing/host_hooks.h"

#include "runtime/host_core.h"

namespace zefrt {

void* LastResourceModule(const Host& host) {
    return host.core()->lastResourceModule;
}

std::optional<StreamFilterSpec> LastFilter(const Host& host) {
    return host.core()->lastFilter;
}

void SetFilePathUnterminated(Host& host, bool on) {
    host.core()->unterminatedFilePath = on;
}

}  // namespace zefrt
