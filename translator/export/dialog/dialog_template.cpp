/*
 * Describes the options dialog as constant data and finds it by resource id. The depth buttons
 * take their ids and labels from the DepthChoice values and kOutputDepths, so a button's id minus
 * kFirstDepthButton is the depth it selects. The lookup hands out pointers into these static
 * tables, which the caller must not free.
 */
#include "translator/export/dialog/dialog_template.h"

namespace {

using win::ControlKind;

// The radio group carries a tab stop on its first button: without one the
// keyboard could never reach it.
constexpr win::DialogItemTemplate kOptionsItems[] = {
    {ControlKind::kPushButton, win::kIdOk, "OK", 35, 66, 50, 14,
     win::kStyleDefaultButton | win::kStyleTabStop | win::kStyleGroup},
    {ControlKind::kPushButton, win::kIdCancel, "Cancel", 90, 66, 50, 14, win::kStyleTabStop},
    {ControlKind::kRadioButton, kFirstDepthButton + kDepth8, kOutputDepths[kDepth8].label, 51, 7,
     89, 10, win::kStyleAutomatic | win::kStyleGroup | win::kStyleTabStop},
    {ControlKind::kRadioButton, kFirstDepthButton + kDepth8Rle, kOutputDepths[kDepth8Rle].label, 51,
     18, 89, 10, win::kStyleAutomatic},
    {ControlKind::kRadioButton, kFirstDepthButton + kDepth16, kOutputDepths[kDepth16].label, 51, 28,
     89, 10, win::kStyleAutomatic},
    {ControlKind::kRadioButton, kFirstDepthButton + kDepth24, kOutputDepths[kDepth24].label, 51, 39,
     89, 10, win::kStyleAutomatic},
    {ControlKind::kRadioButton, kFirstDepthButton + kDepth32, kOutputDepths[kDepth32].label, 51, 50,
     89, 10, win::kStyleAutomatic},
    {ControlKind::kStaticText, win::kIdNone, "Color Depth:", 7, 7, 42, 8,
     win::kStyleLeftAligned | win::kStyleGroup},
};

// The position is left at 0, 0 because OptionsDialogProc centres the window when it starts. The
// item count is derived from the array, so a control added there is picked up here.
constexpr win::DialogTemplate kOptionsDialog = {
    win::kStylePopup | win::kStyleCaption | win::kStyleSystemMenu | win::kStyleModalFrame,
    0,
    0,
    153,
    87,
    "BMP Options",
    "MS Sans Serif",
    8,
    kOptionsItems,
    sizeof kOptionsItems / sizeof kOptionsItems[0],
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
