// A virtual X server of the test's own: Xvfb started with -displayfd, so it
// picks a free display number and tells it, and stopped with the test. Also
// the xdotool calls and Xlib reads that the screen tests share.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/run_process.h"

// Runs an Xvfb server for a test and gives the test ways to find, read, photograph and close
// windows on it. Start forks the server and learns its display number through a pipe; it must
// succeed first, because the helpers below reach the server by that name, either as DISPLAY for an
// xdotool child or through a short Xlib connection opened and closed within one call.
// WaitForWindow yields the window id that ReadWindow, RequestClose and TakeScreenshot take. If no
// connection can be opened, they return false or a result with its default values.
class XvfbServer {
  public:
    XvfbServer() = default;
    // SIGTERM lets the server remove its own socket and lock file. Nothing happens if it never
    // started or was stopped before.
    ~XvfbServer() { Stop(SIGTERM); }
    // A copy would signal and reap the same process a second time.
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts a 1024 x 768 screen. -noreset keeps the server up between
    // clients, as a desktop's server is.
    bool Start(std::string* error) {
        int fds[2];
        if (pipe(fds) != 0) return Fail(error, "no pipe for Xvfb");
        // Only the read end closes on exec. Xvfb must inherit the write end, whose number it gets
        // as the -displayfd argument.
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        pid_ = fork();
        if (pid_ == 0) {
            // The server goes with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-noreset", "-nolisten", "tcp", static_cast<char*>(nullptr));
            // Reached only when exec fails. The child's end of the pipe closes with it, which the
            // parent sees as end of file.
            _exit(127);
        }
        // While the parent held this end open, a dead child would give no end of file and the loop
        // would wait out all 15 seconds. After a failed fork, too, the read ends at once.
        close(fds[1]);
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // The number may arrive in pieces, so it is read byte by byte up to the newline, with one
        // deadline for all reads.
        while (number.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{fds[0], POLLIN, 0};
            // The time left is tested before poll, which would wait without limit on a negative
            // timeout.
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
            char c = 0;
            if (read(fds[0], &c, 1) != 1) break;
            number += c;
        }
        close(fds[0]);
        // Digits without the newline may be only part of a number, so they count as a failure.
        if (number.find('\n') == std::string::npos) {
            Stop(SIGKILL);
            return Fail(error, "Xvfb did not start (is the xvfb package installed?)");
        }
        // Drops the newline: "99" and a newline become ":99".
        number.pop_back();
        display_ = ":" + number;
        return true;
    }

    const std::string& display() const { return display_; }

    // SIGKILL takes the server away under its clients.
    void Stop(int signal) {
        // Makes a second call harmless, and keeps -1 from kill, where it would mean every process
        // the user may signal.
        if (pid_ <= 0) return;
        kill(pid_, signal);
        // Waits until the server is really gone, so the files below are removed after its end and
        // no zombie stays.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        // A killed server cannot take its socket and lock file away: the test does.
        if (signal == SIGKILL && !display_.empty()) {
            // Without the colon, ":99" gives /tmp/.X11-unix/X99 and /tmp/.X99-lock.
            const std::string number = display_.substr(1);
            std::remove(("/tmp/.X11-unix/X" + number).c_str());
            std::remove(("/tmp/.X" + number + "-lock").c_str());
        }
    }

    ChildEnvironment Environment() const { return {{{"DISPLAY", display_}}, {}}; }

  private:
    static bool Fail(std::string* error, const char* sentence) {
        *error = sentence;
        return false;
    }

    pid_t pid_ = -1;
    std::string display_;
};

// xdotool on the server's display; its standard output.
inline ProcessResult Xdotool(const XvfbServer& server, std::vector<std::string> args) {
    // The program name becomes argv[0]; args is a copy, so the caller's list stays as it was.
    args.insert(args.begin(), "xdotool");
    return RunProcess(args, server.Environment(), std::chrono::seconds(10));
}

