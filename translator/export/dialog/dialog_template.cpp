#include "translator/export/dialog/dialog_template.h"

#include <array>
#include <cstddef>

namespace {

using win::ControlKind;

// One radio button a depth, in the table's order, in one column: 10.75
// dialog units apart, each rounded to the nearest unit with a half down
// (7, 18, 28, 39, 50 for five). OK and Cancel stand 16 units below the last
// and the dialog ends 21 below them, so that the dialog grows with the table.
constexpr int16_t DepthButtonY(int32_t n) {
    return int16_t(7 + (43 * n + 1) / 4);
}
constexpr int16_t kPushButtonY = DepthButtonY(kOutputDepthCount - 1) + 16;
constexpr int16_t kDialogHeight = kPushButtonY + 21;

constexpr int32_t kOptionsItemCount = kOutputDepthCount + 3;

constexpr std::array<win::DialogItemTemplate, kOptionsItemCount> OptionsItems() {
    std::array<win::DialogItemTemplate, kOptionsItemCount> items{};
    items[0] = {ControlKind::kPushButton, win::kIdOk, "OK", 35, kPushButtonY, 50, 14,
                win::kStyleDefaultButton | win::kStyleTabStop | win::kStyleGroup};
    items[1] = {ControlKind::kPushButton, win::kIdCancel, "Cancel", 90, kPushButtonY, 50, 14,
                win::kStyleTabStop};
    for (int32_t n = 0; n < kOutputDepthCount; ++n) {
        // The radio group carries a tab stop on its first button: without one
        // the keyboard could never reach it.
        const uint32_t first = n == 0 ? win::kStyleGroup | win::kStyleTabStop : 0;
        items[size_t(2 + n)] = {ControlKind::kRadioButton,
                                kFirstDepthButton + kOutputDepths[n].choice,
                                kOutputDepths[n].label,
                                51,
                                DepthButtonY(n),
                                89,
                                10,
                                win::kStyleAutomatic | first};
    }
    items[size_t(2 + kOutputDepthCount)] = {ControlKind::kStaticText, win::kIdNone, "Color Depth:",
                                            7, 7, 42, 8, win::kStyleLeftAligned | win::kStyleGroup};
    return items;
}

constexpr std::array<win::DialogItemTemplate, kOptionsItemCount> kOptionsItems = OptionsItems();

constexpr win::DialogTemplate kOptionsDialog = {
    win::kStylePopup | win::kStyleCaption | win::kStyleSystemMenu | win::kStyleModalFrame,
    0,
    0,
    153,
    kDialogHeight,
    "BMP Options",
    "MS Sans Serif",
    8,
    kOptionsItems.data(),
    uint16_t(kOptionsItems.size()),
};

struct DialogResource {
    int32_t id;
    const win::DialogTemplate* dialog;
};

constexpr DialogResource kDialogResources[] = {
    {kOptionsDialogId, &kOptionsDialog},
};

}  // namespace

// The null test comes first because two null handles would otherwise compare equal and pass as a
// match.
const win::DialogTemplate* FindDialogTemplate(void* module, void* ownModule, int32_t id) {
    if (module == nullptr || module != ownModule) return nullptr;
    for (const DialogResource& r : kDialogResources)
        if (r.id == id) return r.dialog;
    return nullptr;
}
