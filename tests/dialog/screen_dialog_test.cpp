// bmpx options on a real X display (a virtual server of the test's own): the
// window found by its title, its size, place and hints, the mouse and the
// keyboard through xdotool, the close request, owners, a lost connection,
// and a screenshot of the open dialog written as PNG into the build folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "tests/platform/xvfb_server.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string kBmpx = BMP_BUILD_DIR "/bmpx";
const std::string kTitle = "BMP Options";
constexpr auto kRunTime = std::chrono::seconds(20);

std::string Entries(int bits, int compression) {
    std::string text = "PixelFormat_BitsPerPixel=";
    text.append(std::to_string(bits)).append("\nPixelFormat_Compression=");
    text.append(std::to_string(compression)).append("\n");
    return text;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// The display, and under the leak checker its one known leak of fontconfig.
ChildEnvironment Environment(const XvfbServer& server) {
    ChildEnvironment env = server.Environment();
    env.set.emplace_back("LSAN_OPTIONS", "print_suppressions=0:suppressions=" BMP_SOURCE_DIR
                                         "/tests/dialog/fontconfig.supp");
    return env;
}

class ScreenDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new XvfbServer;
        if (!server->Start(&startError)) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override { ASSERT_NE(server, nullptr) << startError; }

    // Starts bmpx options on the server and waits for its window to be
    // shown and to hold the keyboard focus.
    Window Open(std::vector<std::string> args = {}) {
        std::vector<std::string> argv = {kBmpx, "options"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Launch(argv);
    }

    // The same for any bmpx command line that opens the dialog.
    Window Launch(const std::vector<std::string>& argv) {
        bmpx = std::make_unique<ChildProcess>(argv, Environment(*server));
        Window w = WaitForWindow(*server, kTitle);
        EXPECT_NE(w, 0u) << "no window titled " << kTitle;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (w && std::chrono::steady_clock::now() < deadline) {
            ProcessResult focus = Xdotool(*server, {"getwindowfocus"});
            if (focus.status == 0 && !focus.out.empty() && std::stoul(focus.out) == w) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        shown = w;
        return w;
    }

    // Waits for bmpx to end, then for the server to take its window down:
    // the server sees the client go a little after the process ends, and a
    // window left over would be found by the next Launch.
    ProcessResult Finish() {
        ProcessResult r = bmpx->Wait(kRunTime);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (shown && std::chrono::steady_clock::now() < deadline) {
            ProcessResult search =
                Xdotool(*server, {"search", "--onlyvisible", "--name", "^" + kTitle + "$"});
            std::istringstream ids(search.out);
            bool stillShown = false;
            for (std::string id; std::getline(ids, id);)
                stillShown = stillShown || (!id.empty() && std::stoul(id) == shown);
            if (!stillShown) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        shown = 0;
        return r;
    }

    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "20"};
        args.insert(args.end(), keys.begin(), keys.end());
        EXPECT_EQ(Xdotool(*server, args).status, 0);
    }

    static XvfbServer* server;
    static std::string startError;
    std::unique_ptr<ChildProcess> bmpx;
    Window shown = 0;  // the dialog's window of the current run
};

XvfbServer* ScreenDialog::server = nullptr;
std::string ScreenDialog::startError;

TEST_F(ScreenDialog, OpensCentredWithItsTitleAndHints) {
    Window w = Open();
    ASSERT_NE(w, 0u);
    WindowFacts facts = ReadWindow(*server, w);
    ASSERT_TRUE(facts.exists);
    EXPECT_EQ(facts.name, kTitle);
    EXPECT_EQ(facts.netName, kTitle);
    // 153 x 87 units; centred on the 1024 x 768 screen without an owner.
    EXPECT_EQ(facts.width, 230);
    EXPECT_EQ(facts.height, 141);
    EXPECT_EQ(facts.x, 397);
    EXPECT_EQ(facts.y, 313);
    EXPECT_TRUE(facts.hintFlags & PMinSize);
    EXPECT_TRUE(facts.hintFlags & PMaxSize);
    EXPECT_EQ(facts.hints.min_width, 230);
    EXPECT_EQ(facts.hints.max_width, 230);
    EXPECT_EQ(facts.hints.min_height, 141);
    EXPECT_EQ(facts.hints.max_height, 141);
    EXPECT_TRUE(Has(facts.windowTypes, "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_TRUE(Has(facts.states, "_NET_WM_STATE_MODAL"));
    EXPECT_TRUE(Has(facts.protocols, "WM_DELETE_WINDOW"));
    EXPECT_EQ(facts.transientFor, 0u);
    Keys({"Escape"});
    ProcessResult r = Finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bmpx: cancelled\n");
}

TEST_F(ScreenDialog, ScreenshotShowsTheChecksAndTheButtons) {
    Window w = Open({"--depth", "16"});
    ASSERT_NE(w, 0u);
    Screenshot shot = TakeScreenshot(*server, w);
    Keys({"Escape"});
    EXPECT_EQ(Finish().status, 1);
    ASSERT_EQ(shot.width, 230);
    ASSERT_EQ(shot.height, 141);
    EXPECT_TRUE(WritePng(shot, BMP_BUILD_DIR "/options-dialog.png"));

    auto Dark = [&](int x, int y) {
        const uint8_t* p = shot.At(x, y);
        return p[0] < 80 && p[1] < 80 && p[2] < 80;
    };
    // The dialog face around the controls.
    const uint8_t* corner = shot.At(2, 2);
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2]}),
              (std::vector<int>{212, 208, 200}));
    // Radio circles sit at the left of their rectangles, 12 pixels wide,
    // centred on the rectangle's middle; only 16-Bit's has a dot.
    struct Radio {
        int middle;  // of the control's rectangle, in client pixels
        bool checked;
    };
    const Radio radios[] = {{19, false}, {37, false}, {54, true}, {71, false}, {89, false}};
    for (const Radio& radio : radios)
        EXPECT_EQ(Dark(77 + 6, radio.middle), radio.checked) << radio.middle;
    // The default button's black frame on OK, none on Cancel.
    EXPECT_TRUE(Dark(53, 118));
    EXPECT_FALSE(Dark(135, 118));
    // Text was drawn: the label's row holds dark pixels.
    int inked = 0;
    for (int x = 11; x < 60; ++x)
        for (int y = 11; y < 22; ++y) inked += Dark(x, y);
    EXPECT_GT(inked, 20);
}

