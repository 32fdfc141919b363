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

// The 52-, 56-, 108- and 124-byte headers hold the colour masks of bit
// fields themselves; the last three an alpha mask beside them.
bool MasksInside(BmpHeaderKind kind) {
    return kind == BmpHeaderKind::kInfoMasks || kind == BmpHeaderKind::kInfoAlpha ||
           kind == BmpHeaderKind::kV4 || kind == BmpHeaderKind::kV5;
}

void ParseLaterFields(const uint8_t* info, BmpHeader* header) {
    const BmpHeaderKind kind = header->kind;
    if (kind == BmpHeaderKind::kInfoAlpha || kind == BmpHeaderKind::kV4 ||
        kind == BmpHeaderKind::kV5) {
        header->hasAlphaMask = true;
        header->alphaMask = Load32(info + kAlphaMaskField);
    }
    if (kind == BmpHeaderKind::kV4 || kind == BmpHeaderKind::kV5)
        header->colourSpace = Load32(info + kColourSpaceField);
    if (kind == BmpHeaderKind::kV5) {
        header->intent = Load32(info + kIntentField);
        header->profileOffset = Load32(info + kProfileOffsetField);
        header->profileSize = Load32(info + kProfileSizeField);
    }
}

// Compressions that a header names and no reading decodes. The numbers 3
// and 4 mean Huffman and 24-bit run-length after an OS/2 2.x header; 4 and
// 5 after a later Windows header a JPEG or PNG image in place of the rows
// (after a 40-byte header they stay unknown compressions, as the module has
// always refused them).
BmpRefusal UndecodedKind(BmpHeaderKind kind, uint32_t compression) {
    if (compression >= kCompressionCmyk && compression <= kCompressionCmykRle4)
        return BmpRefusal::kCmyk;
    if (kind == BmpHeaderKind::kOs2) {
        if (compression == kCompressionOs2Huffman) return BmpRefusal::kHuffman;
        if (compression == kCompressionOs2Rle24) return BmpRefusal::kRle24;
    }
    if (MasksInside(kind)) {
        if (compression == kCompressionJpeg) return BmpRefusal::kJpeg;
        if (compression == kCompressionPng) return BmpRefusal::kPng;
    }
    return BmpRefusal::kNone;
}

// An OS/2 1.x core header whose data offset lies inside the table it
// implies: the writer stored only the entries before the offset.
void EndCoreTableAtDataOffset(BmpHeader* header) {
    if (header->kind != BmpHeaderKind::kCore) return;
    const uint64_t offset = header->dataOffset;
    // An offset before the first entry's end does not say where a table ends.
    if (offset < header->tableStart + 3 || offset >= header->tableStart + header->tableBytes)
        return;
    const uint32_t entries = static_cast<uint32_t>(offset - header->tableStart) / 3;
    header->paletteCount = header->paletteSize = static_cast<int32_t>(entries);
    header->tableBytes = 3 * entries;
    header->tableCut = true;
}

