// The row under construction of the RLE8/RLE4 decoder: one stored row of
// indices, built in place and handed to the receptor when a code ends it.
#pragma once

#include <cstdint>

#include "translator/host/pixel_receptor.h"
#include "translator/pixels/row_expansion.h"

struct RleLineBuffer {
    IZefReceptorPixels* receptor;  // borrowed
    uint8_t* data;                 // `capacity` bytes, 0 when created and after every hand-over
    uint32_t capacity;             // bytes of one stored row, a multiple of 4
    uint32_t x;                    // column of the next pixel, at most pixelCapacity
    // RLE8: the bytes from x up to here may hold what a short run's wide
    // store put past its end; they are cleared before a skip or a hand-over.
    uint32_t dirty;
    int32_t width;
    int32_t height;
    int32_t rowIndex;  // from the top; outside 0 to height - 1 once every row went out
    PixelLayout layout;
    PaletteEntry palette[256];
    Indices8Table indices8;  // the palette laid out for RLE8 rows to RGB
    Indices4Table indices4;  // and for RLE4 rows
    uint32_t bits;           // 8 or 4
    int32_t rowOrder;

    // Pixels that the stored row holds, padding included.
    uint32_t PixelCapacity() const { return bits == 8 ? capacity : 2 * capacity; }
    bool Complete() const { return rowIndex < 0 || rowIndex >= height; }

    // `count` pixels from column x on, alternating `even` and `odd` (the
    // same value for RLE8, the two nibbles of the colour byte for RLE4).
    // Pixels past the stored row are lost; x moves by `count` regardless.
    void PlaceRun(uint32_t count, uint8_t even, uint8_t odd);
    // `count` pixels packed `bits` each in `source`, leftmost in the high bits.
    void PlacePacked(uint32_t count, const uint8_t* source);
    // Moves x by dx when that stays inside the stored row; otherwise nothing.
    void Skip(uint64_t dx);

    // The row as it would go out now: every pixel not placed is 0.
    const uint8_t* Row();

    // Hands the row over as it stands (all 0 when nothing was placed) and
    // starts the next one at column 0. Does nothing once every row went out.
    ZefResult FlushRow();
};

// Whether rows of `width` pixels at `bits` 8 or 4 can be built and handed
// over in `layout`: a width of at least 1 whose stored row, and RGB row for a
// layout other than indexed, fit in a signed 32-bit count; a height of 0 on.
bool RleRowFits(uint32_t bits, int32_t width, int32_t height, PixelLayout layout);

// A line buffer with its data zeroed, or null when either cannot be obtained
// or the row does not fit.
RleLineBuffer* NewRleLineBuffer(uint32_t bits, IZefReceptorPixels* receptor, int32_t width,
                                int32_t height, const ImageDescription& description,
                                int32_t rowOrder);
void DeleteRleLineBuffer(RleLineBuffer* buffer);
