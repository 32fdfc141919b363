// The options dialog on the headless window system: its template resource,
// OptionsDialogProc message by message, and CentreOnOwner's placements.
#include "translator/export/dialog/options_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/script_actions.h"
#include "translator/export/dialog/dialog_template.h"
#include "translator/module/module_state.h"
#include "translator/platform/window_host.h"

namespace {

using win::ControlKind;
using win::Key;
using win::Rect;
using win::ScriptAction;
using Kind = ScriptAction::Kind;

using script::Click;
using script::Press;
using script::SetCheck;

// Ids come back in the view's control order. Comparing the result with a one-element list proves
// both that the expected button is checked and that no other is.
std::vector<int32_t> CheckedIds(const win::DialogView& view) {
    std::vector<int32_t> ids;
    for (const win::ControlView& c : view.controls)
        if (c.checked) ids.push_back(c.id);
    return ids;
}

// The window system, its script and dialogChoice are shared by the whole process, so each test
// starts from a reset and clears its script afterwards. Run is modal: the script must be installed
// before the dialog starts, because control returns here when the dialog has already ended.
class OptionsDialog : public ::testing::Test {
  protected:
    void SetUp() override { script::ResetHeadless(); }
    void TearDown() override {
        win::ClearScript();
        for (win::WindowHandle w : owners) win::DestroyHeadlessWindow(w);
    }

    // Runs the options dialog from this module's resources.
    intptr_t Run(int32_t choice, std::vector<ScriptAction> script, win::WindowHandle owner = 0) {
        // Input and output at once: the dialog picks its first checked button from this value and
        // OK stores the new choice in it. The returned result is 0 for OK and 1 for Cancel.
        dialogChoice = choice;
        win::InstallScript(std::move(script));
        intptr_t result = RunOptionsDialog(moduleHandle, moduleHandle, owner);
        // Replaces the views of an earlier Run, so views[0] is the dialog as this run opened it,
        // before the first scripted action.
        views = win::TakeDialogViews();
        return result;
    }

    // The handle is kept in owners so that TearDown destroys the window even when a failed ASSERT
    // leaves the test early.
    win::WindowHandle Owner(Rect rect) {
        owners.push_back(win::CreateHeadlessWindow(rect));
        return owners.back();
    }

    std::vector<win::DialogView> views;
    std::vector<win::WindowHandle> owners;
};

TEST(DialogTemplate, FoundOnlyInThisModuleUnderItsId) {
    // Must hold before the lookups: with a null moduleHandle, the null lookup below would be the
    // same call as the first one, which has to succeed.
    ASSERT_NE(moduleHandle, nullptr);
    EXPECT_NE(FindDialogTemplate(moduleHandle, moduleHandle, kOptionsDialogId), nullptr);
    EXPECT_EQ(FindDialogTemplate(moduleHandle, moduleHandle, 102), nullptr);
    EXPECT_EQ(FindDialogTemplate(moduleHandle, moduleHandle, 0), nullptr);
    EXPECT_EQ(FindDialogTemplate(nullptr, moduleHandle, kOptionsDialogId), nullptr);
    // The address of a local is a non-null pointer that is not this module's handle, so the lookup
    // has to compare the handle and not just test it for null.
    int elsewhere = 0;
    EXPECT_EQ(FindDialogTemplate(&elsewhere, moduleHandle, kOptionsDialogId), nullptr);
}

TEST(DialogTemplate, FrameAndControlsInTemplateOrder) {
    const win::DialogTemplate* t = FindDialogTemplate(moduleHandle, moduleHandle, kOptionsDialogId);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->style, win::kStylePopup | win::kStyleCaption | win::kStyleSystemMenu |
                            win::kStyleModalFrame);
    EXPECT_EQ(t->x, 0);
    EXPECT_EQ(t->y, 0);
    EXPECT_EQ(t->width, 153);
    EXPECT_EQ(t->height, 87);
    EXPECT_STREQ(t->caption, "BMP Options");
    EXPECT_STREQ(t->fontName, "MS Sans Serif");
    EXPECT_EQ(t->pointSize, 8);

