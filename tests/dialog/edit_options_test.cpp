// EditOptions through the module's boundary: the built library loaded by the
// runtime, the headless window system driven by scripts through the window
// library's host calls, real dictionaries, and the runtime's fault injection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/dict.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/ref.h"
#include "runtime/testing/faults.h"
#include "runtime/testing/host_hooks.h"
#include "tests/platform/script_actions.h"
#include "tests/support/module_fixture.h"
#include "translator/platform/window_host.h"

namespace {

using win::Key;
using win::ScriptAction;
using zefrt::Dict;
using zefrt::Ref;
using Kind = ScriptAction::Kind;

// OK writes these two entries in this order, bits first; the tests on entry order and on a failing
// second Put depend on it.
constexpr char kBits[] = "PixelFormat_BitsPerPixel";
constexpr char kCompression[] = "PixelFormat_Compression";

using script::Click;
using script::Press;

class EditOptions : public LoadedModule {
  protected:
    void SetUp() override {
        LoadedModule::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(instance.Get(writer), 0u);
        script::ResetHeadless();
    }

    // The writer is released before its instance, and both before the counts are read, since
    // anything still held here would be counted as a leak. The dictionaries local to a test body
    // are already gone by now. Clearing the script keeps unused actions from the next test.
    void TearDown() override {
        win::ClearScript();
        writer.reset();
        instance.Reset();
        // Everything the module obtained from the host was given back.
        EXPECT_EQ(host.monitor().liveObjects(), 0) << host.monitor().Report();
        EXPECT_EQ(host.monitor().references(), 0) << host.monitor().Report();
        EXPECT_EQ(host.monitor().liveAllocations(), 0);
        EXPECT_EQ(host.outstandingResourceTokens(), 0);
        EXPECT_EQ(module.liveInstances(), 0);
    }

    // The writer's depth as GetOptions reports it: bits and compression.
    std::pair<int32_t, int32_t> Current() {
        // Reading through GetOptions checks what the writer itself holds, independently of the
        // dictionary EditOptions filled. An entry that cannot be read becomes -1, which no
        // expected pair contains.
        Ref<IZefDict> options;
        EXPECT_EQ(writer->GetOptions(options.put()), 0u);
        auto* dict = static_cast<Dict*>(options.get());
        return {dict->Int32(kBits).value_or(-1), dict->Int32(kCompression).value_or(-1)};
    }

    // An assertion failing in this helper leaves only the helper; the test is marked as failed but
    // goes on.
    void SetDepth(int32_t bits, int32_t compression) {
        Ref<Dict> options = host.NewDict();
        options->SetInt32(kBits, bits);
        options->SetInt32(kCompression, compression);
        ASSERT_EQ(writer->SetOptions(options.get()), 0u);
    }

    // EditOptions with a dictionary it creates; the dictionary is the caller's after.
    ZefResult Edit(std::vector<ScriptAction> script, Ref<IZefDict>& options, uintptr_t owner = 0) {
        // The script has to be in place before the call, because EditOptions returns only when the
        // dialog is over. The views are taken straight afterwards, so they belong to this call
        // alone and are empty when no dialog opened.
        win::InstallScript(std::move(script));
        ZefResult r = writer->EditOptions(owner, options.put());
        views = win::TakeDialogViews();
        return r;
    }

    static const Dict* AsDict(const Ref<IZefDict>& options) {
        // The downcast holds because the dictionaries here are made by the runtime's own host,
        // whose class is Dict.
        return static_cast<const Dict*>(options.get());
    }

