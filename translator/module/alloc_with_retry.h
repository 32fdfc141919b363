#pragma once

#include <cstdint>

#include "translator/host/host_services.h"

// Memory from the host allocator, consulting the process's new-handler
// between failed attempts as operator new does. A handler that throws ends
// the attempts: the exception never leaves the module, the answer is null.
void* AllocWithRetry(uint32_t size, IZefAllocator* allocator);