    struct Item {
        ControlKind kind;
        int32_t id;
        const char* text;
        int16_t x, y, width, height;
        uint32_t style;
    };
    // An automatic button checks itself on a click and clears the others of its group. The dialog
    // procedure therefore has no radio clicks to handle.
    const uint32_t radio = win::kStyleAutomatic;
    // The order is behaviour, not just layout: Tab moves through the items in this order, starting
    // at OK. The radio group runs from the item with the group style to the next one that has it,
    // so the label's group style ends the group after 1004 and lets the arrow keys wrap there.
    const Item expected[] = {
        {ControlKind::kPushButton, 1, "OK", 35, 66, 50, 14,
         win::kStyleDefaultButton | win::kStyleTabStop | win::kStyleGroup},
        {ControlKind::kPushButton, 2, "Cancel", 90, 66, 50, 14, win::kStyleTabStop},
        // The group's first button carries a tab stop so the keyboard can reach the group.
        {ControlKind::kRadioButton, 1000, "8-Bit Uncompressed", 51, 7, 89, 10,
         radio | win::kStyleGroup | win::kStyleTabStop},
        {ControlKind::kRadioButton, 1001, "8-Bit Compressed", 51, 18, 89, 10, radio},
        {ControlKind::kRadioButton, 1002, "16-Bit", 51, 28, 89, 10, radio},
        {ControlKind::kRadioButton, 1003, "24-Bit", 51, 39, 89, 10, radio},
        {ControlKind::kRadioButton, 1004, "32-Bit with Alpha", 51, 50, 89, 10, radio},
        {ControlKind::kStaticText, win::kIdNone, "Color Depth:", 7, 7, 42, 8,
         win::kStyleLeftAligned | win::kStyleGroup},
    };
    // Fatal on a mismatch, because the loop below indexes eight items without looking at the count
    // again.
    ASSERT_EQ(t->itemCount, 8);
    for (int i = 0; i < 8; ++i) {
        const win::DialogItemTemplate& got = t->items[i];
        const Item& want = expected[i];
        EXPECT_EQ(got.kind, want.kind) << i;
        EXPECT_EQ(got.id, want.id) << i;
        EXPECT_STREQ(got.text, want.text) << i;
        EXPECT_EQ(got.x, want.x) << i;
        EXPECT_EQ(got.y, want.y) << i;
        EXPECT_EQ(got.width, want.width) << i;
        EXPECT_EQ(got.height, want.height) << i;
        EXPECT_EQ(got.style, want.style) << i;
    }
}

TEST_F(OptionsDialog, ClientAreaIs230By141CentredOnTheScreenWithoutOwner) {
    // An empty script runs out at once and ends the dialog as Cancel, but the opening view is
    // still recorded.
    Run(3, {});
    ASSERT_FALSE(views.empty());
    // (1024 - 230) / 2 = 397, (768 - 141) / 2 = 313.
    EXPECT_EQ(views[0].windowRect, (Rect{397, 313, 627, 454}));
    EXPECT_EQ(views[0].caption, "BMP Options");
    // Horizontal units are multiplied by 6/4 and vertical ones by 13/8, then rounded. OK's corner
    // 35, 66 gives 52.5 and 107.25, so 53 and 107; its size 50 x 14 gives 75 and 22.75, so 75 x
    // 23. Right and bottom are the converted corner plus the converted size.
    EXPECT_EQ(views[0].Find(1)->rect, (Rect{53, 107, 128, 130}));
    EXPECT_EQ(views[0].Find(1004)->rect, (Rect{77, 81, 211, 97}));
    // Sizes convert as the frame's does: controls of one size in units are
    // of one size in pixels wherever they stand.
    struct Size {
        int32_t id;
        int32_t width;
        int32_t height;
    };
    // Rounding both edges separately would fail here: 1001 spans 18 to 28 units, or 29.25 to 45.5,
    // which rounds to 29 and 46 and is 17 high, while 1002 would round to 46 and 62 and be 16
    // high.
    const Size sizes[] = {{1, 75, 23},     {2, 75, 23},     {1000, 134, 16}, {1001, 134, 16},
                          {1002, 134, 16}, {1003, 134, 16}, {1004, 134, 16}};
    for (const Size& s : sizes) {
        const win::ControlView* c = views[0].Find(s.id);
        ASSERT_NE(c, nullptr) << s.id;
        EXPECT_EQ(c->rect.Width(), s.width) << s.id;
        EXPECT_EQ(c->rect.Height(), s.height) << s.id;
    }
}

