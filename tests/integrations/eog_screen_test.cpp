// eog, a GTK image viewer of the system, opens a BMP file through our loader
// on a virtual X server. The file has 2 bits per pixel, which only our
// loader reads, and the loader cache names ours alone; the window's pixels
// must show the file's four colour bands. The screenshot is written into the
// build folder (eog-bmp.png).
#include <thread>

#include "tests/integrations/pixbuf_test_support.h"
#include "tests/platform/xvfb_server.h"

namespace pixbuf_test {
namespace {

// 256 x 160, four bands of 64 columns: red, green, blue, yellow.
Bytes FourBands() {
    Bytes table;
    for (uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u}) Put32(table, rgb);
    Bytes row(64);
    for (int x = 0; x < 256; ++x) row[size_t(x) / 4] |= uint8_t((x / 64) << (6 - 2 * (x % 4)));
    Bytes pixels;
    for (int y = 0; y < 160; ++y) pixels.insert(pixels.end(), row.begin(), row.end());
    return bmp_test::BmpFile(bmp_test::InfoHeader({256, 160, 2}), table, pixels);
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

TEST(EogScreenTest, EogShowsABmpFileReadByOurLoader) {
#ifdef BMP_SANITIZER_RUNTIME
    // eog with the sanitizer's runtime preloaded waits forever before its
    // first window; the loader's code runs sanitized in the other tests.
    GTEST_SKIP() << "eog does not start with the sanitizer's runtime preloaded";
#endif
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    Folder folder;
    const std::string file = folder.Write("bands.bmp", FourBands());
    const std::string cache = MakeCache(folder, "ours.cache", {kOurLoader});
    ASSERT_FALSE(cache.empty());
    // A private home, settings in memory, no session bus: nothing of the
    // user's desktop is read or written.
    ChildEnvironment env = ToolEnvironment(server.Environment());
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        env.set.push_back({name, folder / ""});
    env.set.push_back({"GDK_PIXBUF_MODULE_FILE", cache});
    env.set.push_back({"GSETTINGS_BACKEND", "memory"});
    env.set.push_back({"NO_AT_BRIDGE", "1"});
    env.set.push_back({"GDK_BACKEND", "x11"});
    env.unset.push_back("DBUS_SESSION_BUS_ADDRESS");
    ChildProcess eog({BMP_EOG, "--new-instance", file}, env);
    ASSERT_TRUE(eog.started());

    const Window w = WaitForWindow(server, "bands.bmp", std::chrono::seconds(30));
    ASSERT_NE(w, 0u) << "eog showed no window titled bands.bmp";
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
    EXPECT_TRUE(WritePng(shot, std::string(BMP_BUILD_DIR) + "/eog-bmp.png"));
    // Every band shown whole, at its size or larger.
    for (int count : bands) EXPECT_GE(count, 64 * 160);
}

}  // namespace
}  // namespace pixbuf_test
