// bmpx's view of a BMP file's headers: for `info`, for the pixel limit
// before any row is decoded, and for the reason in words when the module
// refuses a file. The reading rules are the format room's own parser, the
// one the module reads by; decoding itself stays in the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "translator/format/bmp_header.h"

namespace bmpx {

struct BmpProbe : BmpHeader {
    uint64_t fileSize = 0;
    BmpRefusal refusal = BmpRefusal::kEndsInFileHeader;
    BmpReading reading = BmpReading::kModule;
    bool adapted = false;  // the module reads it as the equivalent 40-byte file
    // Set by the adapter: bit fields transcoded to byte masks; or masks that
    // overlap or have gaps, which the module reads as ever.
    bool transcoded = false;
    bool masksUnsound = false;
    // Whether the pixels read with the file's own alpha.
    bool ReadsAlpha() const;

    // Whether the file holds the header's fields past its size: a file that
    // ends inside the header, or a header of an unknown size up to 40 bytes,
    // leaves them unread, and their zeros would pose as the file's.
    bool FieldsRead() const { return signature && tableStart != 0; }
    uint32_t Rows() const { return static_cast<uint32_t>(height); }
    // Bytes of one stored uncompressed row, padded to 4; 0 without a width.
    uint64_t StoredRowBytes() const;
    uint64_t Pixels() const { return uint64_t(width > 0 ? width : 0) * Rows(); }
    // "bottom-up" or "top-down".
    const char* RowOrderName() const {
        return rowOrder == kRowOrderTopDown || headerSize == 0 ? "top-down" : "bottom-up";
    }
    std::string CompressionName() const;
};

// Reads the headers from the first bytes of a file of `fileSize` bytes, as
// the module alone or the adapter in front of it reads them.
BmpProbe ProbeBmp(const std::vector<uint8_t>& head, uint64_t fileSize,
                  BmpReading reading = BmpReading::kModule);

// Bytes of a file's start that ProbeBmp needs at most.
inline constexpr size_t kProbeBytes = kBmpHeadBytes;

// Why the module cannot read the file, in words ("not a BMP file"), judged
// from the headers, or empty when they look readable. For a decode that
// failed with `result`, the reason that fits the failure best.
std::string RefusalReason(const BmpProbe& probe);
std::string FailureReason(const BmpProbe& probe, uint32_t result);

}  // namespace bmpx