// The id of the window with exactly this title, once it is mapped; 0 when it
// does not appear within the time.
inline Window WaitForWindow(const XvfbServer& server, const std::string& title,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // The title becomes part of a regular expression, so characters such as "." or "(" in it
        // act as pattern. The deadline is checked only between searches, and one search may itself
        // take up to 10 seconds.
        ProcessResult r = Xdotool(server, {"search", "--onlyvisible", "--name", "^" + title + "$"});
        // With several matches, one id per line, stoul stops at the first newline and gives the
        // first id.
        if (r.status == 0 && !r.out.empty()) return std::stoul(r.out);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// What the tests read of a window through Xlib, on a connection of their own.
struct WindowFacts {
    // While this is false, the other fields hold only their defaults.
    bool exists = false;
    int x = 0;  // on the root window
    int y = 0;
    int width = 0;
    int height = 0;
    std::string name;
    std::string netName;
    Window transientFor = 0;
    XSizeHints hints{};
    long hintFlags = 0;
    std::vector<std::string> windowTypes;
    std::vector<std::string> states;
    std::vector<std::string> protocols;
};

// Names of the atoms in a property of type ATOM, at most 64 of them; empty when the window lacks
// the property.
inline std::vector<std::string> AtomList(Display* d, Window w, const char* property) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i) {
            // Xlib hands out 32-bit items as an array of C longs, 8 bytes each on 64-bit Linux.
            // Atom has that size, so the cast steps correctly.
            char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
            names.push_back(name ? name : "");
            XFree(name);
        }
        XFree(data);
    }
    return names;
}

inline WindowFacts ReadWindow(const XvfbServer& server, Window w) {
    WindowFacts facts;
    Display* d = XOpenDisplay(server.display().c_str());
    if (!d) return facts;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, w, &attributes)) {
        facts.exists = true;
        Window child = 0;
        // The attributes give a position relative to the parent, which may be a window manager's
        // frame. Translating the window's own 0, 0 gives its place on the root.
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &facts.x, &facts.y, &child);
        facts.width = attributes.width;
        facts.height = attributes.height;
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            facts.name = name;
            XFree(name);
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length counts 4-byte units, so at most 1024 bytes of the title are read.
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                               XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            facts.netName.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        XGetTransientForHint(d, w, &facts.transientFor);
        XGetWMNormalHints(d, w, &facts.hints, &facts.hintFlags);
        // Replaces the mask just returned, which tells what the property could hold, with the
        // flags the client set; 0 without hints.
        facts.hintFlags = facts.hints.flags;
        facts.windowTypes = AtomList(d, w, "_NET_WM_WINDOW_TYPE");
        facts.states = AtomList(d, w, "_NET_WM_STATE");
        Atom* protocols = nullptr;
        int n = 0;
        if (XGetWMProtocols(d, w, &protocols, &n)) {
            for (int i = 0; i < n; ++i) {
                char* p = XGetAtomName(d, protocols[i]);
                facts.protocols.push_back(p ? p : "");
                XFree(p);
            }
            XFree(protocols);
        }
    }
    XCloseDisplay(d);
    return facts;
}

// A window manager's close request: WM_DELETE_WINDOW through WM_PROTOCOLS.
inline bool RequestClose(const XvfbServer& server, Window w) {
    Display* d = XOpenDisplay(server.display().c_str());
    if (!d) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    Status sent = XSendEvent(d, w, False, NoEventMask, &event);
    // Makes sure the server has handled the event before the connection closes. The result tells
    // only that it was sent, not that the window closed.
    XSync(d, False);
    XCloseDisplay(d);
    return sent != 0;
}

// The window's pixels, read back with Xlib, as RGB rows top first.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // Three bytes a pixel, row after row: at width 150, At(2, 1) starts at (150 + 2) * 3 = 456.
    // Nothing checks the range, so x and y must lie inside the picture.
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline Screenshot TakeScreenshot(const XvfbServer& server, Window w) {
    Screenshot shot;
    Display* d = XOpenDisplay(server.display().c_str());
    if (!d) return shot;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, w, &attributes)) {
        // The window must be mapped and lie wholly on the screen, or the server answers with a
        // BadMatch error.
        XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image) {
            shot.width = attributes.width;
            shot.height = attributes.height;
            shot.rgb.reserve(static_cast<size_t>(shot.width) * shot.height * 3);
            for (int y = 0; y < shot.height; ++y) {
                for (int x = 0; x < shot.width; ++x) {
                    unsigned long pixel = XGetPixel(image, x, y);
                    // The shifts fit 8-bit channels with red on top, as on the 24-bit screen Start
                    // asks for: 0x336699 gives 0x33, 0x66, 0x99.
                    shot.rgb.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
                    shot.rgb.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
                    shot.rgb.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
                }
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(d);
    return shot;
}

// Writes the screenshot as an RGB PNG with libpng.
inline bool WritePng(const Screenshot& shot, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Without handlers of its own, libpng reports an error by jumping back here; setjmp then
    // returns non-zero, ok becomes false and control goes on to the cleanup. An empty screenshot
    // ends this way, since libpng refuses a width of 0.
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(shot.width),
                     static_cast<png_uint_32>(shot.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < shot.height; ++y)
            png_write_row(png, const_cast<png_bytep>(shot.At(0, y)));
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // fclose stands first, so the file is closed after a failure too, and an error while flushing
    // the last bytes also gives false.
    return std::fclose(file) == 0 && ok;
}
