// The calls a dialog procedure makes on its dialog and its owner: owner,
// rectangles, placement, the screen size, radio buttons; and the text form
// of headless scripts.
#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/script_actions.h"
#include "translator/platform/window_host.h"

namespace {

using win::ControlKind;
using win::Rect;

// Runs a small dialog on the headless backend and checks what the window calls report from inside
// it and after it has ended. A test hands a lambda to WhileOpen, which stores it in the shared
// whileOpen and runs the dialog modally; HookProc calls it when the initialisation message
// arrives, so the lambda works on a live handle. Backend, screen size and script are global state,
// so the fixture sets them before each test and puts them back afterwards. The Script tests open
// no dialog: they pass text to ParseScript and compare the actions or the error.
constexpr win::DialogItemTemplate kItems[] = {
    {ControlKind::kPushButton, win::kIdOk, "OK", 0, 0, 20, 10, win::kStyleTabStop},
    {ControlKind::kRadioButton, 10, "A", 0, 20, 20, 10, win::kStyleGroup | win::kStyleAutomatic},
    {ControlKind::kRadioButton, 11, "B", 0, 30, 20, 10, win::kStyleAutomatic},
    {ControlKind::kRadioButton, 12, "C", 0, 40, 20, 10, win::kStyleAutomatic},
};
// 100 x 40 units: 150 x 65 pixels, placed at 8, 16 units = 12, 26 pixels.
constexpr win::DialogTemplate kDialog = {0, 8, 16, 100, 40, "Calls", "", 8, kItems, 4};

// HookProc is a free function without captures, so the lambda reaches it through this global.
std::function<void(win::WindowHandle)> whileOpen;

// True goes back for the initialisation message only. Nothing here ends the dialog, so WhileOpen
// depends on RunModalDialog returning by itself when the script is empty.
bool HookProc(win::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) {
    if (message == win::kMsgInitDialog && whileOpen) whileOpen(dialog);
    return message == win::kMsgInitDialog;
}

class WindowCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        script::ResetHeadless();
        // Has to follow ResetHeadless, which sets 1024 x 768 itself.
        win::SetHeadlessScreen(800, 600);
    }
    void TearDown() override {
        // The stored lambda holds references to locals of the finished test, so it must not stay
        // callable.
        whileOpen = nullptr;
        win::SetHeadlessScreen(1024, 768);
        win::ClearScript();
    }

    // Runs the dialog with `owner`, calling `body` while it is open.
    intptr_t WhileOpen(win::WindowHandle owner, std::function<void(win::WindowHandle)> body) {
        // Replaces the lambda of an earlier run, so one test can open several dialogs in turn.
        whileOpen = std::move(body);
        win::InstallScript({});
        return win::RunModalDialog(&kDialog, owner, &HookProc);
    }
};

// Edges are position plus size: 12 + 150 = 162 on the right and 26 + 65 = 91 at the bottom.
TEST_F(WindowCalls, DialogRectangleIsItsClientAreaInPixels) {
    Rect seen{};
    WhileOpen(0, [&](win::WindowHandle d) { EXPECT_TRUE(win::GetWindowRect(d, &seen)); });
    EXPECT_EQ(seen, (Rect{12, 26, 162, 91}));
}

TEST_F(WindowCalls, OwnerIsTheOneGivenAndKnownWhenHeadless) {
    win::WindowHandle owner = win::CreateHeadlessWindow({100, 50, 500, 350});
    win::WindowHandle seenOwner = 0;
    Rect ownerRect{};
    bool known = false;
    WhileOpen(owner, [&](win::WindowHandle d) {
        seenOwner = win::GetOwner(d);
        known = win::GetWindowRect(seenOwner, &ownerRect);
    });
    EXPECT_EQ(seenOwner, owner);
    EXPECT_TRUE(known);
    EXPECT_EQ(ownerRect, (Rect{100, 50, 500, 350}));

    // The second run passes a handle whose window is gone: the owner is still reported by value,
    // while its rectangle can't be found.
    win::DestroyHeadlessWindow(owner);
    WhileOpen(owner, [&](win::WindowHandle d) {
        EXPECT_EQ(win::GetOwner(d), owner);  // given, though no longer known
        EXPECT_FALSE(win::GetWindowRect(owner, &ownerRect));
    });
}

