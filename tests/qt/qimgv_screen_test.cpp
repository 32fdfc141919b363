// qimgv, a Qt 5 image viewer of the system, opens a BMP file through our
// plugin on a virtual X server, finding it by QT_PLUGIN_PATH. The file has 2
// bits per pixel, which Qt's own handler refuses; the window's pixels must
// show the file's four colour bands. The screenshot is written into the
// build folder (qimgv-bmp.png).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "tests/platform/xvfb_server.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/temp_folder.h"

namespace {

using bmp_test::Bytes;

// 256 x 160, four bands of 64 columns: red, green, blue, yellow. Stored
// rows of 64 bytes, 10,240 of them after the headers and the table.
Bytes FourBands() {
    Bytes file = bmp_test::Hex(
        "42 4D  46 28 00 00  00 00 00 00  46 00 00 00"           // "BM", size, offset 70
        "  28 00 00 00  00 01 00 00  A0 00 00 00  01 00  02 00"  // 256 x 160, 2 bits
        "  00 00 00 00  00 28 00 00  13 0B 00 00  13 0B 00 00  00 00 00 00  00 00 00 00"
        "  00 00 FF 00  00 FF 00 00  FF 00 00 00  00 FF FF 00");  // the four colours
    Bytes row(64);
    for (int x = 0; x < 256; ++x) row[size_t(x) / 4] |= uint8_t((x / 64) << (6 - 2 * (x % 4)));
    for (int y = 0; y < 160; ++y) file.insert(file.end(), row.begin(), row.end());
    return file;
}

// Pixels of each band's colour in the screenshot.
std::vector<int> BandPixels(const Screenshot& shot) {
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    std::vector<int> counts(4, 0);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::memcmp(shot.At(x, y), colours[c], 3) == 0) ++counts[size_t(c)];
    return counts;
}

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
    temp_folder::WriteFile(file, FourBands());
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
    // The image is drawn a moment after the window is mapped.
    Screenshot shot;
    std::vector<int> bands;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        shot = TakeScreenshot(server, w);
        bands = BandPixels(shot);
    } while (*std::min_element(bands.begin(), bands.end()) < 64 * 160 &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(WritePng(shot, std::string(BMP_BUILD_DIR) + "/qimgv-bmp.png"));
    // Every band shown whole, at its size or larger.
    for (int count : bands) EXPECT_GE(count, 64 * 160);
}

}  // namespace
