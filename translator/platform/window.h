// The window library's calls that a module makes: a modal dialog built from a
// template, ending it, radio buttons, the owner window, window rectangles and
// placement, and the screen size through a device context. The messages,
// styles and control kinds are this library's own.
#pragma once

#include <cstdint>

#define BMP_WINDOW_API __attribute__((visibility("default")))

namespace win {

// A window: a dialog of this library, or an owner window of the backend (a
// headless window, or an X window id on screen). 0 is no window.
using WindowHandle = uintptr_t;
using DeviceContext = uintptr_t;

struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// Messages a dialog procedure receives.
enum Message : uint32_t {
    kMsgInitDialog = 1,  // before the dialog is shown; true lets the manager set the focus
    kMsgCommand = 2,     // wParam: control id in the low 16 bits, notification in the high 16
    kMsgDestroy = 3,     // the dialog is being taken down
};

// Notification codes in the high half of a command's wParam.
enum Notification : uint16_t {
    kNotifyClicked = 0,
};

inline constexpr uintptr_t CommandParam(uint16_t id, uint16_t notification) {
    return static_cast<uintptr_t>(notification) << 16 | id;
}

// Control identifiers with a meaning to the dialog manager: Enter in a group of
// radio buttons is OK when no default button is marked, Escape and the close
// box are Cancel.
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;
inline constexpr int32_t kIdNone = -1;  // a control that is never addressed

// Returns true when it handled the message.
using DialogProc = bool (*)(WindowHandle dialog, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);

enum class ControlKind : uint8_t {
    kPushButton,
    kRadioButton,
    kStaticText,
};

// Window styles of a dialog frame.
enum WindowStyle : uint32_t {
    kStylePopup = 1u << 0,
    kStyleCaption = 1u << 1,
    kStyleSystemMenu = 1u << 2,  // the close box
    kStyleModalFrame = 1u << 3,
};

// Control styles.
enum ControlStyle : uint32_t {
    kStyleTabStop = 1u << 0,
    kStyleGroup = 1u << 1,          // starts a group; the group runs to the next such control
    kStyleDefaultButton = 1u << 2,  // the push button that Enter activates
    kStyleAutomatic = 1u << 3,      // a radio button that checks itself and clears its group
    kStyleLeftAligned = 1u << 4,
};

// Rectangles are in dialog units: 4 horizontal units are 6 pixels and 8
// vertical units are 13, whatever the font, so sizes are the same everywhere.
struct DialogItemTemplate {
    ControlKind kind;
    int32_t id;
    const char* text;
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    uint32_t style;
};

struct DialogTemplate {
    uint32_t style;
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    const char* caption;
    const char* fontName;
    uint16_t pointSize;
    const DialogItemTemplate* items;
    uint16_t itemCount;
};

// Dialog units to pixels, rounding to nearest.
BMP_WINDOW_API int32_t DialogUnitsToPixelsX(int32_t units);
BMP_WINDOW_API int32_t DialogUnitsToPixelsY(int32_t units);

// Runs a modal dialog until the procedure ends it. Returns the result passed
// to EndDialog, or -1 when the dialog cannot be shown (no screen, no user).
BMP_WINDOW_API intptr_t RunModalDialog(const DialogTemplate* dialogTemplate, WindowHandle owner,
                                       DialogProc proc);
BMP_WINDOW_API bool EndDialog(WindowHandle dialog, intptr_t result);

// Checks `id` and clears every other radio button from `first` to `last`.
BMP_WINDOW_API bool CheckRadioButton(WindowHandle dialog, int32_t first, int32_t last, int32_t id);
BMP_WINDOW_API bool IsButtonChecked(WindowHandle dialog, int32_t id);

// The owner a dialog was created with; 0 when it has none.
BMP_WINDOW_API WindowHandle GetOwner(WindowHandle window);
// Screen rectangle of a dialog (its client area) or of an owner window the
// backend knows; false for any other handle.
BMP_WINDOW_API bool GetWindowRect(WindowHandle window, Rect* rect);

enum PositionFlags : uint32_t {
    kPosNoSize = 1u << 0,
    kPosNoZOrder = 1u << 1,
};
BMP_WINDOW_API bool SetWindowPos(WindowHandle window, int32_t x, int32_t y, int32_t width,
                                 int32_t height, uint32_t flags);

enum class DeviceCap : uint8_t {
    kHorzRes,  // screen width in pixels
    kVertRes,  // screen height in pixels
};
// A device context of a dialog's screen; 0 for a window that is not a dialog.
BMP_WINDOW_API DeviceContext GetDeviceContext(WindowHandle window);
BMP_WINDOW_API int32_t GetDeviceCaps(DeviceContext dc, DeviceCap cap);
BMP_WINDOW_API void ReleaseDeviceContext(WindowHandle window, DeviceContext dc);

}  // namespace win
