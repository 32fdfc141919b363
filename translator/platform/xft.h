// libXft, opened with dlopen beside libX11 for anti-aliased text with the
// fonts that fontconfig finds; the core fonts serve where it is absent.
#pragma once

#if BMP_WITH_XFT
#include <X11/Xft/Xft.h>

namespace win {

#define BMP_XFT_FUNCTIONS(X) \
    X(XftFontOpenName)       \
    X(XftFontClose)          \
    X(XftDrawCreate)         \
    X(XftDrawDestroy)        \
    X(XftDrawStringUtf8)     \
    X(XftTextExtentsUtf8)    \
    X(XftColorAllocValue)    \
    X(XftColorFree)

struct Xft {
#define BMP_XFT_MEMBER(name) decltype(&::name) name = nullptr;
    BMP_XFT_FUNCTIONS(BMP_XFT_MEMBER)
#undef BMP_XFT_MEMBER
};

// The functions of libXft, or null when it or one of them is absent.
const Xft* LoadXft();

}  // namespace win
#endif