TEST_F(OptionsDialog, InitialisationChecksTheButtonOfTheChoice) {
    struct Case {
        int32_t choice;
        int32_t button;
        int32_t afterOk;
    };
    // Choices 0 to 4 map to button 1000 plus the choice. Anything outside, tested right at both
    // ends with -1 and 5, falls back to 1003, the 24-bit button.
    const Case cases[] = {
        {0, 1000, 0}, {1, 1001, 1}, {2, 1002, 2},  {3, 1003, 3},
        {4, 1004, 4}, {9, 1003, 3}, {-1, 1003, 3}, {5, 1003, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.choice, {Click(win::kIdOk)}), 0) << c.choice;
        // One view for the opening and one for the click. The check is fatal because views[0] is
        // read next.
        ASSERT_EQ(views.size(), 2u);
        EXPECT_EQ(CheckedIds(views[0]), std::vector<int32_t>{c.button}) << c.choice;
        // The system set the focus: the first tab stop, OK.
        EXPECT_EQ(views[0].focusId, win::kIdOk) << c.choice;
        // OK stores the choice of the checked button, not the value it started from, so 9 comes
        // back as 3.
        EXPECT_EQ(dialogChoice, c.afterOk) << c.choice;
    }
}

TEST_F(OptionsDialog, OkTakesTheFirstCheckedButton) {
    struct Case {
        const char* name;
        std::vector<ScriptAction> script;
        int32_t choice;
    };
    // Every case starts with 1001 checked. SetCheck changes one button and leaves the rest alone,
    // which is how none or two can be checked. With 1001 and 1004 both checked the lower one wins,
    // giving 1; with none checked OK falls back to 3.
    const Case cases[] = {
        {"a click on 16-Bit", {Click(1002), Click(win::kIdOk)}, 2},
        {"none checked", {SetCheck(1001, false), Click(win::kIdOk)}, 3},
        {"two checked from outside", {SetCheck(1004, true), Click(win::kIdOk)}, 1},
        {"the last checked only", {SetCheck(1001, false), SetCheck(1004, true), Click(1)}, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(1, c.script), 0) << c.name;
        EXPECT_EQ(dialogChoice, c.choice) << c.name;
    }
}

