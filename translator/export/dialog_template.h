// The module's own resources: the options dialog template, looked up by the
// module handle that the host's BeginResources returns.
#pragma once

#include <cstdint>

#include "translator/platform/window.h"

inline constexpr int32_t kOptionsDialogId = 101;

// Radio button kFirstDepthButton + n stands for DepthChoice n.
inline constexpr int32_t kFirstDepthButton = 1000;
inline constexpr int32_t kLastDepthButton = 1004;

// The dialog template with the given resource id in the module whose handle
// is given; null when that module is not this one or holds no such dialog.
const win::DialogTemplate* FindDialogTemplate(void* module, int32_t id);