TEST_F(WindowCalls, HandlesThatAreNoWindow) {
    // Recognisable values, so that a failed call that wrote to its output would show below.
    Rect r{1, 2, 3, 4};
    EXPECT_FALSE(win::GetWindowRect(0, &r));
    EXPECT_FALSE(win::GetWindowRect(12345, &r));
    EXPECT_EQ(r, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(win::GetOwner(12345), 0u);
    EXPECT_FALSE(win::EndDialog(12345, 0));
    EXPECT_FALSE(win::CheckRadioButton(12345, 10, 12, 11));
    EXPECT_FALSE(win::IsButtonChecked(12345, 11));
    EXPECT_EQ(win::GetDeviceContext(12345), 0u);
    EXPECT_EQ(win::GetDeviceCaps(0, win::DeviceCap::kHorzRes), 0);
    EXPECT_FALSE(win::SetWindowPos(12345, 0, 0, 0, 0, win::kPosNoSize));
    // Needs an open dialog: with a valid handle, only the null rectangle can be the cause of the
    // failure.
    WhileOpen(0, [&](win::WindowHandle d) { EXPECT_FALSE(win::GetWindowRect(d, nullptr)); });
}

TEST_F(WindowCalls, ADialogIsNoLongerKnownOnceItHasRun) {
    win::WindowHandle dialog = 0;
    WhileOpen(0, [&](win::WindowHandle d) { dialog = d; });
    // Without this, a lambda that never ran would leave 0 here, and the checks below would pass
    // for the wrong reason.
    ASSERT_NE(dialog, 0u);
    Rect r{};
    EXPECT_FALSE(win::GetWindowRect(dialog, &r));
    EXPECT_FALSE(win::EndDialog(dialog, 0));
}

TEST_F(WindowCalls, ScreenSizeThroughTheDeviceContext) {
    struct Case {
        int32_t width;
        int32_t height;
    };
    // Two of the sizes differ from the fixture's 800 x 600, so a constant answer can't pass.
    for (Case c : {Case{800, 600}, Case{1024, 768}, Case{320, 200}}) {
        win::SetHeadlessScreen(c.width, c.height);
        WhileOpen(0, [&](win::WindowHandle d) {
            win::DeviceContext dc = win::GetDeviceContext(d);
            EXPECT_NE(dc, 0u);
            EXPECT_EQ(win::GetDeviceCaps(dc, win::DeviceCap::kHorzRes), c.width);
            EXPECT_EQ(win::GetDeviceCaps(dc, win::DeviceCap::kVertRes), c.height);
            win::ReleaseDeviceContext(d, dc);
        });
    }
}

TEST_F(WindowCalls, PlacementKeepsOrChangesTheSize) {
    std::vector<Rect> seen;
    WhileOpen(0, [&](win::WindowHandle d) {
        Rect r{};
        // With kPosNoSize the two zeros are ignored and 150 x 65 stays: -30 + 150 = 120 and 700 +
        // 65 = 765. The place is partly off the 800 x 600 screen and is not clamped.
        EXPECT_TRUE(win::SetWindowPos(d, -30, 700, 0, 0, win::kPosNoSize | win::kPosNoZOrder));
        win::GetWindowRect(d, &r);
        seen.push_back(r);
        EXPECT_TRUE(win::SetWindowPos(d, 5, 6, 70, 80, win::kPosNoZOrder));
        win::GetWindowRect(d, &r);
        seen.push_back(r);
        // A negative width is refused; the view checked at the end still has the 70 x 80 size from
        // the call before.
        EXPECT_FALSE(win::SetWindowPos(d, 5, 6, -1, 80, 0));
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Rect{-30, 700, 120, 765}));
    EXPECT_EQ(seen[1], (Rect{5, 6, 75, 86}));
    // The view the host reads shows where the dialog was last placed.
    std::vector<win::DialogView> views = win::TakeDialogViews();
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views.front().windowRect, (Rect{5, 6, 75, 86}));
}

TEST_F(WindowCalls, HeadlessOwnersCanBeMoved) {
    win::WindowHandle owner = win::CreateHeadlessWindow({0, 0, 40, 30});
    // The size of 40 x 30 is kept, so the far corner moves to 7 + 40 = 47 and 9 + 30 = 39.
    EXPECT_TRUE(win::SetWindowPos(owner, 7, 9, 0, 0, win::kPosNoSize));
    Rect r{};
    EXPECT_TRUE(win::GetWindowRect(owner, &r));
    EXPECT_EQ(r, (Rect{7, 9, 47, 39}));
    win::DestroyHeadlessWindow(owner);
    EXPECT_FALSE(win::GetWindowRect(owner, &r));
}

