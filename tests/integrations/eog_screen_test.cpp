// eog, a GTK image viewer of the system, opens a BMP file through our loader
// on a virtual X server. The file has 2 bits per pixel, which only our
// loader reads, and the loader cache names ours alone; the window's pixels
// must show the file's four colour bands. The screenshot is written into the
// build folder (eog-bmp.png).
#include "tests/integrations/pixbuf_test_support.h"
#include "tests/support/four_bands_screen.h"

namespace pixbuf_test {
namespace {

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
    const std::string file = folder.Write("bands.bmp", bmp_test::FourBands());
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
    std::vector<int> bands;
    const Screenshot shot = bmp_test::WaitForBands(server, w, &bands);
    EXPECT_TRUE(WritePng(shot, std::string(BMP_BUILD_DIR) + "/eog-bmp.png"));
    // Every band shown whole, at its size or larger.
    for (int count : bands) EXPECT_GE(count, bmp_test::kBandPixels);
}

}  // namespace
}  // namespace pixbuf_test
