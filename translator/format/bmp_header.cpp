#include "translator/format/bmp_header.h"

#include <algorithm>
#include <climits>

#include "translator/format/little_endian.h"

namespace {

bool KnownDepth(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

bool KnownCompression(uint32_t compression) {
    return compression <= kCompressionBitFields;
}

// Which compression goes with which depth: RLE8 only with 8 bits and RLE4
// only with 4 (their decoders build rows of that depth alone), bit fields
// only with 16 and 32.
bool CompressionFits(uint32_t compression, uint32_t bits) {
    switch (compression) {
        case kCompressionRle8:
            return bits == 8;
        case kCompressionRle4:
            return bits == 4;
        case kCompressionBitFields:
            return bits == 16 || bits == 32;
        default:
            return true;
    }
}

// Every row length that the import may use must fit in a signed 32-bit
// count: the stored row and the row of every layout offered.
bool RowsFit(int32_t width, uint32_t bits) {
    if (RowBytesFor(width, 1, static_cast<int32_t>(bits)) > INT32_MAX) return false;
    PixelLayout layouts[2];
    const int32_t n = OfferedLayouts(bits, layouts);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t components = layouts[i] == kLayoutRGBA ? 4 : layouts[i] == kLayoutRGB ? 3 : 1;
        const int32_t componentBits = layouts[i] == kLayoutIndexed ? static_cast<int32_t>(bits) : 8;
        if (RowBytesFor(width, components, componentBits) > INT32_MAX) return false;
    }
    return true;
}

// Pixels per metre to dots per inch, rounded half up and then toward zero.
int32_t DotsPerInch(int32_t pixelsPerMetre) {
    return static_cast<int32_t>(pixelsPerMetre * 0.0254 + 0.5);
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

// The 12-byte core header of the oldest files: unsigned 16-bit sizes,
// always bottom-up, uncompressed, a table of 3-byte entries for 1, 4 and 8 bits.
void ParseCoreHeader(const uint8_t* core, BmpHeader* header) {
    header->storedWidth = static_cast<int32_t>(Load16(core + 4));
    header->storedHeight = static_cast<int32_t>(Load16(core + 6));
    header->planes = static_cast<uint16_t>(Load16(core + 8));
    header->bits = Load16(core + 10);
    header->width = header->storedWidth;
    header->height = header->storedHeight;
    header->rowOrder = kRowOrderBottomUp;
    const uint32_t entries = header->bits == 1   ? 2
                             : header->bits == 4 ? 16
                             : header->bits == 8 ? 256
                                                 : 0;
    header->paletteCount = header->paletteSize = static_cast<int32_t>(entries);
    header->entryBytes = 3;
    header->tableBytes = 3 * entries;
}

// The 40-byte info header. A positive height is stored bottom row first; 0
// or below top row first.
void ParseWindowsHeader(const uint8_t* info, BmpHeader* header) {
    header->storedWidth = static_cast<int32_t>(Load32(info + kWidthField));
    header->storedHeight = static_cast<int32_t>(Load32(info + kHeightField));
    header->planes = static_cast<uint16_t>(Load16(info + kPlanesField));
    header->bits = Load16(info + kBitsField);
    header->compression = Load32(info + kCompressionField);
    header->imageSize = Load32(info + kImageSizeField);
    header->xPixelsPerMetre = static_cast<int32_t>(Load32(info + kXPixelsPerMetreField));
    header->yPixelsPerMetre = static_cast<int32_t>(Load32(info + kYPixelsPerMetreField));
    header->coloursUsed = Load32(info + kColoursUsedField);
    header->importantColours = Load32(info + kImportantColoursField);

    const int32_t height = header->storedHeight;
    header->width = header->storedWidth;
    header->height = height == INT32_MIN ? 0 : height > 0 ? height : -height;
    header->rowOrder = height > 0 ? kRowOrderBottomUp : kRowOrderTopDown;

    const int32_t h = DotsPerInch(header->xPixelsPerMetre);
    const int32_t v = DotsPerInch(header->yPixelsPerMetre);
    const bool stated = h >= 1 && v >= 1;
    header->hResolution = stated ? h : 72;
    header->vResolution = stated ? v : 72;
}

// Surplus colour table entries of an info header, which lie between the
// entries read and the pixel data.
uint64_t EntriesPresent(const BmpHeader& header) {
    if (header.compression == kCompressionBitFields) return 3;
    if (header.headerSize == kCoreHeaderBytes) return static_cast<uint64_t>(header.paletteSize);
    if (header.bits <= 8) return header.coloursUsed ? header.coloursUsed : 1u << header.bits;
    return header.coloursUsed;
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

BmpRefusal ParseFileHeader(const uint8_t* bytes, BmpHeader* header) {
    header->signature = bytes[0] == 'B' && bytes[1] == 'M';
    header->fileSizeField = Load32(bytes + kFileSizeField);
    header->dataOffset = Load32(bytes + kDataOffsetField);
    return header->signature ? BmpRefusal::kNone : BmpRefusal::kNotBmp;
}

bool ReaderReadsHeaderSize(uint32_t headerSize) {
    return headerSize == kInfoHeaderBytes || headerSize == kCoreHeaderBytes;
}

BmpRefusal ParseInfoHeader(const uint8_t* bytes, uint32_t headerSize, BmpHeader* header) {
    header->headerSize = headerSize;
    header->tableStart = kFileHeaderBytes + uint64_t{headerSize};
    if (headerSize == kCoreHeaderBytes) {
        ParseCoreHeader(bytes, header);
    } else if (headerSize == kInfoHeaderBytes) {
        ParseWindowsHeader(bytes, header);
    } else {
        // The later, longer headers begin with the 40-byte one's fields;
        // they are parsed so that tools can show them.
        if (headerSize > kInfoHeaderBytes) ParseWindowsHeader(bytes, header);
        return BmpRefusal::kHeaderVersion;
    }
    if (!KnownDepth(header->bits)) return BmpRefusal::kDepth;
    if (!KnownCompression(header->compression)) return BmpRefusal::kCompression;
    if (!CompressionFits(header->compression, header->bits)) return BmpRefusal::kCompressionDepth;
    if (header->storedHeight == INT32_MIN && headerSize != kCoreHeaderBytes)
        return BmpRefusal::kHeight;
    if (header->width < 1) return BmpRefusal::kWidth;
    if (!RowsFit(header->width, header->bits)) return BmpRefusal::kRowsTooLong;
    header->fileRowBytes =
        static_cast<uint32_t>(RowBytesFor(header->width, 1, static_cast<int32_t>(header->bits)));
    DefaultMasks(header);

    if (headerSize == kInfoHeaderBytes) {
        // The colour table holds entries, of which the reader reads the ones
        // an index can reach; or the three masks sit where it would.
        if (header->compression == kCompressionBitFields) {
            header->masksFromFile = true;
            header->tableBytes = 12;
        } else if (header->bits <= 8) {
            const uint32_t n = 1u << header->bits;
            const uint64_t present = header->coloursUsed ? header->coloursUsed : n;
            header->paletteSize = static_cast<int32_t>(std::min(present, uint64_t{n}));
            header->paletteCount = static_cast<int32_t>(
                std::min(header->importantColours ? header->importantColours : n, n));
            header->tableBytes = 4 * static_cast<uint32_t>(header->paletteSize);
        }
    }
    return BmpRefusal::kNone;
}

void ParseColourTable(const uint8_t* bytes, BmpHeader* header, PaletteEntry* palette) {
    if (header->masksFromFile) {
        header->redMask = Load32(bytes);
        header->greenMask = Load32(bytes + 4);
        header->blueMask = Load32(bytes + 8);
        return;
    }
    const uint32_t step = header->entryBytes;
    for (int32_t i = 0; i < header->paletteSize; ++i) {
        const uint8_t* entry = bytes + step * static_cast<uint32_t>(i);
        palette[i] = {0, static_cast<uint16_t>(entry[2] * 257),
                      static_cast<uint16_t>(entry[1] * 257), static_cast<uint16_t>(entry[0] * 257)};
    }
}

BmpRefusal LocateData(BmpHeader* header) {
    const uint64_t afterRead = header->tableStart + header->tableBytes;
    const uint64_t read = header->tableBytes / header->entryBytes;
    const uint64_t present = std::max(EntriesPresent(*header), read);
    const uint64_t afterTable =
        header->masksFromFile ? afterRead : afterRead + header->entryBytes * (present - read);
    if (afterTable > UINT32_MAX) return BmpRefusal::kTableTooLarge;
    // A core header's table is followed at once by the pixels, unless the
    // data offset says they start further on (a gap after the table).
    header->dataStart = std::max<uint64_t>(afterTable, header->dataOffset);
    return BmpRefusal::kNone;
}

BmpRefusal ParseBmp(const uint8_t* bytes, size_t available, uint64_t fileSize, BmpHeader* header,
                    PaletteEntry* palette) {
    const uint64_t have = std::min<uint64_t>(available, fileSize);
    if (have >= 2 && !(bytes[0] == 'B' && bytes[1] == 'M')) return BmpRefusal::kNotBmp;
    if (have < kFileHeaderBytes + 4) return BmpRefusal::kEndsInFileHeader;
    if (BmpRefusal r = ParseFileHeader(bytes, header); r != BmpRefusal::kNone) return r;
    const uint32_t headerSize = Load32(bytes + kFileHeaderBytes);
    header->headerSize = headerSize;
    if (!ReaderReadsHeaderSize(headerSize)) {
        if (headerSize > kInfoHeaderBytes && have >= kFileHeaderBytes + kInfoHeaderBytes)
            ParseInfoHeader(bytes + kFileHeaderBytes, headerSize, header);
        return BmpRefusal::kHeaderVersion;
    }
    if (have < kFileHeaderBytes + uint64_t{headerSize}) return BmpRefusal::kEndsInHeader;
    if (BmpRefusal r = ParseInfoHeader(bytes + kFileHeaderBytes, headerSize, header);
        r != BmpRefusal::kNone)
        return r;
    if (have < header->tableStart + header->tableBytes)
        return header->masksFromFile ? BmpRefusal::kEndsInMasks : BmpRefusal::kEndsInColourTable;
    PaletteEntry unused[256];
    ParseColourTable(bytes + header->tableStart, header, palette ? palette : unused);
    if (BmpRefusal r = LocateData(header); r != BmpRefusal::kNone) return r;
    if (!header->Rle() &&
        fileSize < header->dataStart + uint64_t{header->fileRowBytes} * uint64_t(header->height))
        return BmpRefusal::kEndsInPixelData;
    return BmpRefusal::kNone;
}
