// The dialog manager through the window library's own calls, driven by
// headless scripts: what clicks and keys do to the focus and the checks,
// which commands reach the procedure, and how a dialog ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/script_actions.h"
#include "translator/platform/window_host.h"

namespace {

using win::ControlKind;
using win::Key;
using win::ScriptAction;
using Kind = ScriptAction::Kind;

// Two push buttons, a group of three automatic radio buttons and a label, in
// the shape of a small options dialog.
constexpr win::DialogItemTemplate kItems[] = {
    {ControlKind::kPushButton, win::kIdOk, "OK", 10, 40, 40, 14,
     win::kStyleDefaultButton | win::kStyleTabStop | win::kStyleGroup},
    {ControlKind::kPushButton, win::kIdCancel, "Cancel", 60, 40, 40, 14, win::kStyleTabStop},
    {ControlKind::kRadioButton, 100, "One", 40, 4, 60, 10,
     win::kStyleAutomatic | win::kStyleGroup | win::kStyleTabStop},
    {ControlKind::kRadioButton, 101, "Two", 40, 14, 60, 10, win::kStyleAutomatic},
    {ControlKind::kRadioButton, 102, "Three", 40, 24, 60, 10, win::kStyleAutomatic},
    {ControlKind::kStaticText, win::kIdNone, "Pick:", 4, 4, 30, 8, win::kStyleGroup},
};
// The last field is the number of entries in kItems, written by hand, so adding or removing an
// item means changing both. Positions and sizes are in dialog units, not pixels: the 110 by 60
// here is shown as 165 by 98 pixels.
constexpr win::DialogTemplate kDialog = {
    win::kStylePopup | win::kStyleCaption, 0, 0, 110, 60, "Test Dialog", "Sans", 8, kItems, 6};

// What the procedure saw, and what it does on initialisation.
struct Recorder {
    // Each message with its wParam in order of arrival, whether or not RecordingProc goes on to
    // handle it.
    std::vector<std::pair<uint32_t, uintptr_t>> messages;
    // Control ids taken from the command messages, in order. An entry is added even when the
    // procedure then leaves the command unhandled.
    std::vector<int32_t> commands;
    // Returned from kMsgInitDialog. True lets the dialog manager set the first focus; false leaves
    // the dialog with no focus at all.
    bool initResult = true;
    // Radio button checked at initialisation. kIdNone skips that step and leaves the group without
    // a check.
    int32_t initialCheck = 101;
    // When false, OK and Cancel are recorded but do not call EndDialog, so the dialog has to end
    // by other means.
    bool endOnButtons = true;
    // Optional extra step during initialisation, run after the initial check is set; an empty
    // function is skipped.
    std::function<void(win::WindowHandle)> onInit;
};
// RecordingProc is handed over as a plain function pointer, so it reaches the running test's state
// through this global. It is null outside SetUp and TearDown, and the procedure dereferences it
// unchecked, so no dialog may run with it beyond that span.
Recorder* recorder = nullptr;

// Records first and acts second, so the tests see every message, including the ones answered with
// false. Only initialisation and, if endOnButtons is set, OK and Cancel get an answer of their
// own.
bool RecordingProc(win::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    recorder->messages.emplace_back(message, wParam);
    if (message == win::kMsgInitDialog) {
        // Setting the check this way sends no command: a run with an empty script records just the
        // final Cancel.
        if (recorder->initialCheck != win::kIdNone)
            win::CheckRadioButton(dialog, 100, 102, recorder->initialCheck);
        if (recorder->onInit) recorder->onInit(dialog);
        return recorder->initResult;
    }
    if (message == win::kMsgCommand) {
        // The control id sits in the low 16 bits of wParam; masking before the cast drops whatever
        // the upper bits carry.
        int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
        recorder->commands.push_back(id);
        if (recorder->endOnButtons && (id == win::kIdOk || id == win::kIdCancel)) {
            // OK gives the result 10 and Cancel 20, which sets both apart from the -1 of a dialog
            // that was not shown or that ended without EndDialog.
            win::EndDialog(dialog, id == win::kIdOk ? 10 : 20);
            return true;
        }
    }
    return false;
}

// Gives each test its own Recorder, published through the global pointer for as long as the test
// runs. Tests on kDialog go through Run; those that need another template, or no script, call the
// window library directly.
class DialogManager : public ::testing::Test {
  protected:
    void SetUp() override {
        recorder = &rec;
        // Needed before every test, because some of them change the screen size or the backend and
        // do not put it back themselves.
        script::ResetHeadless();
    }
    void TearDown() override {
        // A test whose dialog was refused may leave its script unused; clearing it keeps it from
        // driving a later dialog.
        win::ClearScript();
        recorder = nullptr;
    }

