// The little module-wide state there is: the module's own handle and the
// number of interface objects alive. Calls come from one thread at a time,
// so neither is locked.
#pragma once

#include <cstdint>

extern void* moduleHandle;
extern int32_t liveObjectCount;
