// The screen backend: the modal dialog as a real top-level window on the X
// display named by DISPLAY. The window manager draws the frame, the caption
// and the close box; the client area is drawn here in the dialog manager's
// fixed-unit layout, and mouse and keys go through the dialog manager.
//
// The dialog runs on a connection of its own (one per display, kept for
// later dialogs), so a host that uses Xlib keeps its connection untouched;
// the host's event loop does not run meanwhile, so the owner window is not
// repainted while the dialog is open. Around every block of our Xlib calls our own error and
// I/O-error handlers are installed and the host's restored after; errors on
// our connection never end the process, and a lost connection cancels the
// dialog.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "translator/platform/screen.h"
#include "translator/platform/xft.h"
#include "translator/platform/xlib.h"

namespace win {

namespace {

// --- Error handling ------------------------------------------------------

// The connection that our handlers answer for while our calls run, and what
// happened on it.
struct Trap {
    Display* display;
    bool* lost;
    int error;
    XErrorHandler previousError;
    XIOErrorHandler previousIOError;
    Trap* outer;
};
Trap* activeTrap = nullptr;

Trap* TrapFor(Display* display) {
    for (Trap* t = activeTrap; t; t = t->outer)
        if (t->display == display) return t;
    return nullptr;
}

int OnXError(Display* display, XErrorEvent* event) {
    if (Trap* t = TrapFor(display)) {
        t->error = event->error_code;
        return 0;
    }
    // Not ours: the handler the host had installed decides.
    XErrorHandler previous = activeTrap ? activeTrap->previousError : nullptr;
    return previous ? previous(display, event) : 0;
}

int OnXIOError(Display* display) {
    if (Trap* t = TrapFor(display)) {
        *t->lost = true;
        return 0;
    }
    XIOErrorHandler previous = activeTrap ? activeTrap->previousIOError : nullptr;
    return previous ? previous(display) : 0;
}

// Called by Xlib after an I/O error on our connection in place of exiting.
void OnXIOErrorExit(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
}

// Our handlers for the time of one block of Xlib calls on our connection.
class XCalls {
  public:
    XCalls(const Xlib& x, Display* display, bool* lost)
        : x_(x), trap_{display, lost, 0, nullptr, nullptr, activeTrap} {
        trap_.previousError = x_.XSetErrorHandler(&OnXError);
        trap_.previousIOError = x_.XSetIOErrorHandler(&OnXIOError);
        activeTrap = &trap_;
    }
    ~XCalls() {
        activeTrap = trap_.outer;
        x_.XSetErrorHandler(trap_.previousError);
        x_.XSetIOErrorHandler(trap_.previousIOError);
    }
    XCalls(const XCalls&) = delete;
    XCalls& operator=(const XCalls&) = delete;

    // True when an X error arrived since the last call; sync first to be sure
    // of errors of requests without a reply.
    bool TakeError() {
        bool had = trap_.error != 0;
        trap_.error = 0;
        return had;
    }

  private:
    const Xlib& x_;
    Trap trap_;
};

// --- Connections -----------------------------------------------------------

// One connection per display, our own, kept open from the first dialog to
// the end of the process. Xft keeps state per connection that outlives
// XCloseDisplay and would be met again by a new connection at the same
// address; so a connection that Xft has drawn on is never closed, and once
// one had to be (it was lost), later dialogs draw with the core fonts.
struct Connection {
    std::string name;
    Display* display = nullptr;
    bool lost = false;
    bool usedXft = false;
};
std::vector<std::unique_ptr<Connection>> connections;
bool xftRetired = false;

void Disconnect(const Xlib& x, Connection* c) {
    {
        XCalls calls(x, c->display, &c->lost);
        x.XCloseDisplay(c->display);
    }
    if (c->usedXft) xftRetired = true;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->get() == c) {
            connections.erase(it);
            return;
        }
    }
}