    // Plays the script against kDialog and returns the dialog's result. The script must be
    // installed before the modal call, since without one the dialog is refused with -1, and the
    // views are collected after it, when the closing one exists too.
    intptr_t Run(std::vector<ScriptAction> script) {
        win::InstallScript(std::move(script));
        intptr_t result = win::RunModalDialog(&kDialog, 0, &RecordingProc);
        // Replaces the views of the previous run, so a test that loops over cases can count from
        // zero each time.
        views = win::TakeDialogViews();
        return result;
    }

    Recorder rec;
    // One view when the dialog is first shown, one for each kInspect reached, and one at the end.
    // With a single kInspect that makes three, and views[1] is the inspected state.
    std::vector<win::DialogView> views;
};

using script::Click;
using script::ClickAt;
using script::kInspect;
using script::Press;
using script::SetCheck;

// Returns the first checked radio button in template order, or kIdNone. A second checked button
// goes unnoticed, so tests that expect two look them up with Find.
int32_t CheckedRadio(const win::DialogView& view) {
    for (const win::ControlView& c : view.controls)
        if (c.kind == ControlKind::kRadioButton && c.checked) return c.id;
    return win::kIdNone;
}

TEST(DialogUnits, FixedBaseUnitsRoundToNearest) {
    struct Case {
        int32_t units;
        int32_t x;
        int32_t y;
    };
    // The values fit 6/4 pixels per unit across and 13/8 down, with halves rounded away from zero.
    // For 3 units that is 4.5, so 5, and 4.875, so 5; for -1 it is -1.5 and -1.625, both -2; for
    // 140 down it is 227.5, so 228.
    const Case cases[] = {
        {0, 0, 0},    {1, 2, 2},    {2, 3, 3},      {3, 5, 5},
        {4, 6, 7},    {8, 12, 13},  {87, 131, 141}, {153, 230, 249},
        {-1, -2, -2}, {-3, -5, -5}, {89, 134, 145}, {140, 210, 228},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::DialogUnitsToPixelsX(c.units), c.x) << c.units;
        EXPECT_EQ(win::DialogUnitsToPixelsY(c.units), c.y) << c.units;
    }
}

TEST_F(DialogManager, WithoutAScriptTheDialogCannotBeShown) {
    EXPECT_FALSE(win::CanShowDialogs());
    // Called directly because Run would install a script. The refusal comes before any message is
    // sent and before any view is taken.
    EXPECT_EQ(win::RunModalDialog(&kDialog, 0, &RecordingProc), -1);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_TRUE(win::TakeDialogViews().empty());
}

TEST_F(DialogManager, WithoutAScreenTheDialogCannotBeShown) {
    // A script is installed here, so the missing screen area alone is the reason for the refusal.
    win::SetHeadlessScreen(0, 0);
    win::InstallScript({Press(Key::kEnter)});
    EXPECT_FALSE(win::CanShowDialogs());
    EXPECT_EQ(win::RunModalDialog(&kDialog, 0, &RecordingProc), -1);
    EXPECT_TRUE(rec.messages.empty());
}

