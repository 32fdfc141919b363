/*
 * Holds the options dialog as constant tables and returns it for a matching module handle and
 * resource id. The handle is compared with the shared `moduleHandle`, so a lookup succeeds only
 * once that has been set. The returned template is static data and stays valid without being
 * released.
 */
#include "translator/export/dialog_template.h"

#include "translator/module/module_state.h"

namespace {

using win::ControlKind;

// The radio group carries a tab stop on its first button: without one the
// keyboard could never reach it.
constexpr win::DialogItemTemplate kOptionsItems[] = {
    {ControlKind::kPushButton, win::kIdOk, "OK", 35, 66, 50, 14,
     win::kStyleDefaultButton | win::kStyleTabStop | win::kStyleGroup},
    {ControlKind::kPushButton, win::kIdCancel, "Cancel", 90, 66, 50, 14, win::kStyleTabStop},
    {ControlKind::kRadioButton, 1000, "8-Bit Uncompressed", 51, 7, 89, 10,
     win::kStyleAutomatic | win::kStyleGroup | win::kStyleTabStop},
    {ControlKind::kRadioButton, 1001, "8-Bit Compressed", 51, 18, 89, 10, win::kStyleAutomatic},
    {ControlKind::kRadioButton, 1002, "16-Bit", 51, 28, 89, 10, win::kStyleAutomatic},
    {ControlKind::kRadioButton, 1003, "24-Bit", 51, 39, 89, 10, win::kStyleAutomatic},
    {ControlKind::kRadioButton, 1004, "32-Bit with Alpha", 51, 50, 89, 10, win::kStyleAutomatic},
    {ControlKind::kStaticText, win::kIdNone, "Color Depth:", 7, 7, 42, 8,
     win::kStyleLeftAligned | win::kStyleGroup},
};

// The radio buttons' ids are written out as 1000 to 1004 and must stay consecutive and equal to
// the range kFirstDepthButton to kLastDepthButton. The item count follows the array's size.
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

// A null module is refused before the comparison, since it would equal a `moduleHandle` that is
// still null.
const win::DialogTemplate* FindDialogTemplate(void* module, int32_t id) {
    if (module == nullptr || module != moduleHandle) return nullptr;
    for (const DialogResource& r : kDialogResources)
        if (r.id == id) return r.dialog;
    return nullptr;
}