// The connection to display `name`, opened now or still alive from before;
// null when the display cannot be reached.
Connection* Connect(const Xlib& x, const char* name) {
    for (const std::unique_ptr<Connection>& c : connections) {
        if (c->name != name) continue;
        {
            XCalls calls(x, c->display, &c->lost);
            x.XSync(c->display, False);
        }
        if (!c->lost) return c.get();
        Disconnect(x, c.get());
        break;
    }
    auto c = std::make_unique<Connection>();
    c->name = name;
    {
        XCalls calls(x, nullptr, &c->lost);
        c->display = x.XOpenDisplay(name);
        if (!c->display) return nullptr;
        x.XSetIOErrorExitHandler(c->display, &OnXIOErrorExit, &c->lost);
    }
    connections.push_back(std::move(c));
    return connections.back().get();
}

// --- Looks ---------------------------------------------------------------

struct Colours {
    unsigned long face;
    unsigned long light;
    unsigned long shadow;
    unsigned long dark;
    unsigned long text;
    unsigned long field;
};

// Narrow enough for "Color Depth:" to fit its 42 units, as the template's
// font would; the core fonts when libXft is not there.
constexpr const char* kXftFontNames[] = {
    "DejaVu Sans Condensed:pixelsize=11",
    "sans-serif:pixelsize=10",
};
constexpr const char* kFontNames[] = {
    "-*-helvetica-medium-r-normal--12-*-*-*-p-*-iso8859-1",
    "-*-*-medium-r-normal-sans-12-*-*-*-p-*-iso8859-1",
    "-misc-fixed-medium-r-semicondensed--13-*-*-*-c-60-iso8859-1",
    "fixed",
};

constexpr int kRadioDiameter = 12;

Key KeyFor(KeySym sym, bool* known) {
    *known = true;
    switch (sym) {
        case XK_Tab:
        case XK_ISO_Left_Tab:
            return Key::kTab;
        case XK_Up:
        case XK_KP_Up:
            return Key::kUp;
        case XK_Down:
        case XK_KP_Down:
            return Key::kDown;
        case XK_Left:
        case XK_KP_Left:
            return Key::kLeft;
        case XK_Right:
        case XK_KP_Right:
            return Key::kRight;
        case XK_space:
            return Key::kSpace;
        case XK_Return:
        case XK_KP_Enter:
            return Key::kEnter;
        case XK_Escape:
            return Key::kEscape;
        default:
            *known = false;
            return Key::kTab;
    }
}

class X11Screen final : public Screen {
  public:
    X11Screen(const Xlib& x, Connection& connection)
        : x_(x), connection_(connection), d_(connection.display), lost_(connection.lost) {
        XCalls calls(x_, d_, &lost_);
        screen_ = x_.XDefaultScreen(d_);
        root_ = x_.XRootWindow(d_, screen_);
    }

    // Gives back what the dialog made; the connection stays for the next.
    ~X11Screen() override {
        {
            XCalls calls(x_, d_, &lost_);
#if BMP_WITH_XFT
            if (xftDraw_) xft_->XftDrawDestroy(xftDraw_);
            if (xftFont_) {
                xft_->XftColorFree(d_, x_.XDefaultVisual(d_, screen_),
                                   x_.XDefaultColormap(d_, screen_), &xftText_);
                xft_->XftFontClose(d_, xftFont_);
            }
#endif
            if (gc_) x_.XFreeGC(d_, gc_);
            if (font_) x_.XFreeFont(d_, font_);
            if (buffer_) x_.XFreePixmap(d_, buffer_);
            if (window_) x_.XDestroyWindow(d_, window_);
            x_.XSync(d_, False);
        }
        if (lost_) Disconnect(x_, &connection_);
    }

    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    bool Size(int32_t* width, int32_t* height) override {
        XCalls calls(x_, d_, &lost_);
        *width = x_.XDisplayWidth(d_, screen_);
        *height = x_.XDisplayHeight(d_, screen_);
        return !lost_;
    }

    // The owner is any window of the display, checked before use: a stale or
    // made-up id gives false, not an error that ends the process.
    bool OwnerRect(WindowHandle owner, Rect* rect) override {
        if (owner == 0 || owner > 0x1FFFFFFF) return false;
        XCalls calls(x_, d_, &lost_);
        XWindowAttributes attributes{};
        if (!x_.XGetWindowAttributes(d_, owner, &attributes) || calls.TakeError() || lost_)
            return false;
        int x = 0;
        int y = 0;
        Window child = 0;
        if (!x_.XTranslateCoordinates(d_, owner, root_, 0, 0, &x, &y, &child) ||
            calls.TakeError() || lost_)
            return false;
        *rect = {x, y, x + attributes.width, y + attributes.height};
        return true;
    }

