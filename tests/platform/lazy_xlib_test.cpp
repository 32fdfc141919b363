// libX11 is no dependency of the window library or the module: it is opened
// only when a dialog is to be shown on a display, so both load and work
// where it is absent.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/platform/run_process.h"
#include "translator/platform/window_host.h"

namespace {

bool XlibLoaded() {
    void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

constexpr win::DialogItemTemplate kItems[] = {
    {win::ControlKind::kPushButton, win::kIdOk, "OK", 0, 0, 20, 10, win::kStyleTabStop},
};
constexpr win::DialogTemplate kDialog = {0, 0, 0, 50, 30, "Lazy", "", 8, kItems, 1};

bool Proc(win::WindowHandle, uint32_t, uintptr_t, intptr_t) {
    return false;
}

TEST(LazyXlib, NeitherLibraryNeedsIt) {
    for (const char* library : {"libbmpwindow.so", "libbmptranslator.so"}) {
        ProcessResult r = RunProcess({"readelf", "-d", std::string(BMP_BUILD_DIR "/") + library});
        ASSERT_EQ(r.status, 0) << library << r.err;
        EXPECT_NE(r.out.find("NEEDED"), std::string::npos) << library;
        EXPECT_EQ(r.out.find("libX11"), std::string::npos) << library;
        EXPECT_EQ(r.out.find("libXft"), std::string::npos) << library;
    }
}

// One run in order: once libX11 is open it stays open for the process.
TEST(LazyXlib, OpenedOnlyWhenADialogIsToBeShownOnADisplay) {
    unsetenv("DISPLAY");
    win::SetBackend(win::Backend::kScreen);
    EXPECT_FALSE(win::CanShowDialogs());
    EXPECT_EQ(win::RunModalDialog(&kDialog, 0, &Proc), -1);
    EXPECT_FALSE(XlibLoaded());

    // The headless backend never needs it, whatever DISPLAY says.
    setenv("DISPLAY", ":4077", 1);
    win::SetBackend(win::Backend::kHeadless);
    win::InstallScript({});
    EXPECT_EQ(win::RunModalDialog(&kDialog, 0, &Proc), -1);
    EXPECT_FALSE(XlibLoaded());

    // A display that names no server: libX11 is asked, and says no.
    win::SetBackend(win::Backend::kScreen);
    EXPECT_EQ(win::RunModalDialog(&kDialog, 0, &Proc), -1);
    EXPECT_TRUE(XlibLoaded());
    EXPECT_FALSE(win::CanShowDialogs());
}

}  // namespace
