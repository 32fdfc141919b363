// Reading a BMP file's headers, colour table and masks: one set of rules
// for the module's reader and for every tool that explains a refusal. The
// parser works in the stages in which a stream reader meets the bytes, so
// that the reader can refuse as early as it can; `ParseBmp` runs them all
// over bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translator/format/bmp_constants.h"
#include "translator/host/pixel_receptor.h"

// Why a file cannot be read; a sentence for each is `RefusalSentence`.
enum class BmpRefusal : uint8_t {
    kNone,
    kNotBmp,  // no "BM" signature
    kEndsInFileHeader,
    kHeaderVersion,  // a header size the reader does not read
    kEndsInHeader,
    kDepth,             // bits per pixel other than 1, 2, 4, 8, 16, 24, 32
    kCompression,       // a compression the reader does not decode
    kCompressionDepth,  // RLE8 without 8 bits, RLE4 without 4, bit fields without 16 or 32
    kWidth,             // below 1
    kHeight,            // -2^31 has no positive row count
    kRowsTooLong,       // a row that does not fit a signed 32-bit count in some layout
    kTableTooLarge,     // the pixel data would start beyond 4 GiB
    kEndsInMasks,
    kEndsInColourTable,
    kEndsInPixelData,
    // Kinds that a later or OS/2 header names, which no reading decodes.
    kJpeg,     // compression 4 after a 52- to 124-byte header: a JPEG image inside
    kPng,      // compression 5 there: a PNG image inside
    kHuffman,  // compression 3 after an OS/2 2.x header: 1-bit Huffman coding
    kRle24,    // compression 4 there: 24-bit run-length data
    kCmyk,     // compressions 11, 12 and 13: CMYK pixels, plain or run-length
};

// The kinds of header a file may carry, by its size field. The module reads
// the core and the 40-byte info header; the others are read by adapting
// them to the 40-byte kind.
enum class BmpHeaderKind : uint8_t {
    kUnknown,
    kCore,       // 12 bytes: OS/2 1.x and the oldest Windows files
    kInfo,       // 40 bytes
    kInfoMasks,  // 52 bytes: the colour masks inside the header
    kInfoAlpha,  // 56 bytes: and an alpha mask
    kV4,         // 108 bytes: and colour-space data
    kV5,         // 124 bytes: and a rendering intent and an ICC profile
    kOs2,        // every other size from 16 to 64 bytes: OS/2 2.x
};
BmpHeaderKind HeaderKindOf(uint32_t headerSize);

// Which reading a whole-file parse judges by: the module's own, which reads
// only the core and 40-byte headers, or the adapted one, which reads every
// kind and ends a core header's table where the data offset says.
enum class BmpReading : uint8_t { kModule, kAdapted };

struct BmpHeader {
    // The file header.
    bool signature = false;  // "BM"
    uint32_t fileSizeField = 0;
    uint32_t dataOffset = 0;
    uint32_t headerSize = 0;

    // The info or core header as stored.
    int32_t storedWidth = 0;
    int32_t storedHeight = 0;  // negative for top-down in an info header
    uint16_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = kCompressionNone;
    uint32_t imageSize = 0;
    int32_t xPixelsPerMetre = 0;
    int32_t yPixelsPerMetre = 0;
    uint32_t coloursUsed = 0;
    uint32_t importantColours = 0;
    // What only the later headers hold; read, shown by tools, not used in decoding
    // but the alpha mask.
    BmpHeaderKind kind = BmpHeaderKind::kUnknown;
    bool hasAlphaMask = false;  // a 56-, 108- or 124-byte header
    uint32_t alphaMask = 0;
    uint32_t colourSpace = 0;    // 108 and 124 bytes: the colour-space type, ignored
    uint32_t intent = 0;         // 124 bytes: the rendering intent, ignored
    uint32_t profileOffset = 0;  // 124 bytes: where an ICC profile lies, from the
    uint32_t profileSize = 0;    // header's start, and its size; ignored

    // What the reader makes of it.
    int32_t width = 0;   // at least 1 once accepted
    int32_t height = 0;  // rows, 0 or more
    int32_t rowOrder = kRowOrderBottomUp;
    int32_t hResolution = 72;  // dots per inch, 72 when the file has none
    int32_t vResolution = 72;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;  // in force for 16 and 32 bits
    bool masksFromFile = false;                         // bit fields after the header
    bool masksInHeader = false;                         // bit fields inside a longer header
    bool tableCut = false;      // a core header's table ends early, at the data offset
    uint32_t fileRowBytes = 0;  // a stored row, padded to 4 bytes

    // The colour table: `paletteSize` entries are read, of which the first
    // `paletteCount` are the important ones; the rest present are skipped.
    int32_t paletteSize = 0;
    int32_t paletteCount = 0;
    uint32_t entryBytes = 4;  // 3 in a core header's table
    uint64_t tableStart = 0;  // from the start of the file
    uint32_t tableBytes = 0;  // what the reader reads there: entries or masks
    uint64_t dataStart = 0;   // where the pixel data begin

    bool Rle() const { return compression == kCompressionRle8 || compression == kCompressionRle4; }
    // Bit fields with an alpha mask in the header: the mask says whether the
    // fourth byte is alpha.
    bool AlphaStated() const { return hasAlphaMask && compression == kCompressionBitFields; }
    // A 32-bit file whose fourth byte is delivered as alpha: no bit fields,
    // or bit fields whose colours leave the top byte free and whose header, if
    // it states an alpha mask, states the top byte.
    bool AlphaFromFile() const {
        return bits == 32 &&
               (compression == kCompressionNone || compression == kCompressionBitFields) &&
               ((redMask | greenMask | blueMask) & 0xFF000000u) == 0 &&
               (!AlphaStated() || alphaMask == 0xFF000000u);
    }
};

// Stage 1: the 14-byte file header.
BmpRefusal ParseFileHeader(const uint8_t* bytes, BmpHeader* header);
// Whether the reader reads a header of this size: the 40-byte info header
// and the 12-byte core header (the later, longer ones are not read).
bool ReaderReadsHeaderSize(uint32_t headerSize);
// Stage 2: the header, its `headerSize` bytes from the size field on, of any
// kind but kUnknown (refused with kHeaderVersion, the first 40 bytes' fields
// filled in when it is longer). Works out the rows, the masks in force and
// what the table holds. The module calls it only for the sizes it reads.
BmpRefusal ParseInfoHeader(const uint8_t* bytes, uint32_t headerSize, BmpHeader* header);
// Stage 3: the `tableBytes` bytes after the header: the masks of bit fields,
// or the colours into `palette` (room for 256 entries).
void ParseColourTable(const uint8_t* bytes, BmpHeader* header, PaletteEntry* palette);
// Stage 4: where the pixel data start: after the table and any surplus
// entries, or further on where the file header says.
BmpRefusal LocateData(BmpHeader* header);

// All four stages over the first `available` bytes of a file of `fileSize`
// bytes, with the file's end checked at each; and the stored rows too for an
// uncompressed file. `palette` may be null. Fills what it could read even
// when it refuses.
BmpRefusal ParseBmp(const uint8_t* bytes, size_t available, uint64_t fileSize, BmpHeader* header,
                    PaletteEntry* palette, BmpReading reading = BmpReading::kModule);
// Bytes of a file's start that ParseBmp needs at most.
inline constexpr size_t kBmpHeadBytes = kFileHeaderBytes + kV5HeaderBytes + kColourTableBytes;

// The layouts a reader offers for a depth, the preferred first; how many.
int32_t OfferedLayouts(uint32_t bits, PixelLayout layouts[2]);
