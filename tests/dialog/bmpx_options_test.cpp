// bmpx options with the headless window system: a script file stands in for
// the user, and the command's output, messages and exit status are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/run_process.h"
#include "tests/support/temp_folder.h"

namespace {

// BMP_BUILD_DIR must be a string literal, because it is joined to "/bmpx" at compile time; the
// tests then run the program from the build folder, whatever the PATH holds.
const std::string kBmpx = BMP_BUILD_DIR "/bmpx";

// Joins its pieces (g++ 12 warns wrongly on chains of string + literal).
template <class... Pieces>
std::string Cat(const Pieces&... pieces) {
    // The fold appends the pieces from left to right. Numbers have to go through std::to_string
    // first, since append takes no plain int as text; with no pieces at all the result is the
    // empty string.
    std::string text;
    (text.append(pieces), ...);
    return text;
}

// Entries(8, 1) gives "PixelFormat_BitsPerPixel=8\nPixelFormat_Compression=1\n". The tests compare
// the whole output with it, so the order of the two lines and the last newline count too.
std::string Entries(int bits, int compression) {
    return Cat("PixelFormat_BitsPerPixel=", std::to_string(bits),
               "\nPixelFormat_Compression=", std::to_string(compression), "\n");
}

// A test writes a script into its own temporary folder, runs bmpx as a separate process and
// compares exit status, output and messages exactly. Nothing is shared with the program except the
// command line, the environment and that script file.
class BmpxOptions : public ::testing::Test {
  protected:
    void SetUp() override { folder = std::filesystem::path(temp.path()); }

    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file, so the program started next reads the whole text. A second call with the same name
    // replaces the file.
    std::string Script(const std::string& name, const std::string& text) {
        std::string path = (folder / name).string();
        std::ofstream(path) << text;
        return path;
    }

    temp_folder::TempFolder temp;
    std::filesystem::path folder;
};

TEST_F(BmpxOptions, ScriptedChoices) {
    struct Case {
        const char* name;
        std::vector<std::string> depth;
        const char* script;
        int status;
        std::string out;
        std::string err;
    };
    // The choices run 8, 8rle, 16, 24, 32 from top to bottom, with button ids 1000 to 1004. From
    // the default 24, Down gives 32; from 16, Up gives 8rle, printed as 8 and 1. Ids 1 and 2 are
    // OK and Cancel. Ending without OK gives status 1 and no output, even after a choice was
    // clicked.
    const Case cases[] = {
        {"click and Enter", {}, "click 1002\nkey enter\n", 0, Entries(16, 0), ""},
        {"OK keeps 8rle", {"--depth", "8rle"}, "click 1\n", 0, Entries(8, 1), ""},
        {"OK keeps 32", {"--depth", "32"}, "key enter\n", 0, Entries(32, 0), ""},
        {"OK keeps 8", {"--depth=8"}, "key space\n", 0, Entries(8, 0), ""},
        {"keyboard only",
         {},
         "# from 24-bit\nkey tab\nkey tab\nkey down\nkey enter\n",
         0,
         Entries(32, 0),
         ""},
        {"shift+tab and up",
         {"--depth", "16"},
         "key shift+tab\nkey up\nkey enter\n",
         0,
         Entries(8, 1),
         ""},
        {"Escape", {}, "click 1000\nkey escape\n", 1, "", "bmpx: cancelled\n"},
        {"Cancel", {}, "click 2\n", 1, "", "bmpx: cancelled\n"},
        {"the close box", {}, "close\n", 1, "", "bmpx: cancelled\n"},
        {"a script that runs out", {}, "click 1004\n", 1, "", "bmpx: cancelled\n"},
        {"an empty script", {}, "", 1, "", "bmpx: cancelled\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kBmpx, "options"};
        argv.insert(argv.end(), c.depth.begin(), c.depth.end());
        argv.push_back("--script");
        // The counter gives each case a script file of its own: s1, s2 and so on.
        argv.push_back(Script(Cat("s", std::to_string(++n)), c.script));
        // The first list sets variables for the child and the second removes them. With DISPLAY
        // gone, a scripted run has to manage without a screen and cannot open a window on the
        // desktop of whoever runs the tests.
        ProcessResult r = RunProcess(argv, {{}, {"DISPLAY"}});
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// Status 1 is for a command that was well formed but could not be carried out, such as a bad or
// missing script. Status 2 is for a wrong command line, and only then does the hint to try --help
// follow.
TEST_F(BmpxOptions, MistakesInOneSentence) {
    std::string bad = Script("bad", "click 1002\nwave\n");
    std::string missing = (folder / "missing").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // The owner rows cover a word, a sign in front of digits and a hex prefix with no digits after
    // it; all are refused before any dialog is tried.
    const Case cases[] = {
        {{"--script", bad},
         1,
         Cat("bmpx: the script ", bad,
             " is not valid: line 2: expected click ID, click-at X Y, key NAME, check ID on|off, "
             "close or inspect.\n")},
        {{"--script", missing}, 1, Cat("bmpx: cannot read the script ", missing, ".\n")},
        {{"--depth", "7"},
         2,
         "bmpx: the depth '7' is not one of 8, 8rle, 16, 24, 32.\nTry 'bmpx --help'.\n"},
        {{"--depth"}, 2, "bmpx: the option --depth needs a value.\nTry 'bmpx --help'.\n"},
        {{"extra"},
         2,
         "bmpx: options takes no arguments besides its options.\nTry 'bmpx --help'.\n"},
        {{"--owner", "window"},
         2,
         "bmpx: the owner 'window' is not a window id.\nTry 'bmpx --help'.\n"},
        {{"--owner", "-5"}, 2, "bmpx: the owner '-5' is not a window id.\nTry 'bmpx --help'.\n"},
        {{"--owner", "0x"}, 2, "bmpx: the owner '0x' is not a window id.\nTry 'bmpx --help'.\n"},
        {{"--owner", "+5"}, 2, "bmpx: the owner '+5' is not a window id.\nTry 'bmpx --help'.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kBmpx, "options"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult r = RunProcess(argv, {{}, {"DISPLAY"}});
        // Several rows share the label "--owner"; the expected message below tells them apart when
        // one fails.
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

TEST_F(BmpxOptions, NoDisplayIsSaidBeforeTheModuleIsAsked) {
    // All three runs expect this one sentence. None passes --script, so they ask for a real window
    // instead of the headless one.
    const std::string sentence =
        "bmpx: no display is reachable to show the options dialog on (is DISPLAY set?).\n";
    // A module that cannot be loaded is never reached: the display is checked first.
    for (std::vector<std::string> argv :
         {std::vector<std::string>{kBmpx, "options"},
          std::vector<std::string>{kBmpx, "--module", "/nonexistent/libnone.so", "options"}}) {
        ProcessResult r = RunProcess(argv, {{}, {"DISPLAY"}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, sentence);
    }
    // A display that names no server is no display either.
    ProcessResult r = RunProcess({kBmpx, "options"}, {{{"DISPLAY", ":4077"}}, {}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, sentence);
}

}  // namespace
