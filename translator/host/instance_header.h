// The leading header of every codec instance. The host allocates the
// instance with the size that DllGetClassForm reports, zero-fills it and
// fills this header before it asks for the first interface object; the
// module reads `host` and `allocator` and never writes the header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translator/host/host_services.h"

struct InstanceHeader {
    // The instance is itself an IZefUnknown object: this is its table, and
    // interface objects keep the instance alive through it.
    const void* unknownTable;
    uintptr_t hostWord1;
    IZefHost* host;
    IZefAllocator* allocator;
    uintptr_t hostWord2;
    uintptr_t hostWord3;
};

static_assert(offsetof(InstanceHeader, host) == 2 * sizeof(void*));
static_assert(offsetof(InstanceHeader, allocator) == 3 * sizeof(void*));
static_assert(sizeof(InstanceHeader) == 6 * sizeof(void*));

// The instance seen as the IZefUnknown object that its header makes it.
inline IZefUnknown* InstanceUnknown(void* instance) {
    return static_cast<IZefUnknown*>(instance);
}
