// The window calls: the modal dialog and the calls its procedure makes on it,
// answered from the dialogs that are running now.
#include "translator/platform/window.h"

#include <new>
#include <vector>

#include "translator/platform/screen.h"
#include "translator/platform/window_host.h"

namespace win {

namespace {

struct LiveDialog {
    Dialog* dialog;
    Screen* screen;
};

// Dialogs run one inside another at most; the innermost is last.
std::vector<LiveDialog> liveDialogs;
std::vector<DialogView> recordedViews;
Backend chosenBackend = Backend::kScreen;
uintptr_t dialogCount = 0;

// Dialog handles lie in a range of their own, above any X window id and any
// headless window handle.
constexpr uintptr_t kDialogHandleBase = uintptr_t{1} << (sizeof(uintptr_t) * 8 - 1);

LiveDialog* Find(WindowHandle window) {
    if (window == 0) return nullptr;
    for (LiveDialog& live : liveDialogs)
        if (live.dialog->handle() == window) return &live;
    return nullptr;
}

// Keeps a dialog known to the window calls while it runs, on every path out.
class LiveScope {
  public:
    LiveScope(Dialog& dialog, Screen& screen) { liveDialogs.push_back({&dialog, &screen}); }
    ~LiveScope() { liveDialogs.pop_back(); }
    LiveScope(const LiveScope&) = delete;
    LiveScope& operator=(const LiveScope&) = delete;
};

int32_t Scale(int32_t units, int32_t numerator, int32_t denominator) {
    int64_t n = int64_t{units} * numerator;
    int64_t half = denominator / 2;
    return static_cast<int32_t>(n >= 0 ? (n + half) / denominator : -((-n + half) / denominator));
}

}  // namespace

void RecordView(const Dialog& dialog) {
    recordedViews.push_back(dialog.View());
}

int32_t DialogUnitsToPixelsX(int32_t units) {
    return Scale(units, 6, 4);
}
int32_t DialogUnitsToPixelsY(int32_t units) {
    return Scale(units, 13, 8);
}

void SetBackend(Backend backend) {
    chosenBackend = backend;
}
Backend GetBackend() {
    return chosenBackend;
}

bool CanShowDialogs() {
    if (chosenBackend == Backend::kHeadless) return HeadlessScreenReady();
    return X11DisplayReachable();
}

std::vector<DialogView> TakeDialogViews() {
    std::vector<DialogView> views;
    views.swap(recordedViews);
    return views;
}

intptr_t RunModalDialog(const DialogTemplate* dialogTemplate, WindowHandle owner, DialogProc proc) {
    if (!dialogTemplate || !proc) return -1;
    // Nothing of this library's own may escape into the module that called it:
    // a dialog that cannot be built is a dialog that cannot be shown.
    try {
        std::unique_ptr<Screen> screen =
            chosenBackend == Backend::kHeadless ? OpenHeadlessScreen() : OpenX11Screen();
        if (!screen) return -1;
        Dialog dialog(kDialogHandleBase | ++dialogCount, *dialogTemplate, owner, proc);
        LiveScope scope(dialog, *screen);
        // Views are kept for the headless backend only, whose readers take
        // them; dialogs on screen would pile them up unread.
        const bool recording = chosenBackend == Backend::kHeadless;
        dialog.Initialise();
        if (recording) RecordView(dialog);
        if (!dialog.ended()) screen->Run(dialog);
        if (recording) RecordView(dialog);
        dialog.SendDestroy();
        return dialog.result();
    } catch (...) {
        return -1;
    }
}

bool EndDialog(WindowHandle dialog, intptr_t result) {
    LiveDialog* live = Find(dialog);
    if (!live) return false;
    live->dialog->End(result);
    return true;
}

bool CheckRadioButton(WindowHandle dialog, int32_t first, int32_t last, int32_t id) {
    LiveDialog* live = Find(dialog);
    return live && live->dialog->CheckRadioButton(first, last, id);
}

bool IsButtonChecked(WindowHandle dialog, int32_t id) {
    LiveDialog* live = Find(dialog);
    return live && live->dialog->IsChecked(id);
}

WindowHandle GetOwner(WindowHandle window) {
    LiveDialog* live = Find(window);
    return live ? live->dialog->owner() : 0;
}

bool GetWindowRect(WindowHandle window, Rect* rect) {
    if (!rect) return false;
    if (LiveDialog* live = Find(window)) {
        *rect = live->dialog->windowRect;
        return true;
    }
    if (window == 0) return false;
    if (chosenBackend == Backend::kHeadless) return HeadlessWindowRect(window, rect);
    return !liveDialogs.empty() && liveDialogs.back().screen->OwnerRect(window, rect);
}

bool SetWindowPos(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags) {
    LiveDialog* live = Find(window);
    if (!live) return chosenBackend == Backend::kHeadless && MoveHeadlessWindow(window, x, y);
    Rect& r = live->dialog->windowRect;
    if (flags & kPosNoSize) {
        width = r.Width();
        height = r.Height();
    }
    if (width < 0 || height < 0) return false;
    r = {x, y, x + width, y + height};
    live->screen->Placed(*live->dialog);
    return true;
}

DeviceContext GetDeviceContext(WindowHandle window) {
    return Find(window) ? window : 0;
}

int32_t GetDeviceCaps(DeviceContext dc, DeviceCap cap) {
    LiveDialog* live = Find(dc);
    int32_t width = 0;
    int32_t height = 0;
    if (!live || !live->screen->Size(&width, &height)) return 0;
    return cap == DeviceCap::kHorzRes ? width : height;
}

void ReleaseDeviceContext(WindowHandle, DeviceContext) {}

}  // namespace win