// Surplus colour table entries of an info header, which lie between the
// entries read and the pixel data.
uint64_t EntriesPresent(const BmpHeader& header) {
    if (header.masksFromFile) return 3;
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

BmpHeaderKind HeaderKindOf(uint32_t headerSize) {
    switch (headerSize) {
        case kCoreHeaderBytes:
            return BmpHeaderKind::kCore;
        case kInfoHeaderBytes:
            return BmpHeaderKind::kInfo;
        case kMasksHeaderBytes:
            return BmpHeaderKind::kInfoMasks;
        case kAlphaHeaderBytes:
            return BmpHeaderKind::kInfoAlpha;
        case kV4HeaderBytes:
            return BmpHeaderKind::kV4;
        case kV5HeaderBytes:
            return BmpHeaderKind::kV5;
        default:
            return headerSize >= kOs2ShortestHeaderBytes && headerSize <= kOs2LongestHeaderBytes
                       ? BmpHeaderKind::kOs2
                       : BmpHeaderKind::kUnknown;
    }
}

BmpRefusal ParseInfoHeader(const uint8_t* bytes, uint32_t headerSize, BmpHeader* header) {
    header->headerSize = headerSize;
    header->kind = HeaderKindOf(headerSize);
    header->tableStart = kFileHeaderBytes + uint64_t{headerSize};
    const BmpHeaderKind kind = header->kind;
    if (kind == BmpHeaderKind::kCore) {
        ParseCoreHeader(bytes, header);
    } else if (kind == BmpHeaderKind::kOs2 && headerSize < kInfoHeaderBytes) {
        // A short OS/2 2.x header stops after some of the 40-byte one's
        // fields; those it leaves out are 0.
        uint8_t info[kInfoHeaderBytes] = {};
        std::copy(bytes, bytes + headerSize, info);
        ParseWindowsHeader(info, header);
    } else if (kind != BmpHeaderKind::kUnknown) {
        ParseWindowsHeader(bytes, header);
        ParseLaterFields(bytes, header);
    } else {
        // Unknown longer headers begin with the 40-byte one's fields too;
        // they are parsed so that tools can show them.
        if (headerSize > kInfoHeaderBytes) ParseWindowsHeader(bytes, header);
        return BmpRefusal::kHeaderVersion;
    }
    const BmpRefusal undecoded = UndecodedKind(kind, header->compression);
    // A JPEG or PNG image inside states 0 bits per pixel: its kind is the reason.
    if (undecoded != BmpRefusal::kNone && kind != BmpHeaderKind::kInfo) return undecoded;
    if (!KnownDepth(header->bits)) return BmpRefusal::kDepth;
    if (undecoded != BmpRefusal::kNone) return undecoded;
    if (!KnownCompression(header->compression)) return BmpRefusal::kCompression;
    if (!CompressionFits(header->compression, header->bits)) return BmpRefusal::kCompressionDepth;
    if (header->storedHeight == INT32_MIN && kind != BmpHeaderKind::kCore)
        return BmpRefusal::kHeight;
    if (header->width < 1) return BmpRefusal::kWidth;
    if (!RowsFit(header->width, header->bits)) return BmpRefusal::kRowsTooLong;
    header->fileRowBytes =
        static_cast<uint32_t>(RowBytesFor(header->width, 1, static_cast<int32_t>(header->bits)));
    DefaultMasks(header);

    if (kind != BmpHeaderKind::kCore) {
        // The colour table holds entries, of which the reader reads the ones
        // an index can reach; or the three masks sit where it would after a
        // 40-byte header, and inside the longer ones.
        if (header->compression == kCompressionBitFields) {
            if (MasksInside(kind)) {
                header->masksInHeader = true;
                header->redMask = Load32(bytes + kRedMaskField);
                header->greenMask = Load32(bytes + kGreenMaskField);
                header->blueMask = Load32(bytes + kBlueMaskField);
            } else {
                header->masksFromFile = true;
                header->tableBytes = 12;
            }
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
                    PaletteEntry* palette, BmpReading reading) {
    const uint64_t have = std::min<uint64_t>(available, fileSize);
    if (have >= 2 && !(bytes[0] == 'B' && bytes[1] == 'M')) return BmpRefusal::kNotBmp;
    if (have < kFileHeaderBytes + 4) return BmpRefusal::kEndsInFileHeader;
    if (BmpRefusal r = ParseFileHeader(bytes, header); r != BmpRefusal::kNone) return r;
    const uint32_t headerSize = Load32(bytes + kFileHeaderBytes);
    header->headerSize = headerSize;
    const bool reads = reading == BmpReading::kModule
                           ? ReaderReadsHeaderSize(headerSize)
                           : HeaderKindOf(headerSize) != BmpHeaderKind::kUnknown;
    if (!reads) {
        // Shown by tools: as many of the fields as the kind holds and the file has.
        const uint64_t known = HeaderKindOf(headerSize) == BmpHeaderKind::kUnknown
                                   ? kInfoHeaderBytes
                                   : uint64_t{headerSize};
        if (headerSize > kInfoHeaderBytes && have >= kFileHeaderBytes + known)
            ParseInfoHeader(bytes + kFileHeaderBytes, headerSize, header);
        return BmpRefusal::kHeaderVersion;
    }
    if (have < kFileHeaderBytes + uint64_t{headerSize}) return BmpRefusal::kEndsInHeader;
    if (BmpRefusal r = ParseInfoHeader(bytes + kFileHeaderBytes, headerSize, header);
        r != BmpRefusal::kNone)
        return r;
    if (reading == BmpReading::kAdapted) EndCoreTableAtDataOffset(header);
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
