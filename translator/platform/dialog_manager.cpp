/*
 * Runs a dialog from a template: controls live in one list, and groups, tab stops and the focus
 * are indices into it, with npos for no focus. Construction converts dialog units to pixels and
 * works out the groups, which tabbing, arrow keys and radio checking then rely on. Clicks, Space
 * and arrow keys go through Activate, which updates focus and checks before the dialog procedure
 * gets its command; Enter, Escape and Close send a command directly. Once End has stored a result,
 * clicks, keys and Close are ignored.
 */
#include "translator/platform/dialog_manager.h"

namespace win {

namespace {

// Right and bottom edges are outside: a control from x 10 to 20 takes 10 but not 20, so neighbours
// sharing an edge never both match.
bool Contains(const Rect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool IsRadio(const Control& c) {
    return c.kind == ControlKind::kRadioButton;
}

// A stop of the Tab cycle: one push button, or a whole group of radio buttons.
struct TabUnit {
    size_t begin;
    size_t end;
    size_t stop;  // the control that carries the tab stop
};

std::vector<TabUnit> TabUnits(const std::vector<Control>& controls) {
    std::vector<TabUnit> units;
    for (size_t i = 0; i < controls.size(); ++i) {
        const Control& c = controls[i];
        if (!(c.style & kStyleTabStop) || c.kind == ControlKind::kStaticText) continue;
        TabUnit unit = IsRadio(c) ? TabUnit{c.groupBegin, c.groupEnd, i} : TabUnit{i, i + 1, i};
        // The first tab stop stays the unit's stop: radio buttons 3 to 5 with tab stops on 3 and 4
        // give one unit {3, 6, 3}.
        if (!units.empty() && units.back().begin == unit.begin && units.back().end == unit.end)
            continue;  // a second tab stop in the same radio group
        units.push_back(unit);
    }
    return units;
}

}  // namespace

Dialog::Dialog(WindowHandle handle, const DialogTemplate& t, WindowHandle owner, DialogProc proc)
    : handle_(handle),
      owner_(owner),
      proc_(proc),
      caption_(t.caption ? t.caption : ""),
      fontName_(t.fontName ? t.fontName : ""),
      pointSize_(t.pointSize) {
    int32_t left = DialogUnitsToPixelsX(t.x);
    int32_t top = DialogUnitsToPixelsY(t.y);
    windowRect = {left, top, left + DialogUnitsToPixelsX(t.width),
                  top + DialogUnitsToPixelsY(t.height)};
    controls_.reserve(t.itemCount);
    for (uint16_t i = 0; i < t.itemCount; ++i) {
        const DialogItemTemplate& item = t.items[i];
        // Sizes convert on their own, as the frame's does, so controls of one
        // size in units are of one size in pixels wherever they stand.
        int32_t x = DialogUnitsToPixelsX(item.x);
        int32_t y = DialogUnitsToPixelsY(item.y);
        Rect rect{x, y, x + DialogUnitsToPixelsX(item.width),
                  y + DialogUnitsToPixelsY(item.height)};
        controls_.push_back(
            Control{item.kind, item.id, item.text ? item.text : "", rect, item.style});
    }
    // A group starts at a control marked so (or at the first) and runs to the next.
    size_t begin = 0;
    // Runs one step past the last control to close the final group. With five controls and a mark
    // on 3, i = 3 writes the range 0 to 3 and i = 5 writes 3 to 5, ends exclusive.
    for (size_t i = 0; i <= controls_.size(); ++i) {
        if (i == controls_.size() || (i > 0 && (controls_[i].style & kStyleGroup))) {
            for (size_t k = begin; k < i; ++k) {
                controls_[k].groupBegin = begin;
                controls_[k].groupEnd = i;
            }
            begin = i;
        }
    }
}

// With duplicate ids the first control wins; kIdNone finds nothing, even if controls carry it.
size_t Dialog::IndexOf(int32_t id) const {
    if (id == kIdNone) return npos;
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].id == id) return i;
    return npos;
}

// A focused push button takes the default mark from the one styled as default. Enter and View both
// ask here, so the button drawn as default is the one Enter presses.
size_t Dialog::MarkedDefault() const {
    if (focus_ != npos && controls_[focus_].kind == ControlKind::kPushButton) return focus_;
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].kind == ControlKind::kPushButton &&
            (controls_[i].style & kStyleDefaultButton))
            return i;
    return npos;
}

void Dialog::Initialise() {
    // A zero return leaves the focus as the procedure set it. The ended_ test must follow the
    // call, since the procedure may end the dialog while handling the message.
    if (proc_(handle_, kMsgInitDialog, 0, 0) && !ended_) {
        std::vector<TabUnit> units = TabUnits(controls_);
        if (!units.empty()) focus_ = TabTarget(units.front().stop);
    }
}

void Dialog::SendDestroy() {
    proc_(handle_, kMsgDestroy, 0, 0);
}

// The first result stands; later calls change nothing. No destroy message is sent from here, that
// is SendDestroy's job.
void Dialog::End(intptr_t result) {
    if (ended_) return;
    ended_ = true;
    result_ = result;
}

void Dialog::Command(int32_t id) {
    proc_(handle_, kMsgCommand, CommandParam(static_cast<uint16_t>(id), kNotifyClicked), 0);
}

void Dialog::CheckInGroup(size_t index) {
    const Control& c = controls_[index];
    for (size_t k = c.groupBegin; k < c.groupEnd; ++k)
        if (IsRadio(controls_[k])) controls_[k].checked = (k == index);
}

