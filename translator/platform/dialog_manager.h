// The dialog manager: the controls of one modal dialog built from its
// template, their checks and the focus, and what clicks and keys do to them.
// Both backends feed their input through it, so the keyboard and the radio
// groups behave the same headless and on screen.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "translator/platform/window_host.h"

namespace win {

struct Control {
    ControlKind kind;
    int32_t id;
    std::string text;
    Rect rect;  // client pixels
    uint32_t style;
    bool checked = false;
    size_t groupBegin = 0;  // the group: controls [groupBegin, groupEnd)
    size_t groupEnd = 0;
};

class Dialog {
  public:
    Dialog(WindowHandle handle, const DialogTemplate& dialogTemplate, WindowHandle owner,
           DialogProc proc);

    WindowHandle handle() const { return handle_; }
    WindowHandle owner() const { return owner_; }
    const std::string& caption() const { return caption_; }
    const std::vector<Control>& controls() const { return controls_; }
    // Index of the control with the focus, or npos.
    size_t focus() const { return focus_; }
    // The push button drawn as the one that Enter activates, or npos.
    size_t MarkedDefault() const;
    bool ended() const { return ended_; }
    intptr_t result() const { return result_; }

    // Screen rectangle of the client area.
    Rect windowRect;

    // Sends the initialisation message and sets the focus when asked to.
    void Initialise();
    void SendDestroy();
    void End(intptr_t result);

    // User input. Nothing happens once the dialog has ended.
    void Click(int32_t id);
    void ClickAt(int32_t x, int32_t y);
    void PressKey(Key key, bool shift);
    void Close();

    // Changes from outside: no notification reaches the procedure.
    void SetChecked(int32_t id, bool checked);
    bool CheckRadioButton(int32_t first, int32_t last, int32_t id);
    bool IsChecked(int32_t id) const;

    // The control under client pixel x, y, or npos.
    size_t ControlAt(int32_t x, int32_t y) const;

    DialogView View() const;

    static constexpr size_t npos = static_cast<size_t>(-1);

  private:
    size_t IndexOf(int32_t id) const;
    void Command(int32_t id);
    // Focus, check when automatic, and notify: what a click or Space does.
    void Activate(size_t index);
    void CheckInGroup(size_t index);
    void MoveTab(bool backwards);
    void MoveInRadioGroup(bool backwards);
    // The control that takes the focus when Tab reaches the control at `index`.
    size_t TabTarget(size_t index) const;

    WindowHandle handle_;
    WindowHandle owner_;
    DialogProc proc_;
    std::string caption_;
    std::string fontName_;
    uint16_t pointSize_;
    std::vector<Control> controls_;
    size_t focus_ = npos;
    bool ended_ = false;
    intptr_t result_ = -1;
};

}  // namespace win
