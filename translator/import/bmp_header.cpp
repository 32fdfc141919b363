#include "translator/import/bmp_header.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kCoreHeaderBytes = 12;

inline uint32_t Le16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A header read: the host's failure as it is, a short count as invalid data.
ZefResult ReadFully(IZefStream* stream, uint8_t* destination, uint32_t n) {
    uint32_t got = 0;
    if (ZefResult result = stream->Read(destination, n, &got); result != kOk) return result;
    return got == n ? kOk : kErrInvalid;
}

bool KnownDepth(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

// Components and component bits of a layout at a file depth.
void FormOf(PixelLayout layout, uint32_t bits, int32_t* components, int32_t* componentBits) {
    *components = layout == kLayoutRGBA ? 4 : layout == kLayoutRGB ? 3 : 1;
    *componentBits = layout == kLayoutIndexed ? static_cast<int32_t>(bits) : 8;
}

// Every row length that the import may use must fit in a signed 32-bit
// count: the stored row and the row of every layout offered.
bool RowsFit(int32_t width, uint32_t bits) {
    if (width < 1) return false;
    if (RowBytesFor(width, 1, static_cast<int32_t>(bits)) > INT32_MAX) return false;
    PixelLayout layouts[2];
    const int32_t n = OfferedLayouts(bits, layouts);
    for (int32_t i = 0; i < n; ++i) {
        int32_t components, componentBits;
        FormOf(layouts[i], bits, &components, &componentBits);
        if (RowBytesFor(width, components, componentBits) > INT32_MAX) return false;
    }
    return true;
}

// Pixels per metre to dots per inch, rounded half up and then toward zero.
int32_t DotsPerInch(int32_t pixelsPerMetre) {
    return static_cast<int32_t>(pixelsPerMetre * 0.0254 + 0.5);
}

inline PaletteEntry Colour(uint8_t blue, uint8_t green, uint8_t red) {
    return {0, uint16_t(red * 257), uint16_t(green * 257), uint16_t(blue * 257)};
}

void DefaultMasks(BmpHeader* header) {
    if (header->bits == 16) {
        header->redMask = 0x7C00;
        header->greenMask = 0x03E0;
        header->blueMask = 0x001F;
    } else {
        header->redMask = 0xFF0000;
        header->greenMask = 0xFF00;
        header->blueMask = 0xFF;
    }
}

// Which compression goes with which depth: RLE8 only with 8 bits and RLE4
// only with 4 (their decoders build rows of that depth alone), bit fields
// only with 16 and 32.
bool CompressionFits(uint32_t compression, uint32_t bits) {
    switch (compression) {
        case kCompressionNone:
            return true;
        case kCompressionRle8:
            return bits == 8;
        case kCompressionRle4:
            return bits == 4;
        case kCompressionBitFields:
            return bits == 16 || bits == 32;
        default:
            return false;
    }
}

// The 40-byte info header and what follows it; `position` is where the
// stream stands afterwards, `dataStart` where the pixel data begin.
ZefResult ReadInfoHeader(IZefStream* stream, BmpHeader* header, ImageDescription* description,
                         uint64_t* position, uint64_t* dataStart) {
    uint8_t* info = header->info;
    if (ZefResult r = ReadFully(stream, info + 4, kInfoHeaderBytes - 4); r != kOk) return r;
    const int32_t width = static_cast<int32_t>(Le32(info + 4));
    const int32_t height = static_cast<int32_t>(Le32(info + 8));
    header->bits = Le16(info + 14);
    header->compression = Le32(info + 16);
    const uint32_t coloursUsed = Le32(info + 32);
    const uint32_t importantColours = Le32(info + 36);

    // A positive height is stored bottom row first; 0 or below top row first.
    if (height == INT32_MIN) return kErrInvalid;
    header->width = width;
    header->height = height > 0 ? height : -height;
    header->rowOrder = height > 0 ? kRowOrderBottomUp : kRowOrderTopDown;
    if (!KnownDepth(header->bits) || !CompressionFits(header->compression, header->bits) ||
        !RowsFit(width, header->bits))
        return kErrInvalid;

    // The colour table holds `present` entries, of which the import reads
    // the ones an index can reach; the rest is skipped.
    uint64_t toRead = 0, present = coloursUsed;
    if (header->bits <= 8) {
        const uint32_t n = 1u << header->bits;
        present = coloursUsed ? coloursUsed : n;
        description->paletteSize = static_cast<int32_t>(std::min(present, uint64_t{n}));
        description->paletteCount =
            static_cast<int32_t>(std::min(importantColours ? importantColours : n, n));
        toRead = static_cast<uint64_t>(description->paletteSize);
    }
    DefaultMasks(header);
    if (header->compression == kCompressionBitFields) {
        // The three masks sit where a colour table would.
        toRead = present = 3;
    }

    const int32_t h = DotsPerInch(static_cast<int32_t>(Le32(info + 24)));
    const int32_t v = DotsPerInch(static_cast<int32_t>(Le32(info + 28)));
    const bool stated = h >= 1 && v >= 1;
    header->hResolution = stated ? h : 72;
    header->vResolution = stated ? v : 72;

    uint8_t table[256 * 4];
    const uint32_t tableBytes = static_cast<uint32_t>(4 * toRead);
    if (ZefResult r = ReadFully(stream, table, tableBytes); r != kOk) return r;
    *position = kFileHeaderBytes + kInfoHeaderBytes + tableBytes;
    *dataStart = *position + 4 * (std::max(present, toRead) - toRead);

    if (header->compression == kCompressionBitFields) {
        header->redMask = Le32(table);
        header->greenMask = Le32(table + 4);
        header->blueMask = Le32(table + 8);
        description->paletteCount = description->paletteSize = 0;
        return kOk;
    }
    for (uint32_t i = 0; i < toRead; ++i)
        description->palette[i] = Colour(table[4 * i], table[4 * i + 1], table[4 * i + 2]);
    return kOk;
}

// The 12-byte core header of the oldest files: unsigned 16-bit sizes,
// always bottom-up, uncompressed, a table of 3-byte entries for 1, 4 and 8 bits.
ZefResult ReadCoreHeader(IZefStream* stream, BmpHeader* header, ImageDescription* description,
                         uint64_t* position) {
    uint8_t core[kCoreHeaderBytes - 4];
    if (ZefResult r = ReadFully(stream, core, sizeof core); r != kOk) return r;
    header->width = static_cast<int32_t>(Le16(core));
    header->height = static_cast<int32_t>(Le16(core + 2));
    header->rowOrder = kRowOrderBottomUp;
    header->bits = Le16(core + 6);
    header->compression = kCompressionNone;
    header->hResolution = header->vResolution = 72;
    if (!KnownDepth(header->bits) || !RowsFit(header->width, header->bits)) return kErrInvalid;
    DefaultMasks(header);

    const uint32_t entries = header->bits == 1   ? 2
                             : header->bits == 4 ? 16
                             : header->bits == 8 ? 256
                                                 : 0;
    description->paletteCount = description->paletteSize = static_cast<int32_t>(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t bgr[3];
        if (ZefResult r = ReadFully(stream, bgr, sizeof bgr); r != kOk) return r;
        description->palette[i] = Colour(bgr[0], bgr[1], bgr[2]);
    }
    *position = kFileHeaderBytes + kCoreHeaderBytes + 3 * entries;
    return kOk;
}

}  // namespace

