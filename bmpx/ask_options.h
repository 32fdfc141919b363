// Asking the user for the export depth in the module's options dialog: on
// the display, or headless with a script of user actions standing in for
// the user. Shared by `bmpx options` and `bmpx convert --ask`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bmpx/depth_option.h"
#include "bmpx/module_session.h"

namespace bmpx {

// Chooses where the dialog will show: headless with the script at
// `scriptPath`, else the display. Returns kExitOk, or prints the sentence
// (no display, a script that cannot be read) and returns kExitFailed. Done
// before the module is asked for anything.
int PrepareOptionsDialog(const std::optional<std::string>& scriptPath);

// Opens the dialog at `start` (null: 24-bit) on a codec instance of the
// session, over the X window `owner` (0: none); sets `chosen` on OK. Prints
// "cancelled" or the failure and returns kExitFailed otherwise.
int AskDepth(ModuleSession& session, const OutputDepth* start, uintptr_t owner,
             const OutputDepth** chosen);

}  // namespace bmpx