    Ref<IZefWriter> writer;
    // What the last call to Edit recorded; each call replaces it. Tests check that it is not empty
    // before they use views[0].
    std::vector<win::DialogView> views;
};

TEST_F(EditOptions, OkWritesBothEntriesIntoANewDictionary) {
    Ref<IZefDict> options;
    EXPECT_EQ(Edit({Click(1002), Click(1)}, options), 0u);
    ASSERT_TRUE(options);
    const Dict* dict = AsDict(options);
    ASSERT_EQ(dict->entries().size(), 2u);
    EXPECT_EQ(dict->entries()[0].key, kBits);
    EXPECT_EQ(dict->entries()[0].type, kDictInt32);
    EXPECT_EQ(dict->Int32(kBits), 16);
    EXPECT_EQ(dict->entries()[1].key, kCompression);
    EXPECT_EQ(dict->Int32(kCompression), 0);
    EXPECT_EQ(Current(), std::make_pair(16, 0));
    // The dialog was loaded from this module's own resources.
    EXPECT_NE(LastResourceModule(host), nullptr);
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views[0].caption, "BMP Options");
    EXPECT_EQ(views[0].windowRect.Width(), 230);
    EXPECT_EQ(views[0].windowRect.Height(), 141);
}

TEST_F(EditOptions, EveryChoiceByClick) {
    struct Case {
        int32_t button;
        int32_t bits;
        int32_t compression;
    };
    const Case cases[] = {
        {1000, 8, 0}, {1001, 8, 1}, {1002, 16, 0}, {1003, 24, 0}, {1004, 32, 0},
    };
    // The writer keeps its depth between rows, so each dialog opens at the choice of the row
    // before. The explicit click makes the result independent of that.
    for (const Case& c : cases) {
        Ref<IZefDict> options;
        EXPECT_EQ(Edit({Click(c.button), Click(1)}, options), 0u) << c.button;
        EXPECT_EQ(AsDict(options)->Int32(kBits), c.bits) << c.button;
        EXPECT_EQ(AsDict(options)->Int32(kCompression), c.compression) << c.button;
        EXPECT_EQ(Current(), std::make_pair(c.bits, c.compression)) << c.button;
    }
}

TEST_F(EditOptions, OpensAtTheInstanceDepth) {
    SetDepth(32, 0);
    Ref<IZefDict> options;
    EXPECT_EQ(Edit({Click(1)}, options), 0u);
    ASSERT_FALSE(views.empty());
    // Depth 32 belongs to button 1004. Button 1003, 24-bit, is what a new writer opens with, so it
    // must be off for the depth set above to have been used.
    EXPECT_TRUE(views[0].Find(1004)->checked);
    EXPECT_FALSE(views[0].Find(1003)->checked);
    EXPECT_EQ(AsDict(options)->Int32(kBits), 32);
    EXPECT_EQ(AsDict(options)->Int32(kCompression), 0);
}

TEST_F(EditOptions, CancelLeavesTheDepthAndTheNewDictionaryEmpty) {
    // 8 with compression 1 is none of the choices clicked below, so a cancelled change that still
    // got through would show in Current.
    SetDepth(8, 1);
    struct Case {
        const char* name;
        std::vector<ScriptAction> script;
    };
    const Case cases[] = {
        {"Cancel after a change", {Click(1004), Click(2)}},
        {"Escape", {Click(1000), Press(Key::kEscape)}},
        {"the close box", {script::kClose}},
        {"a script that runs out", {Click(1002)}},
    };
    for (const Case& c : cases) {
        Ref<IZefDict> options;
        EXPECT_EQ(Edit(c.script, options), kErrCancelled) << c.name;
        // The dictionary is created even when the user cancels; the caller gets an empty one and
        // not a null pointer.
        ASSERT_TRUE(options) << c.name;
        EXPECT_TRUE(AsDict(options)->entries().empty()) << c.name;
        EXPECT_EQ(Current(), std::make_pair(8, 1)) << c.name;
    }
}

