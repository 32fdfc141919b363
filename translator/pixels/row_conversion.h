// The export's row conversions, from a receptor layout to the pixels of a
// BMP depth. Each writes `count` pixels into a buffer that never overlaps the
// source, keeps no state (the dither aside) and allocates nothing.
#pragma once

#include <cstdint>

#include "translator/format/output_depth.h"
#include "translator/host/pixel_receptor.h"

// RGBA to the stored blue, green, red, alpha.
void RgbaToBgra(uint8_t* destination, const uint8_t* source, int32_t count);
// RGB to blue, green, red and an opaque 255.
void RgbToBgra(uint8_t* destination, const uint8_t* source, int32_t count);
// RGB to 16-bit 5-5-5 little-endian words, bit 15 clear.
void RgbTo555(uint8_t* destination, const uint8_t* source, int32_t count);
// Packed indices of 1, 2 or 4 bits (leftmost pixel in the high bits) or
// 8-bit indices to one index a byte.
template <int Bits>
void UnpackIndices(uint8_t* destination, const uint8_t* source, int32_t count);

// One row procedure for every pairing, chosen once per image, so that the
// row loop never looks at the layout or depth again. The row index matters
// to the dither only.
using RowConversion = void (*)(uint8_t* destination, const uint8_t* source, int32_t count,
                               int32_t rowIndex);

// The conversion of rows in `layout` (indices of `componentBits`) to the
// pixels of `depth`; null for a pairing that the file writer never agrees
// to (RGBA below 32 bits, indices above 8 bits).
RowConversion ChooseRowConversion(PixelLayout layout, int32_t componentBits, DepthChoice depth);
// True for the conversion that passes every byte as it is (8-bit indices to
// 8 bits): a row of it that needs no padding is already what the file holds.
bool ConversionCopies(RowConversion convert);