int32_t OfferedLayouts(uint32_t bits, PixelLayout layouts[2]) {
    switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8:
            layouts[0] = kLayoutIndexed;
            layouts[1] = kLayoutRGB;
            return 2;
        case 16:
        case 24:
            layouts[0] = kLayoutRGB;
            return 1;
        case 32:
            layouts[0] = kLayoutRGBA;
            layouts[1] = kLayoutRGB;
            return 2;
        default:
            return 0;
    }
}

ZefResult ReadBmpHeader(IZefStream* stream, BmpHeader* header, ImageDescription* description) {
    uint8_t fileHeader[kFileHeaderBytes];
    if (ZefResult r = ReadFully(stream, fileHeader, sizeof fileHeader); r != kOk) return r;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return kErrInvalid;
    const uint32_t dataOffset = Le32(fileHeader + 10);

    std::memset(header->info, 0, sizeof header->info);
    if (ZefResult r = ReadFully(stream, header->info, 4); r != kOk) return r;
    const uint32_t headerSize = Le32(header->info);

    uint64_t position = 0, dataStart = 0;
    ZefResult result = kErrInvalid;  // the later, longer info headers are not read
    if (headerSize == kInfoHeaderBytes) {
        result = ReadInfoHeader(stream, header, description, &position, &dataStart);
    } else if (headerSize == kCoreHeaderBytes) {
        result = ReadCoreHeader(stream, header, description, &position);
        dataStart = position;
    }
    if (result != kOk) return result;
    header->fileRowBytes =
        static_cast<uint32_t>(RowBytesFor(header->width, 1, static_cast<int32_t>(header->bits)));

    // The pixel data follow the table and any surplus entries, unless the
    // file header says they start further on (a gap after the table).
    if (dataStart > UINT32_MAX) return kErrInvalid;
    dataStart = std::max<uint64_t>(dataStart, dataOffset);
    if (dataStart != position) {
        if (ZefResult r = stream->SetPosition(static_cast<uint32_t>(dataStart)); r != kOk) return r;
    }
    return kOk;
}
