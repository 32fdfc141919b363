#include "bmpx/bmp_probe.h"

#include <algorithm>
#include <climits>

#include "bmpx/text.h"
#include "translator/host/result_codes.h"

namespace bmpx {

namespace {

uint32_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 : 0;
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? Le16(b, at) | Le16(b, at + 2) << 16 : 0;
}

bool KnownDepth(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

// The longest row the module builds for this depth, in bytes: the stored row
// and the RGB or RGBA row that it offers.
uint64_t LongestRow(int32_t width, uint32_t bits) {
    const uint64_t w = uint64_t(width);
    const uint64_t stored = ((bits * w + 7) / 8 + 3) & ~uint64_t{3};
    const uint64_t expanded = ((bits == 32 ? 4 : 3) * w + 3) & ~uint64_t{3};
    return std::max(stored, expanded);
}

}  // namespace

uint64_t BmpProbe::StoredRowBytes() const {
    if (width <= 0) return 0;
    // Rounds bits up to bytes, then bytes up to a multiple of 4: 5 pixels at 24 bits are 120 bits,
    // 15 bytes, stored as 16.
    return ((uint64_t(bits) * uint64_t(width) + 7) / 8 + 3) & ~uint64_t{3};
}

uint32_t BmpProbe::Rows() const {
    if (headerSize == 12) return uint32_t(height) & 0xFFFF;
    if (height == INT32_MIN) return 0;
    return uint32_t(height < 0 ? -height : height);
}

bool BmpProbe::AlphaFromFile() const {
    if (bits != 32 || (compression != 0 && compression != 3)) return false;
    return ((masks[0] | masks[1] | masks[2]) & 0xFF000000u) == 0;
}

std::string BmpProbe::CompressionName() const {
    switch (compression) {
        case 0:
            return "none";
        case 1:
            return "RLE8";
        case 2:
            return "RLE4";
        case 3:
            return "bit fields";
        case 4:
            return "JPEG";
        case 5:
            return "PNG";
        default:
            return std::to_string(compression);
    }
}

BmpProbe ProbeBmp(const std::vector<uint8_t>& b, uint64_t fileSize) {
    BmpProbe p;
    p.fileSize = fileSize;
    p.signature = b.size() >= 2 && b[0] == 'B' && b[1] == 'M';
    if (b.size() < 18) return p;
    p.fileSizeField = Le32(b, 2);
    p.dataOffset = Le32(b, 10);
    p.headerSize = Le32(b, 14);
    if (p.headerSize == 12) {
        p.width = int32_t(Le16(b, 18));
        p.height = int32_t(Le16(b, 20));
        p.planes = uint16_t(Le16(b, 22));
        p.bits = uint16_t(Le16(b, 24));
    } else if (p.headerSize >= 40) {
        p.width = int32_t(Le32(b, 18));
        p.height = int32_t(Le32(b, 22));
        p.topDown = p.height <= 0;
        p.planes = uint16_t(Le16(b, 26));
        p.bits = uint16_t(Le16(b, 28));
        p.compression = Le32(b, 30);
        p.imageSize = Le32(b, 34);
        p.xPixelsPerMetre = int32_t(Le32(b, 38));
        p.yPixelsPerMetre = int32_t(Le32(b, 42));
        p.coloursUsed = Le32(b, 46);
        p.importantColours = Le32(b, 50);
    } else {
        return p;
    }
    // Masks: the defaults, or three words after a 40-byte header (the longer
    // headers hold them inside).
    if (p.bits == 16) {
        p.masks[0] = 0x7C00, p.masks[1] = 0x03E0, p.masks[2] = 0x001F;
    } else {
        p.masks[0] = 0xFF0000, p.masks[1] = 0xFF00, p.masks[2] = 0xFF;
    }
    const size_t tableAt = 14 + size_t(p.headerSize);
    if (p.headerSize >= 40 && p.compression == 3) {
        const size_t at = p.headerSize == 40 ? tableAt : 54;
        p.bitFields = true;
        for (int i = 0; i < 3; ++i) p.masks[i] = Le32(b, at + 4 * i);
    }
    // Where the module finds the pixels: after the entries it reads and the
    // surplus it skips, or further on where the data offset says.
    uint64_t afterTable = tableAt;
    if (p.headerSize == 12) {
        p.paletteEntries = p.bits == 1 ? 2 : p.bits == 4 ? 16 : p.bits == 8 ? 256 : 0;
        afterTable += 3 * uint64_t(p.paletteEntries);
    } else {
        uint64_t present = p.coloursUsed, read = 0;
        if (p.bits <= 8 && KnownDepth(p.bits)) {
            const uint32_t n = 1u << p.bits;
            present = p.coloursUsed ? p.coloursUsed : n;
            read = std::min<uint64_t>(present, n);
            p.paletteEntries = uint32_t(read);
        }
        if (p.compression == 3) present = read = 3;
        afterTable += 4 * std::max(present, read);
    }
    p.dataStart = std::max<uint64_t>(afterTable, p.dataOffset);
    return p;
}

std::string RefusalReason(const BmpProbe& p) {
    if (!p.signature) return "not a BMP file";
    if (p.fileSize < 18) return "the file ends inside the file header";
    switch (p.headerSize) {
        case 12:
        case 40:
            break;
        case 64:
            return "the OS/2 version-2 header (64 bytes) is not supported";
        case 108:
            return "BMP version-4 header (108 bytes) is not supported";
        case 124:
            return "BMP version-5 header (124 bytes) is not supported";
        default:
            return "a BMP header of " + std::to_string(p.headerSize) + " bytes is not supported";
    }
    if (p.fileSize < 14 + uint64_t(p.headerSize)) return "the file ends inside the BMP header";
    const std::string bits = std::to_string(p.bits) + " bits per pixel";
    if (!KnownDepth(p.bits)) return bits + " are not supported";
    switch (p.compression) {
        case 0:
            break;
        case 1:
            if (p.bits != 8) return "RLE8 compression with " + bits + " is not supported";
            break;
        case 2:
            if (p.bits != 4) return "RLE4 compression with " + bits + " is not supported";
            break;
        case 3:
            if (p.bits != 16 && p.bits != 32)
                return "bit fields with " + bits + " are not supported";
            break;
        default:
            return p.CompressionName() + " compression is not supported";
    }
    if (p.width <= 0) return "the width " + std::to_string(p.width) + " is not a positive number";
    if (p.headerSize == 40 && p.height == INT32_MIN) return "the height is out of range";
    if (LongestRow(p.width, p.bits) > INT32_MAX)
        return "rows of " + std::to_string(p.width) + " pixels are too long to decode";
    if (p.dataStart > UINT32_MAX) return "the colour table claims more entries than a file holds";
    const uint64_t tableBytes =
        p.bitFields ? 12 : uint64_t(p.paletteEntries) * (p.headerSize == 12 ? 3 : 4);
    if (p.fileSize < 14 + uint64_t(p.headerSize) + tableBytes)
        return p.bitFields ? "the file ends inside the colour masks"
                           : "the file ends inside the colour table";
    if (!p.Rle() && p.fileSize < p.dataStart + p.StoredRowBytes() * p.Rows())
        return "the file ends inside the pixel data";
    return "";
}

std::string FailureReason(const BmpProbe& p, uint32_t result) {
    // A reason found in the headers wins over `result`, which is only interpreted when they look
    // readable.
    if (std::string reason = RefusalReason(p); !reason.empty()) return reason;
    if (p.Rle() && result == kErrEndOfData) return "the run-length data end before the last row";
    if (p.Rle() && result == kErrInvalid) return "the run-length data end inside a code";
    if (result == kErrNoMemory) return "there is not enough memory to decode it";
    return "the module reported " + DescribeResult(result);
}

}  // namespace bmpx