TEST_F(EditOptions, ADialogThatCannotBeShownIsCancelled) {
    struct Case {
        const char* name;
        win::Backend backend;
        bool script;
        int32_t screenWidth;
    };
    // In turn: no script to answer the dialog, a screen of zero width, and the real window system
    // with DISPLAY unset.
    const Case cases[] = {
        {"headless without a script", win::Backend::kHeadless, false, 1024},
        {"headless without a screen", win::Backend::kHeadless, true, 0},
        {"no display", win::Backend::kScreen, true, 1024},
    };
    unsetenv("DISPLAY");
    SetDepth(16, 0);
    for (const Case& c : cases) {
        // Backend, screen size and script are all set again for each row, so none inherits the
        // settings of the one before.
        win::SetBackend(c.backend);
        win::SetHeadlessScreen(c.screenWidth, 768);
        win::ClearScript();
        // This script would accept 8-bit. A cancelled result with the depth still at 16 therefore
        // shows that it was not acted on.
        if (c.script) win::InstallScript({Click(1000), Click(1)});
        Ref<IZefDict> options;
        EXPECT_EQ(writer->EditOptions(0, options.put()), kErrCancelled) << c.name;
        ASSERT_TRUE(options) << c.name;
        EXPECT_TRUE(AsDict(options)->entries().empty()) << c.name;
        EXPECT_EQ(Current(), std::make_pair(16, 0)) << c.name;
        EXPECT_TRUE(win::TakeDialogViews().empty()) << c.name;
        // The resources were asked for and given back all the same.
        EXPECT_EQ(host.outstandingResourceTokens(), 0) << c.name;
    }
}

TEST_F(EditOptions, NullDictionaryPointerAsksNothingOfTheHost) {
    win::InstallScript({Click(1)});
    // The counts start from zero here, so that calls made while the fixture was set up do not hide
    // or fake one made by EditOptions.
    host.monitor().ResetCalls();
    EXPECT_EQ(writer->EditOptions(0, nullptr), kErrInvalid);
    EXPECT_EQ(host.monitor().Calls("IZefHost::CreateInstance"), 0u);
    EXPECT_EQ(host.monitor().Calls("IZefHost::BeginResources"), 0u);
    EXPECT_TRUE(win::TakeDialogViews().empty());
}

TEST_F(EditOptions, ADictionaryPassedInIsUsedAsItIs) {
    Ref<Dict> given = host.NewDict();
    // Its entries are not read: the dialog opens at the instance's depth.
    given->SetInt32(kBits, 8);
    given->SetInt32(kCompression, 0);
    given->SetString("Other", "kept");
    // The slot is a plain pointer passed in already filled, while the reference in given keeps the
    // dictionary alive. EditOptions must leave the slot pointing at the same object and write into
    // that.
    IZefDict* slot = given.get();
    win::InstallScript({Click(1)});
    EXPECT_EQ(writer->EditOptions(0, &slot), 0u);
    EXPECT_EQ(slot, given.get());
    views = win::TakeDialogViews();
    ASSERT_FALSE(views.empty());
    // The dictionary says 8, yet 24-bit is checked, the depth of the writer. OK then overwrites
    // the 8 with 24.
    EXPECT_TRUE(views[0].Find(1003)->checked);
    EXPECT_EQ(given->Int32(kBits), 24);
    EXPECT_EQ(given->Int32(kCompression), 0);
    EXPECT_EQ(given->String("Other"), "kept");

    // Cancel does not touch it.
    win::InstallScript({Click(1000), Click(2)});
    EXPECT_EQ(writer->EditOptions(0, &slot), kErrCancelled);
    EXPECT_EQ(given->Int32(kBits), 24);
    // Three entries, the two of the format and "Other": writing a key that already exists replaces
    // its value and adds no second entry.
    EXPECT_EQ(given->entries().size(), 3u);
}

TEST_F(EditOptions, HostFailuresAreReturnedAsTheyCame) {
    struct Case {
        const char* name;
        const char* operation;
        uint64_t nth;
        size_t entriesAfter;  // in the dictionary made by EditOptions
        bool dialogRan;
    };
    const ZefResult code = 0x80041234;
    const Case cases[] = {
        {"CreateInstance", "IZefHost::CreateInstance", 1, 0, false},
        {"NewDict", "IZefDictFactory::NewDict", 1, 0, false},
        {"the bits Put", "IZefDict::Put", 1, 0, true},
        {"the compression Put", "IZefDict::Put", 2, 1, true},
    };
    for (const Case& c : cases) {
        ClearFaults(host.monitor());
        host.monitor().ResetCalls();
        FailNth(host.monitor(), c.operation, c.nth, code);
        Ref<IZefDict> options;
        EXPECT_EQ(Edit({Click(1001), Click(1)}, options), code) << c.name;
        ClearFaults(host.monitor());
        EXPECT_EQ(!views.empty(), c.dialogRan) << c.name;
        EXPECT_EQ(host.monitor().Calls("IZefHost::BeginResources"), c.dialogRan ? 1u : 0u)
            << c.name;
        if (options) {
            EXPECT_EQ(AsDict(options)->entries().size(), c.entriesAfter) << c.name;
            if (c.entriesAfter == 1) {
                EXPECT_EQ(AsDict(options)->Int32(kBits), 8) << c.name;
            }
        } else {
            EXPECT_EQ(c.entriesAfter, 0u) << c.name;
        }
    }
    ClearFaults(host.monitor());
}

