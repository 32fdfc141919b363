#include "translator/export/dialog/options_dialog.h"

#include "translator/export/dialog/dialog_template.h"
#include "translator/format/output_depth.h"

int32_t dialogChoice = kDefaultDepth;

namespace {

int32_t ButtonForChoice(int32_t choice) {
    return kFirstDepthButton + DepthOf(choice).choice;
}

int32_t CheckedChoice(win::WindowHandle window) {
    for (int32_t id = kFirstDepthButton; id <= kLastDepthButton; ++id)
        if (win::IsButtonChecked(window, id)) return id - kFirstDepthButton;
    return kDefaultDepth;
}

}  // namespace

bool OptionsDialogProc(win::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t) {
    switch (message) {
        case win::kMsgInitDialog:
            win::CheckRadioButton(window, kFirstDepthButton, kLastDepthButton,
                                  ButtonForChoice(dialogChoice));
            CentreOnOwner(window, win::GetOwner(window));
            return true;  // the dialog manager sets the focus
        case win::kMsgCommand:
            switch (static_cast<uint16_t>(wParam & 0xFFFF)) {
                case win::kIdOk:
                    dialogChoice = CheckedChoice(window);
                    win::EndDialog(window, 0);
                    return true;
                case win::kIdCancel:
                    win::EndDialog(window, 1);
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

void CentreOnOwner(win::WindowHandle window, win::WindowHandle owner) {
    // In 64 bits: the rectangles' edges may lie anywhere in 32 bits, and their
    // sizes and sums must not overflow on the way to a place on the screen.
    win::Rect dialog{};
    win::GetWindowRect(window, &dialog);
    int64_t dW = int64_t{dialog.right} - dialog.left;
    int64_t dH = int64_t{dialog.bottom} - dialog.top;

    win::Rect ownerRect{};
    bool ownerKnown = owner != 0 && win::GetWindowRect(owner, &ownerRect);

    win::DeviceContext dc = win::GetDeviceContext(window);
    int32_t sW = win::GetDeviceCaps(dc, win::DeviceCap::kHorzRes);
    int32_t sH = win::GetDeviceCaps(dc, win::DeviceCap::kVertRes);
    win::ReleaseDeviceContext(window, dc);

    // Without an owner that the window system knows, the screen stands in for it.
    if (!ownerKnown) ownerRect = {0, 0, sW, sH};
    int64_t oW = int64_t{ownerRect.right} - ownerRect.left;
    int64_t oH = int64_t{ownerRect.bottom} - ownerRect.top;

    // The halvings truncate toward zero; the far-edge clamp applies only when
    // the near-edge one did not.
    int64_t x = ownerRect.left + (oW - dW) / 2;
    if (x < 0) {
        x = 0;
    } else if (x + dW > sW) {
        x = sW - dW;
    }
    int64_t y = ownerRect.top + (oH - dH) / 2;
    if (y < 0) {
        y = 0;
    } else if (y + dH > sH) {
        y = sH - dH;
    }
    win::SetWindowPos(window, static_cast<int32_t>(x), static_cast<int32_t>(y), 0, 0,
                      win::kPosNoSize | win::kPosNoZOrder);
}

intptr_t RunOptionsDialog(void* module, void* ownModule, win::WindowHandle owner) {
    const win::DialogTemplate* dialog = FindDialogTemplate(module, ownModule, kOptionsDialogId);
    if (!dialog) return -1;
    return win::RunModalDialog(dialog, owner, &OptionsDialogProc);
}
