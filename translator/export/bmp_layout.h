// What the file writer puts into a BMP file at each export depth: the file
// header, the 40-byte info header, the colour table of the 8-bit depths, and
// the row length. Pure functions of their arguments.
#pragma once

#include <cstdint>

#include "translator/format/output_depth.h"
#include "translator/host/pixel_receptor.h"

// The built-in 8-bit colour table: index bits rrrgggbb, each channel's bits
// repeated to 8 (blue: b * 85). Entry 0 black, entry 255 white.
struct Colour332 {
    uint8_t red, green, blue;
};
Colour332 Palette332(uint8_t index);

// Pixels per metre from dots per inch, both ways: 39.3696 per inch and
// truncated; 72 dots per inch when either resolution is below 1; clamped to
// what the signed 32-bit header fields hold.
struct PixelsPerMetre {
    int32_t horizontal;
    int32_t vertical;
};
PixelsPerMetre ResolutionOf(int32_t hResolution, int32_t vResolution);

void FillFileHeader(uint8_t* header, uint32_t fileSize, uint32_t dataOffset);
void FillInfoHeader(uint8_t* header, int32_t width, int32_t height, const OutputDepth& depth,
                    uint32_t imageSize, PixelsPerMetre resolution, uint32_t coloursUsed);

// Entries of the description's palette that the colour table takes: for
// indexed rows the larger of `paletteCount` and `paletteSize`, at most 256;
// 0 for dithered RGB rows, which index the built-in table.
int32_t TableEntriesFrom(const ImageDescription& description, PixelLayout layout);
// The colour table of `tableEntries` entries (at most 256), blue, green,
// red, 0 per entry: the description's first `entries` colours (high bytes)
// and zeros after them, or the built-in table when `entries` is 0.
void FillColourTable(uint8_t* table, const ImageDescription& description, int32_t entries,
                     uint32_t tableEntries);
