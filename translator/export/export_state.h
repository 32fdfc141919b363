// Export state kept in the instance after its listed fields: what a write
// needs beyond them (appended, so the listed offsets stay where hosts expect).
// All zero is the state of a fresh instance: no format chosen, no image open.
#pragma once

#include <cstdint>

#include "translator/pixels/row_conversion.h"

// The receptor's progress through one image.
enum class ExportPhase : uint8_t {
    Idle,          // SelectFormat is due
    FormatChosen,  // SelectFormat succeeded; BeginImage is due
    ImageOpen,     // BeginImage succeeded; rows and EndImage are due
};

struct ExportState {
    ExportPhase phase;
    // Fixed by SelectFormat for the whole image, so options changed in the
    // middle of a write take effect at the next image.
    int32_t depth;   // a DepthChoice
    int32_t layout;  // the PixelLayout agreed on
    RowConversion convert;
    uint32_t headerStart;  // stream position of the file header
    uint32_t dataOffset;   // from the file header to the pixel data
    uint32_t pixelBytes;   // of a converted row before its padding
    int32_t rowsAccepted;
};
