// A host that uses Xlib itself, with its own connection and its own error
// handlers, runs a dialog on the screen backend: the dialog's errors stay
// with the dialog, the host's handlers are back in place after it, and the
// host's connection is untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/xvfb_server.h"
#include "translator/platform/window_host.h"

// fontconfig drops part of the configuration it parses, once per process,
// the first time Xft asks it for a font; nothing of ours is involved.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

constexpr win::DialogItemTemplate kItems[] = {
    {win::ControlKind::kPushButton, win::kIdOk, "OK", 10, 10, 40, 14,
     win::kStyleTabStop | win::kStyleDefaultButton},
    {win::ControlKind::kPushButton, win::kIdCancel, "Cancel", 60, 10, 40, 14, win::kStyleTabStop},
};
constexpr win::DialogTemplate kDialog = {0, 0, 0, 110, 34, "Host Test Dialog", "", 8, kItems, 2};

// Ends on OK or Cancel; on initialisation asks for the owner's rectangle,
// which for an id of no window makes the X server answer with an error.
bool Proc(win::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == win::kMsgInitDialog) {
        win::Rect r{};
        win::GetWindowRect(win::GetOwner(dialog), &r);
        return true;
    }
    if (message != win::kMsgCommand) return false;
    uint16_t id = static_cast<uint16_t>(wParam & 0xFFFF);
    if (id != win::kIdOk && id != win::kIdCancel) return false;
    win::EndDialog(dialog, id);
    return true;
}

int hostErrors = 0;
int hostIOErrors = 0;
int HostErrorHandler(Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}
int HostIOErrorHandler(Display*) {
    ++hostIOErrors;
    return 0;
}

TEST(XlibHost, HandlersAndConnectionOfTheHostSurviveADialog) {
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    setenv("DISPLAY", server.display().c_str(), 1);
    Display* host = XOpenDisplay(server.display().c_str());
    ASSERT_NE(host, nullptr);
    XSetErrorHandler(&HostErrorHandler);
    XSetIOErrorHandler(&HostIOErrorHandler);
    win::SetBackend(win::Backend::kScreen);

    // Dialogs one after another in the same process: the dialogs' connection
    // is kept between them, and one that the server drops is replaced.
    struct Case {
        const char* name;
        win::WindowHandle owner;
        std::vector<std::string> user;  // xdotool arguments; WINDOW is the dialog
        intptr_t result;
    };
    const Case cases[] = {
        {"no owner, Enter", 0, {"key", "Return"}, win::kIdOk},
        {"an owner that is no window, Escape", 0x1dcd6500, {"key", "Escape"}, win::kIdCancel},
        {"again, Tab and space", 0, {"key", "Tab", "space"}, win::kIdCancel},
        {"the server drops the dialog's connection", 0, {"windowkill", "WINDOW"}, win::kIdCancel},
        {"a new connection after the loss", 0, {"key", "Return"}, win::kIdOk},
    };
    for (const Case& c : cases) {
        // The user, in another thread: waits for the window, then acts.
        std::thread user([&] {
            Window w = WaitForWindow(server, "Host Test Dialog");
            if (w == 0) return;
            std::vector<std::string> args = c.user;
            for (std::string& a : args)
                if (a == "WINDOW") a = std::to_string(w);
            Xdotool(server, args);
        });
        intptr_t result = win::RunModalDialog(&kDialog, c.owner, &Proc);
        user.join();
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(hostErrors, 0) << c.name;
        EXPECT_EQ(hostIOErrors, 0) << c.name;
        // Ours again, exactly as the host left them.
        XErrorHandler error = XSetErrorHandler(&HostErrorHandler);
        XIOErrorHandler ioError = XSetIOErrorHandler(&HostIOErrorHandler);
        EXPECT_EQ(error, &HostErrorHandler) << c.name;
        EXPECT_EQ(ioError, &HostIOErrorHandler) << c.name;
    }

    // The host's own connection still works, and its own errors still reach it.
    XWindowAttributes attributes{};
    EXPECT_FALSE(XGetWindowAttributes(host, 0x1dcd6500, &attributes));
    XSync(host, False);
    EXPECT_EQ(hostErrors, 1);
    XCloseDisplay(host);
    XSetErrorHandler(nullptr);
    XSetIOErrorHandler(nullptr);
}

}  // namespace
