// The export's own pixel receptor: the BMP file writer. The module's
// receptor object forwards its four operations here.
#pragma once

#include "translator/export/codec_record.h"
#include "translator/host/pixel_receptor.h"

// Chooses the layout from the depth and, for RLE8, insists on the bottom row
// first; the depth, layout and row order then hold for the image that follows.
ZefResult SelectExportFormat(CodecRecord& codec, int32_t layoutCount, PixelLayout* layouts,
                             int32_t rowOrderCount, int32_t* rowOrders);
// Writes the file header, the info header and the colour table.
ZefResult BeginExportImage(CodecRecord& codec, const ImageDescription* description);
// Converts one row and writes it at its place, or feeds the RLE8 encoder.
ZefResult PutExportRow(CodecRecord& codec, int32_t rowIndex, const uint8_t* bytes);
// Finishes the encoder and patches the size fields.
ZefResult EndExportImage(CodecRecord& codec);
