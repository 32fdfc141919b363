// What a backend provides for the time of one modal dialog: the screen's
// size, the rectangles of the owner windows it knows, and the modal loop that
// shows the dialog and feeds the user's input to its dialog manager.
#pragma once

#include <memory>

#include "translator/platform/dialog_manager.h"

namespace win {

class Screen {
  public:
    virtual ~Screen() = default;
    virtual bool Size(int32_t* width, int32_t* height) = 0;
    virtual bool OwnerRect(WindowHandle owner, Rect* rect) = 0;
    // The dialog was moved or resized by its procedure.
    virtual void Placed(Dialog& dialog) = 0;
    // Shows the dialog and runs until it has ended; ends it with -1 when the
    // screen goes away first.
    virtual void Run(Dialog& dialog) = 0;
};

// Null when the backend cannot show a dialog now. The headless screen takes
// the installed script with it.
std::unique_ptr<Screen> OpenHeadlessScreen();
bool HeadlessScreenReady();
std::unique_ptr<Screen> OpenX11Screen();
// Whether OpenX11Screen would succeed, without creating anything.
bool X11DisplayReachable();

// Headless owner windows, known to the window calls also outside a dialog.
bool HeadlessWindowRect(WindowHandle window, Rect* rect);
bool MoveHeadlessWindow(WindowHandle window, int32_t x, int32_t y);

// Adds what the dialog shows now to the views that TakeDialogViews returns.
void RecordView(const Dialog& dialog);

}  // namespace win
