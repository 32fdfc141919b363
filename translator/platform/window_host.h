// The window library's calls for hosts: which backend shows dialogs, the
// headless screen and its owner windows, the script of user actions that
// drives a headless dialog, and what a dialog showed.
#pragma once

#include <string>
#include <vector>

#include "translator/platform/window.h"

namespace win {

enum class Backend : uint8_t {
    kScreen,    // a real window on the X display named by DISPLAY (the default)
    kHeadless,  // no pixels: a screen of a set size, driven by a script
};
BMP_WINDOW_API void SetBackend(Backend backend);
BMP_WINDOW_API Backend GetBackend();

// True when the chosen backend can show a dialog now: a display is reachable,
// or a headless screen and a script are there.
BMP_WINDOW_API bool CanShowDialogs();

// The headless screen, 1024 x 768 unless set; 0 x 0 is no screen at all.
BMP_WINDOW_API void SetHeadlessScreen(int32_t width, int32_t height);
// Headless owner windows: a handle with a screen rectangle, until destroyed.
BMP_WINDOW_API WindowHandle CreateHeadlessWindow(Rect rect);
BMP_WINDOW_API void DestroyHeadlessWindow(WindowHandle window);

enum class Key : uint8_t { kTab, kUp, kDown, kLeft, kRight, kSpace, kEnter, kEscape };

// One thing a user does to a headless dialog.
struct ScriptAction {
    enum class Kind : uint8_t {
        kClick,     // a click on control `id`
        kClickAt,   // a click at client pixel `x`, `y`
        kKey,       // `key`, with Shift when `shift`
        kSetCheck,  // control `id` checked or not from outside, without notifying the dialog
        kClose,     // the close box
        kInspect,   // records what the dialog shows now
    };
    Kind kind;
    int32_t id = kIdNone;
    int32_t x = 0;
    int32_t y = 0;
    Key key = Key::kTab;
    bool shift = false;
    bool checked = false;
};

// The script for the next headless dialog; it is used up by that dialog. A
// dialog whose script runs out is cancelled, as by Escape. Without a script
// a headless dialog cannot be shown.
BMP_WINDOW_API void InstallScript(std::vector<ScriptAction> actions);
BMP_WINDOW_API void ClearScript();

// Reads a script, one action a line: "click ID", "click-at X Y", "key NAME"
// (tab, shift+tab, up, down, left, right, space, enter, escape), "check ID on|off",
// "close", "inspect"; blank lines and lines starting with '#' are skipped.
// False with a sentence naming the line on a mistake.
BMP_WINDOW_API bool ParseScript(const std::string& text, std::vector<ScriptAction>* actions,
                                std::string* error);

// What a dialog shows: its frame, and each control in template order.
struct ControlView {
    ControlKind kind;
    int32_t id;
    std::string text;
    Rect rect;  // client pixels
    uint32_t style;
    bool checked;
    bool focused;
    bool markedDefault;  // drawn as the button that Enter activates
};

struct DialogView {
    WindowHandle dialog;
    WindowHandle owner;
    std::string caption;
    std::string fontName;
    uint16_t pointSize;
    Rect windowRect;  // screen pixels of the client area
    int32_t focusId;  // kIdNone when no control has the focus
    bool ended;
    intptr_t result;
    std::vector<ControlView> controls;

    const ControlView* Find(int32_t id) const {
        for (const ControlView& c : controls)
            if (c.id == id) return &c;
        return nullptr;
    }
};

// Views of the headless dialogs run since the last call: each records one
// once it is initialised, one per "inspect" action, and one when it ends.
BMP_WINDOW_API std::vector<DialogView> TakeDialogViews();

}  // namespace win