TEST_F(ScreenDialog, ClickOn16BitAndEnter) {
    Window w = Open();
    ASSERT_NE(w, 0u);
    // "16-Bit": 51, 28, 89 x 10 units are pixels 77..210 x 46..62.
    EXPECT_EQ(
        Xdotool(*server, {"mousemove", "--window", std::to_string(w), "100", "54", "click", "1"})
            .status,
        0);
    Keys({"Return"});
    ProcessResult r = Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Entries(16, 0));
}

TEST_F(ScreenDialog, ClickOnOk) {
    Window w = Open({"--depth", "8rle"});
    ASSERT_NE(w, 0u);
    // OK: 35, 66, 50 x 14 units are pixels 53..128 x 107..130.
    EXPECT_EQ(
        Xdotool(*server, {"mousemove", "--window", std::to_string(w), "90", "118", "click", "1"})
            .status,
        0);
    ProcessResult r = Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Entries(8, 1));
}

TEST_F(ScreenDialog, KeyboardOnly) {
    struct Case {
        std::string depth;
        std::vector<std::string> keys;
        std::string out;
    };
    const Case cases[] = {
        {"24", {"Tab", "Tab", "Down", "Return"}, Entries(32, 0)},
        {"16", {"shift+Tab", "Up", "Up", "Return"}, Entries(8, 0)},
        {"8", {"Tab", "Tab", "Left", "Tab", "space"}, Entries(32, 0)},
        {"32", {"shift+Tab", "Right", "Right", "KP_Enter"}, Entries(8, 1)},
    };
    for (const Case& c : cases) {
        Window w = Open({"--depth", c.depth});
        ASSERT_NE(w, 0u);
        Keys(c.keys);
        ProcessResult r = Finish();
        EXPECT_EQ(r.status, 0) << c.depth << " " << r.err;
        EXPECT_EQ(r.out, c.out) << c.depth;
    }
}

TEST_F(ScreenDialog, CancelByEscapeTheCancelButtonOrTheCloseRequest) {
    struct Case {
        const char* name;
        int how;
    };
    for (Case c : {Case{"Escape", 0}, Case{"Tab to Cancel and Enter", 1},
                   Case{"the window manager's close request", 2}}) {
        Window w = Open();
        ASSERT_NE(w, 0u) << c.name;
        if (c.how == 0) {
            Keys({"Down", "Escape"});
        } else if (c.how == 1) {
            Keys({"Tab", "Return"});
        } else {
            EXPECT_TRUE(RequestClose(*server, w));
        }
        ProcessResult r = Finish();
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err, "bmpx: cancelled\n") << c.name;
    }
}