TEST_F(DialogManager, NoDisplayOnTheScreenBackend) {
    unsetenv("DISPLAY");
    win::SetBackend(win::Backend::kScreen);
    EXPECT_FALSE(win::CanShowDialogs());
    EXPECT_EQ(win::RunModalDialog(&kDialog, 0, &RecordingProc), -1);
    EXPECT_TRUE(rec.messages.empty());
}

TEST_F(DialogManager, NullTemplateOrProcedure) {
    // An empty script still counts as a script, as Run({}) shows the dialog, so the null template
    // below is not refused for want of one.
    win::InstallScript({});
    EXPECT_EQ(win::RunModalDialog(nullptr, 0, &RecordingProc), -1);
    EXPECT_EQ(win::RunModalDialog(&kDialog, 0, nullptr), -1);
}

TEST_F(DialogManager, AScriptThatRunsOutIsCancel) {
    EXPECT_EQ(Run({}), 20);
    EXPECT_EQ(rec.commands, std::vector<int32_t>{win::kIdCancel});
    // The procedure is told of the end.
    ASSERT_FALSE(rec.messages.empty());
    EXPECT_EQ(rec.messages.back().first, win::kMsgDestroy);
}

TEST_F(DialogManager, AProcedureThatIgnoresCancelStillEnds) {
    rec.endOnButtons = false;
    // Enter reaches OK and the click reaches 101, which is announced although it was checked
    // already. Once the script has run out, Cancel is sent and ignored as well, and the manager
    // then ends the dialog itself with -1.
    EXPECT_EQ(Run({Press(Key::kEnter), Click(101)}), -1);
    EXPECT_EQ(rec.commands, (std::vector<int32_t>{win::kIdOk, 101, win::kIdCancel}));
}

TEST_F(DialogManager, EndedDuringInitialisation) {
    // Ending from within kMsgInitDialog keeps the given result, and the scripted click on OK never
    // becomes a command.
    rec.onInit = [](win::WindowHandle dialog) { win::EndDialog(dialog, 7); };
    EXPECT_EQ(Run({Click(win::kIdOk)}), 7);
    EXPECT_TRUE(rec.commands.empty());
}

TEST_F(DialogManager, InitialisationMessageAndFocus) {
    EXPECT_EQ(Run({}), 20);
    ASSERT_FALSE(rec.messages.empty());
    EXPECT_EQ(rec.messages.front().first, win::kMsgInitDialog);
    ASSERT_EQ(views.size(), 2u);  // once shown, once ended
    // The procedure answered true, so the focus went to OK, the first tab stop in the template.
    EXPECT_EQ(views[0].focusId, win::kIdOk);
    EXPECT_FALSE(views[0].ended);
    EXPECT_TRUE(views[1].ended);
    EXPECT_EQ(views[1].result, 20);
}

TEST_F(DialogManager, InitialisationThatDeclinesTheFocus) {
    rec.initResult = false;
    Run({kInspect, Press(Key::kTab), kInspect});
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(views[1].focusId, win::kIdNone);
    EXPECT_EQ(views[2].focusId, win::kIdOk);  // Tab from nowhere starts the cycle
}

TEST_F(DialogManager, ViewShowsTheTemplateInPixels) {
    Run({});
    ASSERT_FALSE(views.empty());
    const win::DialogView& v = views[0];
    EXPECT_EQ(v.caption, "Test Dialog");
    EXPECT_EQ(v.fontName, "Sans");
    EXPECT_EQ(v.pointSize, 8);
    // 60 units down are 97.5 pixels, rounded to 98.
    EXPECT_EQ(v.windowRect, (win::Rect{0, 0, 165, 98}));
    ASSERT_EQ(v.controls.size(), 6u);
    EXPECT_EQ(v.controls[0].text, "OK");
    // Left 10 units is 15 and top 40 is 65; the width of 40 adds 60, and the height of 14 is
    // 22.75, so 23, giving 75 and 88.
    EXPECT_EQ(v.controls[0].rect, (win::Rect{15, 65, 75, 88}));
    EXPECT_EQ(v.controls[3].rect, (win::Rect{60, 23, 150, 39}));
    EXPECT_EQ(v.controls[5].kind, ControlKind::kStaticText);
    EXPECT_TRUE(v.controls[0].markedDefault);
    EXPECT_FALSE(v.controls[1].markedDefault);
    EXPECT_EQ(CheckedRadio(v), 101);
}