void Dialog::Activate(size_t index) {
    Control& c = controls_[index];
    if (c.kind == ControlKind::kStaticText) return;
    focus_ = index;
    // Checked before the command goes out, so a procedure that asks IsChecked sees the new choice.
    // Radio buttons without the automatic style keep their state until the procedure changes it.
    if (IsRadio(c) && (c.style & kStyleAutomatic)) CheckInGroup(index);
    Command(c.id);
}

void Dialog::Click(int32_t id) {
    if (ended_) return;
    if (size_t i = IndexOf(id); i != npos) Activate(i);
}

size_t Dialog::ControlAt(int32_t x, int32_t y) const {
    for (size_t i = 0; i < controls_.size(); ++i)
        if (Contains(controls_[i].rect, x, y)) return i;
    return npos;
}

void Dialog::ClickAt(int32_t x, int32_t y) {
    if (ended_) return;
    if (size_t i = ControlAt(x, y); i != npos) Activate(i);
}

// Tab enters a radio group at its checked button, or at the given stop when none is checked.
size_t Dialog::TabTarget(size_t index) const {
    const Control& c = controls_[index];
    if (!IsRadio(c)) return index;
    for (size_t k = c.groupBegin; k < c.groupEnd; ++k)
        if (IsRadio(controls_[k]) && controls_[k].checked) return k;
    return index;
}

void Dialog::MoveTab(bool backwards) {
    std::vector<TabUnit> units = TabUnits(controls_);
    if (units.empty()) return;
    size_t n = units.size();
    // Also the wrap-around result when no unit lies beyond the focus in the direction of travel.
    size_t next = backwards ? n - 1 : 0;
    bool inUnit = false;
    for (size_t k = 0; k < n && focus_ != npos; ++k) {
        if (focus_ >= units[k].begin && focus_ < units[k].end) {
            // Adding n first keeps the unsigned index from going below zero: from unit 0 of 3
            // backwards, (0 + 3 - 1) % 3 = 2.
            next = backwards ? (k + n - 1) % n : (k + 1) % n;
            inUnit = true;
            break;
        }
    }
    if (!inUnit && focus_ != npos) {
        // The focus is on a control that Tab does not stop at: go on from its place.
        if (backwards) {
            for (size_t k = 0; k < n; ++k)
                if (units[k].end <= focus_) next = k;
        } else {
            // Scans downwards so that the nearest unit is written last: with units starting at 1,
            // 4 and 6 and the focus on 3, next becomes 2, then 1, the unit at 4.
            for (size_t k = n; k-- > 0;)
                if (units[k].begin > focus_) next = k;
        }
    }
    focus_ = TabTarget(units[next].stop);
}

// Needs a focused control, which PressKey checks. The neighbour is activated, not just focused, so
// an arrow key also sends a command; a lone radio button does nothing.
void Dialog::MoveInRadioGroup(bool backwards) {
    const Control& c = controls_[focus_];
    size_t begin = c.groupBegin;
    size_t count = c.groupEnd - begin;
    for (size_t step = 1; step < count; ++step) {
        size_t offset = focus_ - begin;
        // Wraps within the group: three controls from index 2, focus on 2, backwards gives offset
        // (0 + 3 - 1) % 3 = 2, control 4.
        size_t k = begin + (backwards ? (offset + count - step) % count : (offset + step) % count);
        if (IsRadio(controls_[k])) {
            Activate(k);
            return;
        }
    }
}

void Dialog::PressKey(Key key, bool shift) {
    if (ended_) return;
    bool onRadio = focus_ != npos && IsRadio(controls_[focus_]);
    bool onButton = focus_ != npos && controls_[focus_].kind == ControlKind::kPushButton;
    switch (key) {
        case Key::kTab:
            MoveTab(shift);
            break;
        case Key::kUp:
        case Key::kLeft:
            if (onRadio) MoveInRadioGroup(true);
            break;
        case Key::kDown:
        case Key::kRight:
            if (onRadio) MoveInRadioGroup(false);
            break;
        case Key::kSpace:
            if (onRadio || onButton) Activate(focus_);
            break;
        case Key::kEnter:
            if (onButton) {
                Command(controls_[focus_].id);
            } else {
                size_t marked = MarkedDefault();
                // Without a default button kIdOk is sent even if no control has that id. The focus
                // stays put, unlike with Space.
                Command(marked != npos ? controls_[marked].id : kIdOk);
            }
            break;
        case Key::kEscape:
            Command(kIdCancel);
            break;
    }
}

// Only asks: the procedure receives the cancel command, and the dialog stays open unless End is
// called.
void Dialog::Close() {
    if (!ended_) Command(kIdCancel);
}

void Dialog::SetChecked(int32_t id, bool checked) {
    if (size_t i = IndexOf(id); i != npos) controls_[i].checked = checked;
}

// Goes by id range, not by group or kind. An id outside the range clears the whole range, and the
// result tells whether the range held any control, not whether one was checked.
bool Dialog::CheckRadioButton(int32_t first, int32_t last, int32_t id) {
    bool any = false;
    for (Control& c : controls_) {
        if (c.id < first || c.id > last || c.id == kIdNone) continue;
        c.checked = (c.id == id);
        any = true;
    }
    return any;
}

bool Dialog::IsChecked(int32_t id) const {
    size_t i = IndexOf(id);
    return i != npos && controls_[i].checked;
}

DialogView Dialog::View() const {
    DialogView view{handle_,    owner_,  caption_, fontName_, pointSize_,
                    windowRect, kIdNone, ended_,   result_,   {}};
    if (focus_ != npos) view.focusId = controls_[focus_].id;
    size_t marked = MarkedDefault();
    for (size_t i = 0; i < controls_.size(); ++i) {
        const Control& c = controls_[i];
        view.controls.push_back(ControlView{c.kind, c.id, c.text, c.rect, c.style, c.checked,
                                            i == focus_, i == marked});
    }
    return view;
}

}  // namespace win
