// The options dialog: the user picks the export depth among five radio
// buttons. The choice passes in and out through `dialogChoice`.
#pragma once

#include <cstdint>

#include "translator/platform/window.h"

// Set by EditOptions before the dialog runs and read back after it; inside,
// only OK changes it.
extern int32_t dialogChoice;

bool OptionsDialogProc(win::WindowHandle window, uint32_t message, uintptr_t wParam,
                       intptr_t lParam);

// Centres the window on its owner (on the screen when there is no owner the
// window system knows), kept inside the screen.
void CentreOnOwner(win::WindowHandle window, win::WindowHandle owner);

// Runs the options dialog from the resources of `module`, which must be this
// one (`ownModule`): 0 for OK, 1 for Cancel, anything else when it could not
// be shown.
intptr_t RunOptionsDialog(void* module, void* ownModule, win::WindowHandle owner);