// Keyboard runs: each presses keys from the dialog as first shown (OK
// focused, "Two" checked) and looks at the focus and the check after them.
struct KeyCase {
    const char* name;
    std::vector<ScriptAction> keys;
    int32_t focus;
    int32_t checked;
    // Commands expected from the keys alone; the loop adds the Cancel that follows when the script
    // runs out.
    std::vector<int32_t> commands;
    int32_t initialCheck = 101;
};

// Tab goes round OK, Cancel and the radio group, which counts as one stop and is entered at its
// checked button. Arrows move focus and check together inside the group and announce the new
// button. For "down wraps to the first", Shift+Tab lands on 101 without a command, then Down gives
// 102 and Down again 100.
TEST_F(DialogManager, Keyboard) {
    const KeyCase cases[] = {
        {"tab to Cancel", {Press(Key::kTab)}, win::kIdCancel, 101, {}},
        {"tab enters the group at its check", {Press(Key::kTab), Press(Key::kTab)}, 101, 101, {}},
        {"tab leaves the group to OK",
         {Press(Key::kTab), Press(Key::kTab), Press(Key::kTab)},
         win::kIdOk,
         101,
         {}},
        {"shift+tab from OK enters the group", {Press(Key::kTab, true)}, 101, 101, {}},
        {"shift+tab leaves the group backwards",
         {Press(Key::kTab, true), Press(Key::kTab, true)},
         win::kIdCancel,
         101,
         {}},
        {"tab into a group without a check stops at its tab stop",
         {Press(Key::kTab), Press(Key::kTab)},
         100,
         win::kIdNone,
         {},
         win::kIdNone},
        {"down moves the check", {Press(Key::kTab, true), Press(Key::kDown)}, 102, 102, {102}},
        {"right moves the check", {Press(Key::kTab, true), Press(Key::kRight)}, 102, 102, {102}},
        {"up moves the check", {Press(Key::kTab, true), Press(Key::kUp)}, 100, 100, {100}},
        {"left moves the check", {Press(Key::kTab, true), Press(Key::kLeft)}, 100, 100, {100}},
        {"down wraps to the first",
         {Press(Key::kTab, true), Press(Key::kDown), Press(Key::kDown)},
         100,
         100,
         {102, 100}},
        {"up wraps to the last",
         {Press(Key::kTab, true), Press(Key::kUp), Press(Key::kUp)},
         102,
         102,
         {100, 102}},
        {"arrows on a push button do nothing", {Press(Key::kDown)}, win::kIdOk, 101, {}},
        {"space on a radio button checks it",
         {Press(Key::kTab, true), SetCheck(101, false), Press(Key::kSpace)},
         101,
         101,
         {101}},
        {"click gives the focus and the check", {Click(102)}, 102, 102, {102}},
        {"click on the label does nothing", {Click(win::kIdNone)}, win::kIdOk, 101, {}},
        {"a check from outside is not announced",
         {SetCheck(101, false), SetCheck(102, true)},
         win::kIdOk,
         102,
         {}},
    };
    for (const KeyCase& c : cases) {
        Recorder fresh;
        fresh.initialCheck = c.initialCheck;
        // Assigned into rec rather than pointing recorder elsewhere, so the global pointer stays
        // good and nothing carries over from the case before.
        rec = fresh;
        std::vector<ScriptAction> script = c.keys;
        // The inspection has to come last: it captures focus and check after the keys but before
        // the exhausted script cancels the dialog.
        script.push_back(kInspect);
        Run(script);
        ASSERT_EQ(views.size(), 3u) << c.name;
        const win::DialogView& v = views[1];
        EXPECT_EQ(v.focusId, c.focus) << c.name;
        EXPECT_EQ(CheckedRadio(v), c.checked) << c.name;
        // The script then runs out: Cancel comes last.
        std::vector<int32_t> expected = c.commands;
        expected.push_back(win::kIdCancel);
        EXPECT_EQ(rec.commands, expected) << c.name;
    }
}

