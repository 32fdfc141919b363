// libX11, opened with dlopen when a dialog is to be shown, so that the window
// library and the module that links it load and work where it is absent.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace win {

#define BMP_XLIB_FUNCTIONS(X) \
    X(XOpenDisplay)           \
    X(XCloseDisplay)          \
    X(XDefaultScreen)         \
    X(XRootWindow)            \
    X(XDisplayWidth)          \
    X(XDisplayHeight)         \
    X(XDefaultColormap)       \
    X(XDefaultVisual)         \
    X(XConnectionNumber)      \
    X(XSetErrorHandler)       \
    X(XSetIOErrorHandler)     \
    X(XSetIOErrorExitHandler) \
    X(XSync)                  \
    X(XFlush)                 \
    X(XPending)               \
    X(XNextEvent)             \
    X(XInternAtom)            \
    X(XCreateSimpleWindow)    \
    X(XDestroyWindow)         \
    X(XMapRaised)             \
    X(XMoveWindow)            \
    X(XSelectInput)           \
    X(XStoreName)             \
    X(XChangeProperty)        \
    X(XSetWMProtocols)        \
    X(XAllocSizeHints)        \
    X(XSetWMNormalHints)      \
    X(XAllocWMHints)          \
    X(XSetWMHints)            \
    X(XSetClassHint)          \
    X(XSetTransientForHint)   \
    X(XFree)                  \
    X(XGetWindowAttributes)   \
    X(XTranslateCoordinates)  \
    X(XSetInputFocus)         \
    X(XLookupKeysym)          \
    X(XAllocColor)            \
    X(XLoadQueryFont)         \
    X(XFreeFont)              \
    X(XTextWidth)             \
    X(XCreateGC)              \
    X(XFreeGC)                \
    X(XSetForeground)         \
    X(XSetFont)               \
    X(XSetLineAttributes)     \
    X(XSetDashes)             \
    X(XCreatePixmap)          \
    X(XFreePixmap)            \
    X(XDefaultDepth)          \
    X(XCopyArea)              \
    X(XFillRectangle)         \
    X(XDrawRectangle)         \
    X(XDrawLine)              \
    X(XFillArc)               \
    X(XDrawArc)               \
    X(XDrawString)

struct Xlib {
#define BMP_XLIB_MEMBER(name) decltype(&::name) name = nullptr;
    BMP_XLIB_FUNCTIONS(BMP_XLIB_MEMBER)
#undef BMP_XLIB_MEMBER
};

// The functions of libX11, or null when the library or one of them is absent.
// Opened once and kept for the life of the process.
const Xlib* LoadXlib();

}  // namespace win