TEST_F(ScreenDialog, TransientForItsOwnerAndCentredOnIt) {
    // An owner window of another client, kept open while the dialog runs.
    Display* d = XOpenDisplay(server->display().c_str());
    ASSERT_NE(d, nullptr);
    Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 400, 300, 0, 0, 0);
    XMapWindow(d, owner);
    XSync(d, False);
    // The id in decimal, with leading zeros still decimal, and in hex.
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(owner));
    for (const std::string& id :
         {std::to_string(owner), "00" + std::to_string(owner), std::string(hex)}) {
        Window w = Open({"--owner", id});
        ASSERT_NE(w, 0u) << id;
        WindowFacts facts = ReadWindow(*server, w);
        EXPECT_EQ(facts.transientFor, owner) << id;
        // (400 - 230) / 2 = 85 and (300 - 141) / 2 = 79 from the owner's corner.
        EXPECT_EQ(facts.x, 185) << id;
        EXPECT_EQ(facts.y, 179) << id;
        Keys({"Return"});
        ProcessResult r = Finish();
        EXPECT_EQ(r.status, 0) << id << " " << r.err;
        EXPECT_EQ(r.out, Entries(24, 0)) << id;
    }
    XDestroyWindow(d, owner);
    XCloseDisplay(d);
}

TEST_F(ScreenDialog, AnOwnerThatIsNoWindowIsLeftOut) {
    // Ids of no window: of a client that is not there, out of the server's
    // range, and one too large to be an X id at all.
    for (const char* owner : {"0x1dcd6500", "0x1fffff0", "0x40000000"}) {
        Window w = Open({"--owner", owner});
        ASSERT_NE(w, 0u) << owner;
        WindowFacts facts = ReadWindow(*server, w);
        EXPECT_EQ(facts.transientFor, 0u) << owner;
        EXPECT_EQ(facts.x, 397) << owner;
        EXPECT_EQ(facts.y, 313) << owner;
        Keys({"Return"});
        ProcessResult r = Finish();
        EXPECT_EQ(r.status, 0) << owner << " " << r.err;
        EXPECT_EQ(r.out, Entries(24, 0)) << owner;
    }
}

TEST_F(ScreenDialog, AConnectionClosedByTheServerIsCancel) {
    Window w = Open();
    ASSERT_NE(w, 0u);
    // The server drops bmpx's connection, as when a display goes away.
    EXPECT_EQ(Xdotool(*server, {"windowkill", std::to_string(w)}).status, 0);
    ProcessResult r = Finish();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bmpx: cancelled\n");
}

TEST_F(ScreenDialog, AWindowDestroyedByAnotherClientIsCancel) {
    Window w = Open();
    ASSERT_NE(w, 0u);
    Display* d = XOpenDisplay(server->display().c_str());
    ASSERT_NE(d, nullptr);
    XDestroyWindow(d, w);
    XSync(d, False);
    XCloseDisplay(d);
    ProcessResult r = Finish();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bmpx: cancelled\n");
}

TEST_F(ScreenDialog, ConvertAsksBeforeItWrites) {
    namespace fs = std::filesystem;
    temp_folder::TempFolder temp;
    fs::path folder = temp.path();
    std::string input = (folder / "in.ppm").string();
    std::string output = (folder / "out.bmp").string();
    std::ofstream(input, std::ios::binary).write("P6\n1 1\n255\n\x10\x20\x30", 14);

    struct Case {
        const char* name;
        bool click16;
        const char* key;
        int status;
        int bits;  // -1: no file
    };
    for (Case c : {Case{"click on 16-Bit, Enter", true, "Return", 0, 16},
                   Case{"Escape", false, "Escape", 1, -1}}) {
        fs::remove(output);
        Window w = Launch({kBmpx, "convert", input, output, "--ask"});
        ASSERT_NE(w, 0u) << c.name;
        // The dialog is open and nothing is written yet.
        EXPECT_FALSE(fs::exists(output)) << c.name;
        if (c.click16)
            Xdotool(*server,
                    {"mousemove", "--window", std::to_string(w), "100", "54", "click", "1"});
        Keys({c.key});
        ProcessResult r = Finish();
        EXPECT_EQ(r.status, c.status) << c.name << r.err;
        if (c.bits < 0) {
            EXPECT_EQ(r.err, "bmpx: cancelled\n");
            EXPECT_FALSE(fs::exists(output)) << c.name;
        } else {
            std::ifstream in(output, std::ios::binary);
            std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
            ASSERT_GE(bytes.size(), 54u) << c.name;
            EXPECT_EQ(bytes[28] | bytes[29] << 8, c.bits) << c.name;
        }
    }
}

TEST(ScreenDialogLost, AServerThatDiesIsCancel) {
    XvfbServer own;
    std::string error;
    ASSERT_TRUE(own.Start(&error)) << error;
    ChildProcess bmpx({kBmpx, "options"}, Environment(own));
    ASSERT_NE(WaitForWindow(own, kTitle), 0u);
    own.Stop(SIGKILL);
    ProcessResult r = bmpx.Wait(kRunTime);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bmpx: cancelled\n");
}

}  // namespace
