// The headless backend: a screen of a set size without pixels, owner windows
// that are only rectangles, and a script of user actions in place of a user.
#include <deque>
#include <optional>
#include <utility>

#include "translator/platform/screen.h"

namespace win {

namespace {

struct HeadlessWindow {
    WindowHandle handle;
    Rect rect;
};

int32_t screenWidth = 1024;
int32_t screenHeight = 768;
// Unset means no script, while an installed empty script still counts as one: it lets a dialog be
// shown, which Run then cancels at once.
std::optional<std::deque<ScriptAction>> pendingScript;
std::vector<HeadlessWindow> windows;
// Only ever grows, so the handle of a destroyed window is not given to a later one.
uintptr_t windowCount = 0;

// Below the dialog handles, above any X window id.
constexpr uintptr_t kWindowHandleBase = uintptr_t{1} << (sizeof(uintptr_t) * 8 - 2);

// The pointer leads into `windows`, so it holds only until a window is created or destroyed. Null
// when no window has the handle.
HeadlessWindow* FindWindow(WindowHandle handle) {
    for (HeadlessWindow& w : windows)
        if (w.handle == handle) return &w;
    return nullptr;
}

class HeadlessScreen final : public Screen {
  public:
    explicit HeadlessScreen(std::deque<ScriptAction> script) : script_(std::move(script)) {}

    bool Size(int32_t* width, int32_t* height) override {
        *width = screenWidth;
        *height = screenHeight;
        return true;
    }

    bool OwnerRect(WindowHandle owner, Rect* rect) override {
        return HeadlessWindowRect(owner, rect);
    }

    // There is nothing to redraw: SetWindowPos has already stored the new rectangle in the dialog
    // before it calls this.
    void Placed(Dialog&) override {}

    // Checks for the end before each action, so actions left over once the dialog has ended are
    // never applied; they go away with this screen, not to the next dialog.
    void Run(Dialog& dialog) override {
        while (!dialog.ended()) {
            if (script_.empty()) {
                // No user is left to answer: the dialog is cancelled, as by
                // Escape, and ended here if its procedure does not end it.
                dialog.PressKey(Key::kEscape, false);
                dialog.End(-1);
                return;
            }
            // Copied out because pop_front destroys the element that front() refers to.
            ScriptAction a = script_.front();
            script_.pop_front();
            Apply(dialog, a);
        }
    }

  private:
    static void Apply(Dialog& dialog, const ScriptAction& a) {
        using Kind = ScriptAction::Kind;
        switch (a.kind) {
            case Kind::kClick:
                dialog.Click(a.id);
                break;
            case Kind::kClickAt:
                dialog.ClickAt(a.x, a.y);
                break;
            case Kind::kKey:
                dialog.PressKey(a.key, a.shift);
                break;
            case Kind::kSetCheck:
                dialog.SetChecked(a.id, a.checked);
                break;
            case Kind::kClose:
                dialog.Close();
                break;
            case Kind::kInspect:
                RecordView(dialog);
                break;
        }
    }

    std::deque<ScriptAction> script_;
};

}  // namespace

// Both a script and a screen with a positive width and height are needed, so 0 x 0 refuses a
// dialog even when a script is installed.
bool HeadlessScreenReady() {
    return pendingScript.has_value() && screenWidth > 0 && screenHeight > 0;
}

std::unique_ptr<Screen> OpenHeadlessScreen() {
    if (!HeadlessScreenReady()) return nullptr;
    std::deque<ScriptAction> script = std::move(*pendingScript);
    // Moving the deque out leaves the optional engaged. Without the reset HeadlessScreenReady
    // would stay true, and a second dialog, also one opened from inside the first, would start on
    // the moved-from script.
    pendingScript.reset();
    return std::make_unique<HeadlessScreen>(std::move(script));
}

// `rect` is written only when the window is found.
bool HeadlessWindowRect(WindowHandle window, Rect* rect) {
    HeadlessWindow* w = FindWindow(window);
    if (w) *rect = w->rect;
    return w != nullptr;
}

bool MoveHeadlessWindow(WindowHandle window, int32_t x, int32_t y) {
    HeadlessWindow* w = FindWindow(window);
    // The right side is built from the old rectangle before the assignment, so the size is kept:
    // {10, 20, 110, 70} moved to 0, 0 becomes {0, 0, 100, 50}.
    if (w) w->rect = {x, y, x + w->rect.Width(), y + w->rect.Height()};
    return w != nullptr;
}

void SetHeadlessScreen(int32_t width, int32_t height) {
    screenWidth = width;
    screenHeight = height;
}

WindowHandle CreateHeadlessWindow(Rect rect) {
    // The count starts at 1 and fills the bits below the base; with 64-bit pointers the first
    // handle is 0x4000000000000001.
    WindowHandle handle = kWindowHandleBase | ++windowCount;
    windows.push_back({handle, rect});
    return handle;
}

// An unknown handle is ignored. The loop must stop after the erase, which invalidates `it`.
void DestroyHeadlessWindow(WindowHandle window) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->handle == window) {
            windows.erase(it);
            return;
        }
    }
}

// Replaces a script that no dialog has taken yet; the two are not joined.
void InstallScript(std::vector<ScriptAction> actions) {
    pendingScript.emplace(actions.begin(), actions.end());
}

void ClearScript() {
    pendingScript.reset();
}

}  // namespace win
