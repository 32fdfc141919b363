// bmpx's own reading of a BMP file's headers: for `info`, for the pixel limit
// before any row is decoded, and for the reason in words when the module
// refuses a file. Decoding itself stays in the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bmpx {

struct BmpProbe {
    uint64_t fileSize = 0;
    bool signature = false;  // "BM"
    uint32_t fileSizeField = 0;
    uint32_t dataOffset = 0;
    uint32_t headerSize = 0;  // 0 when the file ends before it
    int32_t width = 0;        // as stored
    int32_t height = 0;       // as stored: negative for top-down
    bool topDown = false;
    uint16_t planes = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPixelsPerMetre = 0;
    int32_t yPixelsPerMetre = 0;
    uint32_t coloursUsed = 0;
    uint32_t importantColours = 0;
    bool bitFields = false;       // masks read from the file
    uint32_t masks[3] = {};       // red, green, blue in force (for 16 and 32 bits)
    uint32_t paletteEntries = 0;  // colour table entries the module takes
    uint64_t dataStart = 0;       // where the module starts reading pixels

    // The rows the image has, made positive.
    uint32_t Rows() const;
    // Bytes of one stored uncompressed row, padded to 4; 0 without a width.
    uint64_t StoredRowBytes() const;
    uint64_t Pixels() const { return uint64_t(width > 0 ? width : 0) * Rows(); }
    bool Rle() const { return compression == 1 || compression == 2; }
    // A 32-bit file whose fourth byte the module delivers as alpha.
    bool AlphaFromFile() const;
    // "bottom-up" or "top-down".
    const char* RowOrderName() const {
        return topDown || headerSize == 0 ? "top-down" : "bottom-up";
    }
    // "none", "RLE8", "RLE4", "bit fields", or the number.
    std::string CompressionName() const;
};

// Reads the headers from the first bytes of a file of `fileSize` bytes.
BmpProbe ProbeBmp(const std::vector<uint8_t>& head, uint64_t fileSize);

// Bytes of a file's start that ProbeBmp needs at most.
inline constexpr size_t kProbeBytes = 14 + 124 + 1024 + 12;

// Why the module cannot read the file, in words ("not a BMP file"), judged
// from the headers, or empty when they look readable. For a decode that
// failed with `result`, the reason that fits the failure best.
std::string RefusalReason(const BmpProbe& probe);
std::string FailureReason(const BmpProbe& probe, uint32_t result);

}  // namespace bmpx
