// qimgv, a Qt 5 image viewer of the system, opens a BMP file through our
// plugin on a virtual X server, finding it by QT_PLUGIN_PATH. The file has 2
// bits per pixel, which Qt's own handler refuses; the window's pixels must
// show the file's four colour bands. The screenshot is written into the
// build folder (qimgv-bmp.png).
#include <gtest/gtest.h>

#include <thread>

#include "tests/platform/xvfb_server.h"
#include "tests/support/four_bands_screen.h"
#include "tests/support/temp_folder.h"

namespace {

// The first visible window whose title names the file; 0 when none appears.
Window WaitForViewer(const XvfbServer& server, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        ProcessResult r = Xdotool(server, {"search", "--onlyvisible", "--name", "bands\\.bmp"});
        if (r.status == 0 && !r.out.empty()) return std::stoul(r.out);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

TEST(QimgvScreenTest, QimgvShowsABmpFileReadByOurPlugin) {
#ifdef BMP_SANITIZED
    // A sanitized plugin cannot be loaded into a program that is not; the
    // plugin's code runs sanitized in the offscreen tests.
    GTEST_SKIP() << "qimgv cannot load a sanitized plugin";
#endif
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    temp_folder::TempFolder folder;
    const std::string file = folder / "bands.bmp";
    temp_folder::WriteFile(file, bmp_test::FourBands());
    // A private home and runtime folder, no session bus: nothing of the
    // user's desktop is read or written.
    ChildEnvironment env = server.Environment();
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        env.set.push_back({name, folder.path()});
    env.set.push_back({"QT_PLUGIN_PATH", BMP_QT_PLUGIN_ROOT});
    env.set.push_back({"QT_QPA_PLATFORM", "xcb"});
    env.unset.push_back("DBUS_SESSION_BUS_ADDRESS");
    env.unset.push_back("BMP_TRANSLATOR_MODULE");
    ChildProcess viewer({BMP_QIMGV, file}, env);
    ASSERT_TRUE(viewer.started());

    const Window w = WaitForViewer(server, std::chrono::seconds(30));
    ASSERT_NE(w, 0u) << "qimgv showed no window for bands.bmp";
    std::vector<int> bands;
    const Screenshot shot = bmp_test::WaitForBands(server, w, &bands);
    EXPECT_TRUE(WritePng(shot, std::string(BMP_BUILD_DIR) + "/qimgv-bmp.png"));
    // Every band shown whole, at its size or larger.
    for (int count : bands) EXPECT_GE(count, bmp_test::kBandPixels);
}

}  // namespace