TEST_F(OptionsDialog, CancelLeavesTheChoice) {
    struct Case {
        const char* name;
        std::vector<ScriptAction> script;
    };
    // Each script first checks a button other than the starting 1003, so an unchanged 3 shows that
    // a click alone does not store anything. In the last case the click puts the focus on 1000,
    // the Tabs go to OK and then Cancel, and Enter presses the focused Cancel instead of the
    // default OK.
    const Case cases[] = {
        {"Cancel after a click", {Click(1000), Click(win::kIdCancel)}},
        {"Escape after a click", {Click(1004), Press(Key::kEscape)}},
        {"the close box", {Click(1002), script::kClose}},
        {"a script that runs out", {Click(1002)}},
        {"Enter on Cancel", {Click(1000), Press(Key::kTab), Press(Key::kTab), Press(Key::kEnter)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(3, c.script), 1) << c.name;
        EXPECT_EQ(dialogChoice, 3) << c.name;
    }
}

TEST_F(OptionsDialog, KeyboardOnlyChoices) {
    struct Case {
        const char* name;
        int32_t start;
        std::vector<ScriptAction> keys;
        int32_t choice;
    };
    const Key tab = Key::kTab;
    // Tab enters the radio group at its checked button, and the arrows move both focus and check.
    // Starting from 3, two Tabs pass Cancel and reach 1003, Down checks 1004, and Enter on a radio
    // button presses the default OK, giving 4. Shift+Tab from OK wraps backwards straight into the
    // group.
    const Case cases[] = {
        {"Enter at once", 2, {Press(Key::kEnter)}, 2},
        {"Tab twice, Down, Enter",
         3,
         {Press(tab), Press(tab), Press(Key::kDown), Press(Key::kEnter)},
         4},
        {"Shift+Tab, Up twice, Enter",
         3,
         {Press(tab, true), Press(Key::kUp), Press(Key::kUp), Press(Key::kEnter)},
         1},
        {"Down wraps to 8-bit", 4, {Press(tab, true), Press(Key::kDown), Press(Key::kEnter)}, 0},
        {"Left wraps to 32-bit", 0, {Press(tab, true), Press(Key::kLeft), Press(Key::kEnter)}, 4},
        {"back to OK, Space",
         3,
         {Press(tab, true), Press(Key::kRight), Press(tab), Press(Key::kSpace)},
         4},
    };
    for (const Case& c : cases) {
        // The result 0 matters as much as the choice: keys that failed to press OK would let the
        // script run out, which gives 1.
        EXPECT_EQ(Run(c.start, c.keys), 0) << c.name;
        EXPECT_EQ(dialogChoice, c.choice) << c.name;
    }
}

TEST_F(OptionsDialog, CentredOnItsOwner) {
    // (400 - 230) / 2 = 85, (300 - 141) / 2 = 79.
    Run(3, {}, Owner({100, 100, 500, 400}));
    ASSERT_FALSE(views.empty());
    // The offsets are added to the owner's corner: 100 + 85 = 185 and 100 + 79 = 179. Adding 230
    // and 141 gives the far edges.
    EXPECT_EQ(views[0].windowRect, (Rect{185, 179, 415, 320}));
    EXPECT_EQ(views[0].owner, owners.back());
}

// The procedure is called directly with a made-up handle, without a running dialog. False means
// not handled, and dialogChoice must stay at 2.
TEST(OptionsDialogProc, MessagesItDoesNotHandle) {
    dialogChoice = 2;
    struct Case {
        uint32_t message;
        uintptr_t wParam;
    };
    // The radio ids are ignored because the checks are read when OK arrives. The last two cases
    // carry the ids of OK and Cancel under other messages, so the message must be tested before
    // wParam is.
    const Case cases[] = {
        {win::kMsgCommand, 1000},
        {win::kMsgCommand, 1004},
        {win::kMsgCommand, 0},
        {win::kMsgCommand, 3},
        // The notification in the high half is not looked at, the id is.
        {win::kMsgCommand, win::CommandParam(1003, 1)},
        {win::kMsgDestroy, 0},
        {0, 1},
        {77, 2},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(OptionsDialogProc(12345, c.message, c.wParam, 0)) << c.message << c.wParam;
        EXPECT_EQ(dialogChoice, 2);
    }
}

TEST_F(OptionsDialog, CommandsByTheLowHalfOnly) {
    // OK with a notification code in the high half still ends the dialog as OK.
    struct Case {
        uintptr_t wParam;
        intptr_t result;
    };
    for (Case c : {Case{win::CommandParam(1, 0x1234), 0}, Case{win::CommandParam(2, 0xFFFF), 1}}) {
        // Differs from the 2 that OK will store, so the two outcomes can be told apart.
        dialogChoice = 0;
        win::InstallScript({});
        // Static because the dialog procedure below is a lambda without captures, which can still
        // read a static local.
        static uintptr_t sent;
        sent = c.wParam;
        const win::DialogTemplate* t =
            FindDialogTemplate(moduleHandle, moduleHandle, kOptionsDialogId);
        intptr_t result = win::RunModalDialog(
            t, 0, [](win::WindowHandle d, uint32_t message, uintptr_t wParam, intptr_t lParam) {
                // Must run before the button is changed: on initialisation it checks the button of
                // choice 0, which would undo an earlier change to 1002.
                bool handled = OptionsDialogProc(d, message, wParam, lParam);
                if (message == win::kMsgInitDialog) {
                    win::CheckRadioButton(d, 1000, 1004, 1002);
                    // Sends the command from inside initialisation, so the dialog is ended by this
                    // message and not by a scripted action.
                    EXPECT_TRUE(OptionsDialogProc(d, win::kMsgCommand, sent, 0));
                }
                return handled;
            });
        EXPECT_EQ(result, c.result);
        // OK reads 1002 and stores 2; Cancel leaves the 0 set above.
        EXPECT_EQ(dialogChoice, c.result == 0 ? 2 : 0);
    }
}

// CentreOnOwner on a dialog of 300 x 163 pixels (200 x 100 units).
constexpr win::DialogTemplate kWide = {0, 0, 0, 200, 100, "", "", 8, nullptr, 0};

// Centres during initialisation, so the opening view already shows the final place. It does not
// end the dialog itself; the empty script does.
bool CentringProc(win::WindowHandle d, uint32_t message, uintptr_t, intptr_t) {
    if (message == win::kMsgInitDialog) CentreOnOwner(d, win::GetOwner(d));
    return false;
}

// Position is the owner's corner plus half the size difference, then clamped to the screen. The
// sums need more than 32 bits: for the owner at 2147483400, the left edge is 2147483374 and adding
// 300 passes INT32_MAX, yet the result must be the right clamp, 724.
TEST(CentreOnOwner, Placements) {
    struct Case {
        const char* name;
        Rect owner;  // empty: no owner at all
        int32_t screenWidth;
        int32_t screenHeight;
        // At most one clamp applies per axis, the near edge being tested first. On a 200 wide
        // screen, 550 is moved to 200 - 300 = -100 and stays there, while -350 becomes 0 and is
        // not pulled back to -100.
        int32_t x;
        int32_t y;
    };
    // In the first case (400 - 300) / 2 = 50 and (400 - 163) / 2 = 118, giving 150 and 318. The
    // owner of 299 x 162 leaves -1 on both axes, which halves to 0; rounding down would place the
    // dialog at 9, 19.
    const Case cases[] = {
        {"centred", {100, 200, 500, 600}, 1024, 768, 150, 318},
        {"left clamp", {-200, 0, 200, 163}, 1024, 768, 0, 0},
        {"right clamp", {900, 0, 1300, 163}, 1024, 768, 724, 0},
        {"top clamp", {0, -300, 300, 0}, 1024, 768, 0, 0},
        {"bottom clamp", {0, 700, 300, 900}, 1024, 768, 0, 605},
        {"halving truncates toward zero", {10, 20, 309, 182}, 1024, 768, 10, 20},
        {"odd positive halving", {10, 20, 311, 184}, 1024, 768, 10, 20},
        {"odd larger halving", {0, 0, 303, 168}, 1024, 768, 1, 2},
        {"exactly at the far edges", {724, 605, 1024, 768}, 1024, 768, 724, 605},
        // Larger than the screen: the far edge on the screen's, the near edge off it.
        {"larger than the screen", {500, 300, 900, 500}, 200, 100, -100, -63},
        {"larger than the screen, left clamp", {-500, -300, 100, 100}, 200, 100, 0, 0},
        {"no owner: the screen", {0, 0, 0, 0}, 1024, 768, 362, 302},
        {"no owner, small screen", {0, 0, 0, 0}, 400, 100, 50, 0},
        // Owners whose sizes and far edges lie beyond 32 bits still place the
        // dialog by the same arithmetic, clamped onto the screen.
        {"an owner wider than 32 bits", {-2000000000, 0, 2000000000, 163}, 1024, 768, 0, 0},
        {"far out to the right", {2147483400, 0, 2147483647, 163}, 1024, 768, 724, 0},
        {"far out below", {0, 2147483500, 300, 2147483647}, 1024, 768, 0, 605},
    };
    script::ResetHeadless();
    for (const Case& c : cases) {
        win::SetHeadlessScreen(c.screenWidth, c.screenHeight);
        win::WindowHandle owner = 0;
        if (!(c.owner == Rect{})) owner = win::CreateHeadlessWindow(c.owner);
        // Drops views left by earlier runs, so that views[0] below belongs to this case.
        win::TakeDialogViews();
        win::InstallScript({});
        win::RunModalDialog(&kWide, owner, &CentringProc);
        std::vector<win::DialogView> views = win::TakeDialogViews();
        ASSERT_FALSE(views.empty()) << c.name;
        EXPECT_EQ(views[0].windowRect, (Rect{c.x, c.y, c.x + 300, c.y + 163})) << c.name;
        if (owner) win::DestroyHeadlessWindow(owner);
    }
    // Puts back the screen size that the other expected positions are worked out for.
    win::SetHeadlessScreen(1024, 768);
}

TEST(CentreOnOwner, AnOwnerTheBackendDoesNotKnowIsTheScreen) {
    script::ResetHeadless();
    win::WindowHandle gone = win::CreateHeadlessWindow({0, 0, 100, 100});
    win::DestroyHeadlessWindow(gone);
    // One handle that was valid once and one that was not obtained from the window system; both
    // must be treated like no owner.
    for (win::WindowHandle owner : {gone, win::WindowHandle{0x1234567}}) {
        win::TakeDialogViews();
        win::InstallScript({});
        win::RunModalDialog(&kWide, owner, &CentringProc);
        std::vector<win::DialogView> views = win::TakeDialogViews();
        ASSERT_FALSE(views.empty());
        // (1024 - 300) / 2 = 362 and (768 - 163) / 2 = 302, the same place as without an owner.
        EXPECT_EQ(views[0].windowRect, (Rect{362, 302, 662, 465}));
    }
}

}  // namespace
