// Test hooks of a Host: what the module last handed to its services, and a
// GetFilePath that misbehaves. For the tests; not installed, and the shared
// runtime does not export them. Found by argument-dependent lookup.
#pragma once

#include <optional>

#include "runtime/host.h"
#include "translator/host/host_services.h"

namespace zefrt {

// The module handle that BeginResources last received.
void* LastResourceModule(const Host& host);
// The filter that OpenFilteredStream last received.
std::optional<StreamFilterSpec> LastFilter(const Host& host);
// While on, GetFilePath fills the whole capacity with no terminator.
void SetFilePathUnterminated(Host& host, bool on);

}  // namespace zefrt
