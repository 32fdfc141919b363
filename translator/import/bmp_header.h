// Reading a BMP file's headers, colour table or masks from an open stream,
// up to the first byte of the pixel data.
#pragma once

#include <cstdint>

#include "translator/host/host_services.h"
#include "translator/host/pixel_receptor.h"

inline constexpr uint32_t kCompressionNone = 0;
inline constexpr uint32_t kCompressionRle8 = 1;
inline constexpr uint32_t kCompressionRle4 = 2;
inline constexpr uint32_t kCompressionBitFields = 3;

// What the import works with, taken from the headers.
struct BmpHeader {
    int32_t width;     // at least 1
    int32_t height;    // rows, 0 or more
    int32_t rowOrder;  // kRowOrderBottomUp or kRowOrderTopDown, as stored
    uint32_t bits;     // 1, 2, 4, 8, 16, 24 or 32
    uint32_t compression;
    uint32_t redMask, greenMask, blueMask;  // for 16 and 32 bits
    int32_t hResolution, vResolution;       // dots per inch, 72 when the file has none
    uint32_t fileRowBytes;                  // a stored row, padded to 4 bytes
    uint8_t info[40];                       // the 40-byte info header, for the RLE decoder
};

// Reads the file header, the header size, the info or core header and the
// colour table or masks, and leaves the stream at the pixel data. Fills the
// description's counts and palette (everything else stays as it was) and
// refuses, with kErrInvalid, whatever the reader cannot deliver: an unknown
// header or depth or compression, a width below 1, rows that do not fit in
// a signed 32-bit count in any layout offered, a data start beyond 4 GiB.
ZefResult ReadBmpHeader(IZefStream* stream, BmpHeader* header, ImageDescription* description);

// The layouts offered for a depth, the preferred first; returns how many.
int32_t OfferedLayouts(uint32_t bits, PixelLayout layouts[2]);