// How a dialog ends, by the last action of the script.
TEST_F(DialogManager, EndingActions) {
    struct Case {
        const char* name;
        std::vector<ScriptAction> script;
        intptr_t result;
        int32_t command;
    };
    // Enter presses the focused push button, and with the focus in the radio group it falls to the
    // default button, OK. Escape and the close box give Cancel wherever the focus is.
    const Case cases[] = {
        {"enter on OK", {Press(Key::kEnter)}, 10, win::kIdOk},
        {"space on OK", {Press(Key::kSpace)}, 10, win::kIdOk},
        {"enter on Cancel", {Press(Key::kTab), Press(Key::kEnter)}, 20, win::kIdCancel},
        {"space on Cancel", {Press(Key::kTab), Press(Key::kSpace)}, 20, win::kIdCancel},
        {"enter in the radio group is OK",
         {Press(Key::kTab, true), Press(Key::kEnter)},
         10,
         win::kIdOk},
        {"escape", {Press(Key::kEscape)}, 20, win::kIdCancel},
        {"escape with the focus on OK",
         {Press(Key::kTab, true), Press(Key::kEscape)},
         20,
         win::kIdCancel},
        {"the close box", {script::kClose}, 20, win::kIdCancel},
        {"click on OK", {Click(win::kIdOk)}, 10, win::kIdOk},
        {"click on Cancel", {Click(win::kIdCancel)}, 20, win::kIdCancel},
    };
    for (const Case& c : cases) {
        rec = Recorder{};
        EXPECT_EQ(Run(c.script), c.result) << c.name;
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(rec.commands.empty()) << c.name;
        EXPECT_EQ(rec.commands.back(), c.command) << c.name;
        // Nothing after the end reaches the procedure as a command.
        EXPECT_EQ(rec.commands.size(), 1u) << c.name;
    }
}

TEST_F(DialogManager, AChangeFromOutsideLeavesTheGroupAlone) {
    // Automatic radio buttons keep their group exclusive only for the user.
    Run({SetCheck(102, true), kInspect});
    ASSERT_EQ(views.size(), 3u);
    // 101 keeps its check from initialisation while 102 gains one, so both are set at once.
    EXPECT_TRUE(views[1].Find(101)->checked);
    EXPECT_TRUE(views[1].Find(102)->checked);
}

TEST_F(DialogManager, ActionsAfterTheEndAreIgnored) {
    EXPECT_EQ(Run({Click(win::kIdOk), Click(102), Press(Key::kEscape)}), 10);
    EXPECT_EQ(rec.commands, std::vector<int32_t>{win::kIdOk});
}

TEST_F(DialogManager, ClickAtHitsControlsByTheirPixels) {
    struct Case {
        int32_t x;
        int32_t y;
        int32_t checked;
        std::vector<int32_t> commands;
    };
    // "Three" spans x 60..150, y 39..55; the label is at 6..51, 7..20.
    const Case cases[] = {
        {60, 39, 102, {102}}, {149, 54, 102, {102}}, {150, 54, 101, {}},
        {60, 55, 101, {}},    {10, 10, 101, {}},     {-5, 300, 101, {}},
    };
    // Left and top edges belong to a control, right and bottom edges do not: (60,39) and (149,54)
    // hit "Three", while x 150 or y 55 misses. A miss leaves 101 checked and sends no command.
    for (const Case& c : cases) {
        rec = Recorder{};
        Run({ClickAt(c.x, c.y), kInspect});
        ASSERT_EQ(views.size(), 3u);
        EXPECT_EQ(CheckedRadio(views[1]), c.checked) << c.x << "," << c.y;
        std::vector<int32_t> expected = c.commands;
        expected.push_back(win::kIdCancel);
        EXPECT_EQ(rec.commands, expected) << c.x << "," << c.y;
    }
}