    void Placed(Dialog& dialog) override {
        if (!window_ || lost_) return;
        XCalls calls(x_, d_, &lost_);
        SetSizeHints(dialog);
        x_.XMoveWindow(d_, window_, dialog.windowRect.left, dialog.windowRect.top);
        x_.XFlush(d_);
    }

    void Run(Dialog& dialog) override {
        if (!Create(dialog)) {
            dialog.End(-1);
            return;
        }
        while (!dialog.ended() && !lost_ && window_) {
            int queued = 0;
            {
                XCalls calls(x_, d_, &lost_);
                queued = x_.XPending(d_);
            }
            if (lost_) break;
            if (queued == 0) {
                Wait();
                continue;
            }
            bool repaint = false;
            for (int i = 0; i < queued && !dialog.ended() && !lost_ && window_; ++i) {
                XEvent event;
                {
                    XCalls calls(x_, d_, &lost_);
                    x_.XNextEvent(d_, &event);
                }
                repaint = Handle(dialog, event) || repaint;
            }
            if (repaint && !dialog.ended() && !lost_ && window_) Paint(dialog);
        }
        if (!dialog.ended()) {
            // The display or the window went away under the dialog: it is cancelled.
            dialog.Close();
            dialog.End(-1);
        }
    }

  private:
    void Wait() {
        pollfd fd{};
        {
            XCalls calls(x_, d_, &lost_);
            fd.fd = x_.XConnectionNumber(d_);
        }
        fd.events = POLLIN;
        while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
        }
    }

    Atom Intern(const char* name) {
        return x_.XInternAtom(d_, name, False);
    }

    void SetSizeHints(const Dialog& dialog) {
        XSizeHints* hints = x_.XAllocSizeHints();
        if (!hints) return;
        const Rect& r = dialog.windowRect;
        hints->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
        hints->x = r.left;
        hints->y = r.top;
        hints->width = hints->min_width = hints->max_width = r.Width();
        hints->height = hints->min_height = hints->max_height = r.Height();
        x_.XSetWMNormalHints(d_, window_, hints);
        x_.XFree(hints);
    }

    unsigned long Colour(unsigned short red, unsigned short green, unsigned short blue,
                         unsigned long fallback) {
        XColor colour{};
        colour.red = static_cast<unsigned short>(red * 257);
        colour.green = static_cast<unsigned short>(green * 257);
        colour.blue = static_cast<unsigned short>(blue * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        if (!x_.XAllocColor(d_, x_.XDefaultColormap(d_, screen_), &colour)) return fallback;
        return colour.pixel;
    }

    bool Create(Dialog& dialog) {
        XCalls calls(x_, d_, &lost_);
        const Rect& r = dialog.windowRect;
        unsigned long black = Colour(0, 0, 0, 0);
        unsigned long white = Colour(255, 255, 255, 1);
        colours_ = {Colour(212, 208, 200, white), white, Colour(128, 128, 128, black),
                    Colour(64, 64, 64, black),    black, white};
        window_ =
            x_.XCreateSimpleWindow(d_, root_, r.left, r.top, static_cast<unsigned>(r.Width()),
                                   static_cast<unsigned>(r.Height()), 0, black, colours_.face);
        if (!window_ || calls.TakeError() || lost_) {
            window_ = 0;
            return false;
        }
        x_.XStoreName(d_, window_, dialog.caption().c_str());
        Atom utf8 = Intern("UTF8_STRING");
        const std::string& caption = dialog.caption();
        x_.XChangeProperty(d_, window_, Intern("_NET_WM_NAME"), utf8, 8, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(caption.data()),
                           static_cast<int>(caption.size()));
        XClassHint classHint{const_cast<char*>("bmp-options"), const_cast<char*>("BmpOptions")};
        x_.XSetClassHint(d_, window_, &classHint);
        SetSizeHints(dialog);
        if (XWMHints* hints = x_.XAllocWMHints()) {
            hints->flags = InputHint;
            hints->input = True;
            x_.XSetWMHints(d_, window_, hints);
            x_.XFree(hints);
        }
        deleteWindow_ = Intern("WM_DELETE_WINDOW");
        protocols_ = Intern("WM_PROTOCOLS");
        x_.XSetWMProtocols(d_, window_, &deleteWindow_, 1);
        Atom type = Intern("_NET_WM_WINDOW_TYPE_DIALOG");
        x_.XChangeProperty(d_, window_, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                           reinterpret_cast<unsigned char*>(&type), 1);
        Atom modal = Intern("_NET_WM_STATE_MODAL");
        x_.XChangeProperty(d_, window_, Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                           reinterpret_cast<unsigned char*>(&modal), 1);
        Rect ownerRect{};
        if (OwnerRect(dialog.owner(), &ownerRect))
            x_.XSetTransientForHint(d_, window_, static_cast<Window>(dialog.owner()));

        gc_ = x_.XCreateGC(d_, window_, 0, nullptr);
        buffer_ = x_.XCreatePixmap(d_, window_, static_cast<unsigned>(r.Width()),
                                   static_cast<unsigned>(r.Height()),
                                   static_cast<unsigned>(x_.XDefaultDepth(d_, screen_)));
        if (!OpenXftFont()) {
            for (const char* name : kFontNames) {
                font_ = x_.XLoadQueryFont(d_, name);
                if (font_) break;
            }
            if (font_) x_.XSetFont(d_, gc_, font_->fid);
        }
        width_ = r.Width();
        height_ = r.Height();
        x_.XSelectInput(d_, window_,
                        ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            StructureNotifyMask);
        x_.XMapRaised(d_, window_);
        x_.XSync(d_, False);
        if (calls.TakeError() || lost_ || !gc_ || !buffer_) return false;
        return true;
    }

    // Returns true when what the dialog shows may have changed.
    bool Handle(Dialog& dialog, const XEvent& event) {
        // The connection outlives dialogs: what is left of an earlier one is dropped.
        if (event.xany.window != window_) return false;
        switch (event.type) {
            case Expose:
                return event.xexpose.count == 0;
            case MapNotify: {
                // A modal dialog takes the keyboard, also without a window manager.
                XCalls calls(x_, d_, &lost_);
                x_.XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
                x_.XSync(d_, False);
                calls.TakeError();
                return true;
            }
            case KeyPress: {
                KeySym sym = 0;
                {
                    XCalls calls(x_, d_, &lost_);
                    sym = x_.XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0);
                }
                bool known = false;
                Key key = KeyFor(sym, &known);
                if (!known) return false;
                bool shift = (event.xkey.state & ShiftMask) || sym == XK_ISO_Left_Tab;
                dialog.PressKey(key, shift);
                return true;
            }
            case ButtonPress:
                if (event.xbutton.button == Button1)
                    pressed_ = dialog.ControlAt(event.xbutton.x, event.xbutton.y);
                return false;
            case ButtonRelease: {
                if (event.xbutton.button != Button1) return false;
                // A click is a press and a release on the same control.
                size_t released = dialog.ControlAt(event.xbutton.x, event.xbutton.y);
                size_t pressed = pressed_;
                pressed_ = Dialog::npos;
                if (released == Dialog::npos || released != pressed) return false;
                dialog.ClickAt(event.xbutton.x, event.xbutton.y);
                return true;
            }
            case DestroyNotify:
                // Another client destroyed the window: nothing is left to
                // answer, so the dialog ends (as Cancel) and the window is
                // not destroyed a second time.
                window_ = 0;
                return false;
            case ClientMessage:
                if (event.xclient.message_type == protocols_ && event.xclient.format == 32 &&
                    static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) {
                    dialog.Close();  // the close box is Cancel
                    return true;
                }
                return false;
            default:
                return false;
        }
    }

    bool OpenXftFont() {
#if BMP_WITH_XFT
        if (xftRetired) return false;
        xft_ = LoadXft();
        if (!xft_ || !buffer_) return false;
        connection_.usedXft = true;
        Visual* visual = x_.XDefaultVisual(d_, screen_);
        Colormap colormap = x_.XDefaultColormap(d_, screen_);
        for (const char* name : kXftFontNames) {
            xftFont_ = xft_->XftFontOpenName(d_, screen_, name);
            if (xftFont_) break;
        }
        if (!xftFont_) return false;
        XRenderColor black{0, 0, 0, 0xFFFF};
        if (!xft_->XftColorAllocValue(d_, visual, colormap, &black, &xftText_)) {
            xft_->XftFontClose(d_, xftFont_);
            xftFont_ = nullptr;
            return false;
        }
        xftDraw_ = xft_->XftDrawCreate(d_, buffer_, visual, colormap);
        return xftDraw_ != nullptr;
#else
        return false;
#endif
    }

    int TextWidth(const std::string& text) const {
#if BMP_WITH_XFT
        if (xftDraw_) {
            XGlyphInfo extents{};
            xft_->XftTextExtentsUtf8(d_, xftFont_, reinterpret_cast<const FcChar8*>(text.data()),
                                     static_cast<int>(text.size()), &extents);
            return extents.xOff;
        }
#endif
        if (!font_) return static_cast<int>(text.size()) * 6;
        return x_.XTextWidth(font_, text.c_str(), static_cast<int>(text.size()));
    }
    int Ascent() const {
#if BMP_WITH_XFT
        if (xftDraw_) return xftFont_->ascent;
#endif
        return font_ ? font_->ascent : 10;
    }
    int Descent() const {
#if BMP_WITH_XFT
        if (xftDraw_) return xftFont_->descent;
#endif
        return font_ ? font_->descent : 3;
    }

    // Text is always black on the dialog's face.
    void Text(const std::string& text, int x, int baseline) {
#if BMP_WITH_XFT
        if (xftDraw_) {
            xft_->XftDrawStringUtf8(xftDraw_, &xftText_, xftFont_, x, baseline,
                                    reinterpret_cast<const FcChar8*>(text.data()),
                                    static_cast<int>(text.size()));
            return;
        }
#endif
        x_.XSetForeground(d_, gc_, colours_.text);
        x_.XDrawString(d_, buffer_, gc_, x, baseline, text.c_str(), static_cast<int>(text.size()));
    }

    void Fill(int x, int y, int w, int h, unsigned long colour) {
        x_.XSetForeground(d_, gc_, colour);
        x_.XFillRectangle(d_, buffer_, gc_, x, y, static_cast<unsigned>(w),
                          static_cast<unsigned>(h));
    }

    void Line(int x1, int y1, int x2, int y2, unsigned long colour) {
        x_.XSetForeground(d_, gc_, colour);
        x_.XDrawLine(d_, buffer_, gc_, x1, y1, x2, y2);
    }

    void FocusFrame(int x, int y, int w, int h) {
        static const char kDots[] = {1, 1};
        x_.XSetForeground(d_, gc_, colours_.text);
        x_.XSetLineAttributes(d_, gc_, 0, LineOnOffDash, CapButt, JoinMiter);
        x_.XSetDashes(d_, gc_, 0, kDots, 2);
        x_.XDrawRectangle(d_, buffer_, gc_, x, y, static_cast<unsigned>(w),
                          static_cast<unsigned>(h));
        x_.XSetLineAttributes(d_, gc_, 0, LineSolid, CapButt, JoinMiter);
    }

    void PushButton(const Control& c, bool focused, bool markedDefault) {
        int x = c.rect.left;
        int y = c.rect.top;
        int w = c.rect.Width();
        int h = c.rect.Height();
        Fill(x, y, w, h, colours_.face);
        if (markedDefault) {
            // A black frame around the button that Enter activates.
            x_.XSetForeground(d_, gc_, colours_.text);
            x_.XDrawRectangle(d_, buffer_, gc_, x, y, static_cast<unsigned>(w - 1),
                              static_cast<unsigned>(h - 1));
            ++x;
            ++y;
            w -= 2;
            h -= 2;
        }
        Line(x, y, x + w - 2, y, colours_.light);
        Line(x, y, x, y + h - 2, colours_.light);
        Line(x, y + h - 1, x + w - 1, y + h - 1, colours_.dark);
        Line(x + w - 1, y, x + w - 1, y + h - 1, colours_.dark);
        Line(x + 1, y + h - 2, x + w - 2, y + h - 2, colours_.shadow);
        Line(x + w - 2, y + 1, x + w - 2, y + h - 2, colours_.shadow);
        int textX = c.rect.left + (c.rect.Width() - TextWidth(c.text)) / 2;
        int baseline = c.rect.top + (c.rect.Height() + Ascent() - Descent()) / 2;
        Text(c.text, textX, baseline);
        if (focused)
            FocusFrame(c.rect.left + 4, c.rect.top + 4, c.rect.Width() - 9, c.rect.Height() - 9);
    }

    void RadioButton(const Control& c, bool focused) {
        int centreY = c.rect.top + c.rect.Height() / 2;
        int x = c.rect.left;
        int y = centreY - kRadioDiameter / 2;
        unsigned d = kRadioDiameter;
        x_.XSetForeground(d_, gc_, colours_.field);
        x_.XFillArc(d_, buffer_, gc_, x, y, d, d, 0, 360 * 64);
        x_.XSetForeground(d_, gc_, colours_.shadow);
        x_.XDrawArc(d_, buffer_, gc_, x, y, d, d, 45 * 64, 180 * 64);
        x_.XSetForeground(d_, gc_, colours_.light);
        x_.XDrawArc(d_, buffer_, gc_, x, y, d, d, 225 * 64, 180 * 64);
        x_.XSetForeground(d_, gc_, colours_.dark);
        x_.XDrawArc(d_, buffer_, gc_, x + 1, y + 1, d - 2, d - 2, 45 * 64, 180 * 64);
        if (c.checked) {
            x_.XSetForeground(d_, gc_, colours_.text);
            x_.XFillArc(d_, buffer_, gc_, x + 4, y + 4, d - 8 + 1, d - 8 + 1, 0, 360 * 64);
        }
        int textX = x + kRadioDiameter + 5;
        int baseline = centreY + (Ascent() - Descent()) / 2;
        Text(c.text, textX, baseline);
        if (focused) {
            int textHeight = Ascent() + Descent();
            FocusFrame(textX - 2, centreY - textHeight / 2 - 1, TextWidth(c.text) + 3,
                       textHeight + 1);
        }
    }

    void Paint(const Dialog& dialog) {
        XCalls calls(x_, d_, &lost_);
        Fill(0, 0, width_, height_, colours_.face);
        size_t marked = dialog.MarkedDefault();
        const std::vector<Control>& controls = dialog.controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            const Control& c = controls[i];
            bool focused = i == dialog.focus();
            switch (c.kind) {
                case ControlKind::kPushButton:
                    PushButton(c, focused, i == marked);
                    break;
                case ControlKind::kRadioButton:
                    RadioButton(c, focused);
                    break;
                case ControlKind::kStaticText:
                    Text(c.text, c.rect.left, c.rect.top + Ascent());
                    break;
            }
        }
        x_.XCopyArea(d_, buffer_, window_, gc_, 0, 0, static_cast<unsigned>(width_),
                     static_cast<unsigned>(height_), 0, 0);
        x_.XFlush(d_);
    }

    const Xlib& x_;
    Connection& connection_;
    Display* d_;
    bool& lost_;
    int screen_ = 0;
    Window root_ = 0;
    Window window_ = 0;
    Pixmap buffer_ = 0;
    GC gc_ = nullptr;
    XFontStruct* font_ = nullptr;
#if BMP_WITH_XFT
    const Xft* xft_ = nullptr;
    XftFont* xftFont_ = nullptr;
    XftDraw* xftDraw_ = nullptr;
    XftColor xftText_{};
#endif
    Colours colours_{};
    int width_ = 0;
    int height_ = 0;
    Atom protocols_ = 0;
    Atom deleteWindow_ = 0;
    size_t pressed_ = Dialog::npos;
};

// Xlib itself would read DISPLAY; without it there is nothing to connect to,
// and libX11 is not even opened.
const char* DisplayName() {
    const char* name = std::getenv("DISPLAY");
    return name && *name ? name : nullptr;
}

}  // namespace

std::unique_ptr<Screen> OpenX11Screen() {
    const char* name = DisplayName();
    const Xlib* x = name ? LoadXlib() : nullptr;
    Connection* connection = x ? Connect(*x, name) : nullptr;
    if (!connection) return nullptr;
    return std::make_unique<X11Screen>(*x, *connection);
}

bool X11DisplayReachable() {
    const char* name = DisplayName();
    const Xlib* x = name ? LoadXlib() : nullptr;
    return x && Connect(*x, name);
}

}  // namespace win