TEST_F(WindowCalls, RadioButtonChecks) {
    struct Case {
        int32_t first;
        int32_t last;
        int32_t id;
        bool a;
        bool b;
        bool c;
        bool result;
    };
    // The last column is the return value: true for a range that holds buttons, even if the id
    // checks none of them, and false for 20 to 30, where the dialog has no control.
    const Case cases[] = {
        {10, 12, 11, false, true, false, true},
        {10, 12, 12, false, false, true, true},
        // A check outside the range clears the range.
        {10, 12, 99, false, false, false, true},
        // Only the range is touched: C keeps the check set before.
        {10, 11, 10, true, false, true, true},
        {20, 30, 20, false, false, true, false},
    };
    for (const Case& c : cases) {
        WhileOpen(0, [&](win::WindowHandle d) {
            // Each case starts with C checked, so a C that is still checked shows that the tested
            // call left it alone.
            win::CheckRadioButton(d, 10, 12, 12);
            EXPECT_EQ(win::CheckRadioButton(d, c.first, c.last, c.id), c.result);
            EXPECT_EQ(win::IsButtonChecked(d, 10), c.a);
            EXPECT_EQ(win::IsButtonChecked(d, 11), c.b);
            EXPECT_EQ(win::IsButtonChecked(d, 12), c.c);
            EXPECT_FALSE(win::IsButtonChecked(d, 77));
        });
    }
}

TEST(Script, ParsesEveryAction) {
    using Kind = win::ScriptAction::Kind;
    std::vector<win::ScriptAction> actions;
    std::string error;
    ASSERT_TRUE(
        win::ParseScript("# a user\n\nclick 1002\n  click-at 10 -3 \nkey tab\nkey shift+tab\n"
                         "key up\nkey down\nkey left\nkey right\nkey space\nkey enter\n"
                         "key escape\ncheck 1003 on\ncheck 1000 off\nclose\ninspect\n",
                         &actions, &error))
        << error;
    // The comment and the blank line give no action: 2 clicks, 9 keys, 2 checks, close and inspect
    // make 15. The indexes below rely on it.
    ASSERT_EQ(actions.size(), 15u);
    EXPECT_EQ(actions[0].kind, Kind::kClick);
    EXPECT_EQ(actions[0].id, 1002);
    EXPECT_EQ(actions[1].kind, Kind::kClickAt);
    EXPECT_EQ(actions[1].x, 10);
    EXPECT_EQ(actions[1].y, -3);
    const win::Key keys[] = {win::Key::kTab,   win::Key::kTab,   win::Key::kUp,
                             win::Key::kDown,  win::Key::kLeft,  win::Key::kRight,
                             win::Key::kSpace, win::Key::kEnter, win::Key::kEscape};
    // The keys take indexes 2 to 10. Tab stands twice in the list, and only the second, from
    // shift+tab, carries the shift flag.
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(actions[2 + i].kind, Kind::kKey);
        EXPECT_EQ(actions[2 + i].key, keys[i]);
        EXPECT_EQ(actions[2 + i].shift, i == 1);
    }
    EXPECT_EQ(actions[11].kind, Kind::kSetCheck);
    EXPECT_EQ(actions[11].id, 1003);
    EXPECT_TRUE(actions[11].checked);
    EXPECT_FALSE(actions[12].checked);
    EXPECT_EQ(actions[13].kind, Kind::kClose);
    EXPECT_EQ(actions[14].kind, Kind::kInspect);
}

TEST(Script, MistakesNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"click",
         "line 1: expected click ID, click-at X Y, key NAME, check ID on|off, close or "
         "inspect."},
        {"key enter\nclick twelve", "line 2: a control id is a number."},
        {"click 12x", "line 1: a control id is a number."},
        {"click 99999999999", "line 1: a control id is a number."},
        {"click-at 1",
         "line 1: expected click ID, click-at X Y, key NAME, check ID on|off, "
         "close or inspect."},
        {"click-at 1 y", "line 1: a point is two numbers."},
        {"\n\nkey return", "line 3: unknown key 'return'."},
        {"check 1000 yes", "line 1: a check is 'on' or 'off'."},
        {"close now",
         "line 1: expected click ID, click-at X Y, key NAME, check ID on|off, close "
         "or inspect."},
        {"wave",
         "line 1: expected click ID, click-at X Y, key NAME, check ID on|off, close or "
         "inspect."},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that clearing the list or appending to it would change the size.
        // The case with a good first line shows that actions parsed before the mistake are not
        // handed over either.
        std::vector<win::ScriptAction> actions(3,
                                               win::ScriptAction{win::ScriptAction::Kind::kClose});
        std::string error;
        EXPECT_FALSE(win::ParseScript(c.text, &actions, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(actions.size(), 3u) << "a failed parse leaves the actions alone";
    }
}

}  // namespace
