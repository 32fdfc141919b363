// Building the actions of headless scripts in tests, and a headless window
// system in its starting state.
#pragma once

#include <cstdlib>

#include "translator/platform/window_host.h"

namespace script {

inline win::ScriptAction Click(int32_t id) {
    win::ScriptAction a{win::ScriptAction::Kind::kClick};
    a.id = id;
    return a;
}

inline win::ScriptAction ClickAt(int32_t x, int32_t y) {
    win::ScriptAction a{win::ScriptAction::Kind::kClickAt};
    a.x = x;
    a.y = y;
    return a;
}

inline win::ScriptAction Press(win::Key key, bool shift = false) {
    win::ScriptAction a{win::ScriptAction::Kind::kKey};
    a.key = key;
    a.shift = shift;
    return a;
}

inline win::ScriptAction SetCheck(int32_t id, bool checked) {
    win::ScriptAction a{win::ScriptAction::Kind::kSetCheck};
    a.id = id;
    a.checked = checked;
    return a;
}

inline const win::ScriptAction kClose{win::ScriptAction::Kind::kClose};
inline const win::ScriptAction kInspect{win::ScriptAction::Kind::kInspect};

// The headless backend on a 1024 x 768 screen, no script, no views kept;
// DISPLAY unset, so nothing reaches a real display by mistake.
inline void ResetHeadless() {
    unsetenv("DISPLAY");
    win::SetBackend(win::Backend::kHeadless);
    win::SetHeadlessScreen(1024, 768);
    win::ClearScript();
    win::TakeDialogViews();
}

}  // namespace script
