// The module's own resources: the options dialog template, looked up by the
// module handle that the host's BeginResources returns.
#pragma once

#include <cstdint>

#include "translator/format/output_depth.h"
#include "translator/platform/window.h"

inline constexpr int32_t kOptionsDialogId = 101;

// Radio button kFirstDepthButton + n stands for DepthChoice n.
inline constexpr int32_t kFirstDepthButton = 1000;
inline constexpr int32_t kLastDepthButton = kFirstDepthButton + kOutputDepthCount - 1;

// The dialog template with the given resource id in the module whose handle
// is given; null when that module is not this one (`ownModule`, the handle
// that the library's entry point recorded) or holds no such dialog.
const win::DialogTemplate* FindDialogTemplate(void* module, void* ownModule, int32_t id);
