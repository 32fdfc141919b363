// The screen backend: a real window on an X display.
#include "translator/platform/screen.h"

namespace win {

std::unique_ptr<Screen> OpenX11Screen() {
    return nullptr;
}
bool X11DisplayReachable() {
    return false;
}

}  // namespace win