TEST_F(DialogManager, MarkedDefaultFollowsTheFocusedPushButton) {
    Run({Press(Key::kTab), kInspect, Press(Key::kTab), kInspect});
    ASSERT_EQ(views.size(), 4u);
    EXPECT_TRUE(views[1].Find(win::kIdCancel)->markedDefault);
    EXPECT_FALSE(views[1].Find(win::kIdOk)->markedDefault);
    // With the focus in the radio group, the template's default is marked again.
    EXPECT_TRUE(views[2].Find(win::kIdOk)->markedDefault);
    EXPECT_TRUE(views[2].Find(101)->focused);
}

TEST_F(DialogManager, RadioButtonsThatAreNotAutomaticStayAsTheProcedureLeavesThem) {
    // Static because the constexpr template below stores the array's address, which is a constant
    // only for static storage.
    static constexpr win::DialogItemTemplate items[] = {
        {ControlKind::kPushButton, win::kIdOk, "OK", 0, 0, 10, 10, win::kStyleTabStop},
        {ControlKind::kRadioButton, 100, "A", 0, 20, 10, 10, win::kStyleGroup},
        {ControlKind::kRadioButton, 101, "B", 0, 30, 10, 10, 0},
    };
    constexpr win::DialogTemplate manual = {0, 0, 0, 50, 50, "", "", 8, items, 3};
    rec.initialCheck = 100;
    // The click moves the focus to 101 and no more. The check stays on 100, as the procedure sets
    // it only during initialisation.
    win::InstallScript({Click(101), kInspect});
    win::RunModalDialog(&manual, 0, &RecordingProc);
    views = win::TakeDialogViews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_TRUE(views[1].Find(100)->checked);
    EXPECT_FALSE(views[1].Find(101)->checked);
    EXPECT_EQ(views[1].focusId, 101);
}

TEST_F(DialogManager, AGroupWithoutATabStopIsOutOfTabReach) {
    static constexpr win::DialogItemTemplate items[] = {
        {ControlKind::kPushButton, win::kIdOk, "OK", 0, 0, 10, 10,
         win::kStyleTabStop | win::kStyleGroup},
        {ControlKind::kPushButton, win::kIdCancel, "Cancel", 20, 0, 10, 10, win::kStyleTabStop},
        {ControlKind::kRadioButton, 100, "A", 0, 20, 10, 10,
         win::kStyleGroup | win::kStyleAutomatic},
        {ControlKind::kRadioButton, 101, "B", 0, 30, 10, 10, win::kStyleAutomatic},
    };
    constexpr win::DialogTemplate noStop = {0, 0, 0, 50, 50, "", "", 8, items, 4};
    rec.initialCheck = 100;
    // No radio button here has a tab stop, so Tab alternates between OK and Cancel. The click then
    // puts the focus on 101, the last item, and Tab from there wraps round to OK.
    win::InstallScript({Press(Key::kTab), kInspect, Press(Key::kTab), kInspect, Click(101),
                        Press(Key::kTab), kInspect});
    win::RunModalDialog(&noStop, 0, &RecordingProc);
    views = win::TakeDialogViews();
    ASSERT_EQ(views.size(), 5u);
    EXPECT_EQ(views[1].focusId, win::kIdCancel);
    EXPECT_EQ(views[2].focusId, win::kIdOk);
    // Reached by a click, the group lets Tab go on from its place.
    EXPECT_EQ(views[3].focusId, win::kIdOk);
}

TEST_F(DialogManager, EachDialogUsesUpItsScript) {
    EXPECT_EQ(Run({Click(win::kIdOk)}), 10);
    // Run would install a fresh script, so the second dialog is started directly and refused.
    EXPECT_EQ(win::RunModalDialog(&kDialog, 0, &RecordingProc), -1);
}

}  // namespace