TEST_F(EditOptions, ResourcesWithoutAModuleHandle) {
    // A host whose BeginResources gives no module: the template cannot be found.
    FailNth(host.monitor(), "IZefHost::BeginResources", 1, kErrInvalid);
    Ref<IZefDict> options;
    EXPECT_EQ(Edit({Click(1000), Click(1)}, options), kErrCancelled);
    ClearFaults(host.monitor());
    EXPECT_TRUE(views.empty());
    EXPECT_TRUE(AsDict(options)->entries().empty());
    EXPECT_EQ(Current(), std::make_pair(24, 0));
}

TEST_F(EditOptions, KeyboardOnlyRunsEndingWithEnter) {
    struct Case {
        const char* name;
        std::vector<ScriptAction> keys;
        int32_t bits;
        int32_t compression;
    };
    const Key tab = Key::kTab;
    // Focus starts on OK; Tab twice or Shift+Tab once reaches the choices, and Enter there still
    // accepts. Up or Left moves back and Down or Right would be the other way, so from 24 three
    // times Up passes 16 and 8rle to 8. Down twice passes 32 and wraps round to 8.
    const Case cases[] = {
        {"Enter alone keeps 24-bit", {Press(Key::kEnter)}, 24, 0},
        {"Tab, Tab, Down, Enter",
         {Press(tab), Press(tab), Press(Key::kDown), Press(Key::kEnter)},
         32,
         0},
        {"Shift+Tab, Up, Enter", {Press(tab, true), Press(Key::kUp), Press(Key::kEnter)}, 16, 0},
        {"Shift+Tab, Up three times, Enter",
         {Press(tab, true), Press(Key::kUp), Press(Key::kUp), Press(Key::kUp), Press(Key::kEnter)},
         8,
         0},
        {"Shift+Tab, Down twice wraps, Enter",
         {Press(tab, true), Press(Key::kDown), Press(Key::kDown), Press(Key::kEnter)},
         8,
         0},
        {"Shift+Tab, Left twice, Enter",
         {Press(tab, true), Press(Key::kLeft), Press(Key::kLeft), Press(Key::kEnter)},
         8,
         1},
    };
    for (const Case& c : cases) {
        // Every row ends with OK and changes the writer, so the start at 24-bit has to be restored
        // for the key counts to hold.
        SetDepth(24, 0);
        Ref<IZefDict> options;
        EXPECT_EQ(Edit(c.keys, options), 0u) << c.name;
        EXPECT_EQ(AsDict(options)->Int32(kBits), c.bits) << c.name;
        EXPECT_EQ(AsDict(options)->Int32(kCompression), c.compression) << c.name;
        EXPECT_EQ(Current(), std::make_pair(c.bits, c.compression)) << c.name;
    }
}

TEST_F(EditOptions, CentredOnAHeadlessOwner) {
    win::WindowHandle owner = win::CreateHeadlessWindow({0, 0, 400, 300});
    Ref<IZefDict> options;
    // Cancel is enough here, as only the dialog's position is of interest.
    EXPECT_EQ(Edit({Click(2)}, options, owner), kErrCancelled);
    win::DestroyHeadlessWindow(owner);
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views[0].owner, owner);
    // For an owner of 400 by 300 at the origin, left is (400 - 230) / 2 = 85 and top is (300 -
    // 141) / 2 = 79.5, cut to 79. Adding the dialog's size gives 315 and 220.
    EXPECT_EQ(views[0].windowRect, (win::Rect{85, 79, 315, 220}));
}

}  // namespace
