#include "translator/export/bmp_layout.h"

#include <cstring>

#include "translator/format/little_endian.h"

namespace {

uint8_t Repeat3(uint32_t v) {
    // The three bits fill the byte from the top, so 0 stays 0 and 7 becomes 255. For v = 5 (101)
    // the parts are 160, 20 and 2, giving 182 (10110110).
    return static_cast<uint8_t>((v << 5) | (v << 2) | (v >> 1));
}

// The factor is 39.3696, not 1 / 0.0254: 300 dots per inch give 11810.
int32_t ToPixelsPerMetre(int32_t dotsPerInch) {
    const double perMetre = dotsPerInch * 39.3696;
    // Converting a double beyond the int32_t range is undefined, hence the test before the cast.
    return perMetre >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(perMetre);
}

}  // namespace

Colour332 Palette332(uint8_t index) {
    return {Repeat3(index >> 5u), Repeat3((index >> 2u) & 7u),
            static_cast<uint8_t>((index & 3u) * 85)};
}

PixelsPerMetre ResolutionOf(int32_t hResolution, int32_t vResolution) {
    if (hResolution < 1 || vResolution < 1) {
        // 72 * 39.3696 is 2834.6, stored as 2834.
        const int32_t standard = ToPixelsPerMetre(72);
        return {standard, standard};
    }
    return {ToPixelsPerMetre(hResolution), ToPixelsPerMetre(vResolution)};
}

void FillFileHeader(uint8_t* header, uint32_t fileSize, uint32_t dataOffset) {
    std::memset(header, 0, kFileHeaderBytes);
    header[0] = 'B';
    header[1] = 'M';
    Store32(header + kFileSizeField, fileSize);
    Store32(header + kDataOffsetField, dataOffset);
}

void FillInfoHeader(uint8_t* header, int32_t width, int32_t height, const OutputDepth& depth,
                    uint32_t imageSize, PixelsPerMetre resolution, uint32_t coloursUsed) {
    std::memset(header, 0, kInfoHeaderBytes);
    Store32(header, kInfoHeaderBytes);
    Store32(header + kWidthField, static_cast<uint32_t>(width));
    // Positive: rows are stored bottom-up.
    Store32(header + kHeightField, static_cast<uint32_t>(height));
    Store16(header + kPlanesField, 1);
    Store16(header + kBitsField, depth.bitsPerPixel);
    Store32(header + kCompressionField, depth.compression);
    Store32(header + kImageSizeField, imageSize);
    Store32(header + kXPixelsPerMetreField, static_cast<uint32_t>(resolution.horizontal));
    Store32(header + kYPixelsPerMetreField, static_cast<uint32_t>(resolution.vertical));
    Store32(header + kColoursUsedField, coloursUsed);
}

int32_t TableEntriesFrom(const ImageDescription& description, PixelLayout layout) {
    if (layout != kLayoutIndexed) return 0;
    const int32_t larger = description.paletteCount > description.paletteSize
                               ? description.paletteCount
                               : description.paletteSize;
    // The cap keeps the palette index in FillColourTable below 256, the number of slots in the
    // table.
    return larger < 0 ? 0 : larger > 256 ? 256 : larger;
}

void FillColourTable(uint8_t* table, const ImageDescription& description, int32_t entries,
                     uint32_t tableEntries) {
    for (int32_t i = 0; i < int32_t(tableEntries); ++i) {
        uint8_t* entry = table + 4 * i;
        if (entries == 0) {
            const Colour332 c = Palette332(static_cast<uint8_t>(i));
            entry[0] = c.blue;
            entry[1] = c.green;
            entry[2] = c.red;
        } else if (i < entries) {
            const PaletteEntry& p = description.palette[i];
            entry[0] = static_cast<uint8_t>(p.blue >> 8);
            entry[1] = static_cast<uint8_t>(p.green >> 8);
            entry[2] = static_cast<uint8_t>(p.red >> 8);
        } else {
            entry[0] = entry[1] = entry[2] = 0;
        }
        entry[3] = 0;
    }
}
