#include "runtime/door/failure.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "translator/format/refusal_text.h"

namespace zefrt::door {

void Failure::CopyTo(bmpt_error* error) const {
    if (!error) return;
    error->code = code;
    error->kind = kind;
    const size_t n = std::min(reason.size(), sizeof error->reason - 1);
    std::memcpy(error->reason, reason.data(), n);
    error->reason[n] = '\0';
}

Failure Usage(std::string reason) {
    return {kErrInvalid, BMPT_ERROR_USAGE, std::move(reason)};
}

Failure InputOutput(std::string reason) {
    return {kOk, BMPT_ERROR_IO, std::move(reason)};
}

Failure NoMemory(std::string reason) {
    return {kErrNoMemory, BMPT_ERROR_NO_MEMORY, std::move(reason)};
}

bmpt_error_kind KindOf(BmpRefusal refusal) {
    switch (refusal) {
        case BmpRefusal::kNone:
            return BMPT_ERROR_NONE;
        case BmpRefusal::kEndsInFileHeader:
        case BmpRefusal::kEndsInHeader:
        case BmpRefusal::kEndsInMasks:
        case BmpRefusal::kEndsInColourTable:
        case BmpRefusal::kEndsInPixelData:
            return BMPT_ERROR_CUT_SHORT;
        default:
            return BMPT_ERROR_REFUSED;
    }
}

Failure Refusal(BmpRefusal refusal, const BmpHeader& header) {
    return {kErrInvalid, KindOf(refusal), RefusalSentence(refusal, header)};
}

Failure DecodeFailure(const BmpHeader& header, ZefResult result, bool inPixelData) {
    // The run-length decoder's two ways of running out of data; before the
    // image began the decoder had not run.
    const bool decoding = header.Rle() && inPixelData;
    if (decoding && result == kErrEndOfData)
        return {result, BMPT_ERROR_CUT_SHORT, "the run-length data end before the last row"};
    if (decoding && result == kErrInvalid)
        return {result, BMPT_ERROR_CUT_SHORT, "the run-length data end inside a code"};
    if (result == kErrNoMemory) return NoMemory("there is not enough memory to decode it");
    if (result == kErrEndOfData)
        return {result, BMPT_ERROR_CUT_SHORT, "the file ends before the last row"};
    return {result, BMPT_ERROR_IO, "the file could not be read to its end"};
}

Failure EncodeFailure(ZefResult result) {
    if (result == kErrNoMemory) return NoMemory("there is not enough memory to write it");
    return {result, BMPT_ERROR_IO, "the file could not be written"};
}

std::string Thousands(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string PixelLimitSentence(uint64_t width, uint64_t rows, uint64_t maxPixels) {
    // Neither factor reaches 2^32, so the product fits.
    if (maxPixels == 0 || width * rows <= maxPixels) return "";
    return "the image is " + Thousands(width) + " x " + Thousands(rows) +
           " pixels, more than the limit of " + Thousands(maxPixels);
}

Failure PixelLimit(const BmpHeader& header, uint64_t maxPixels) {
    if (header.width <= 0) return {};
    std::string reason =
        PixelLimitSentence(uint64_t(header.width), uint64_t(header.height), maxPixels);
    if (reason.empty()) return {};
    return {kErrInvalid, BMPT_ERROR_REFUSED, std::move(reason)};
}

std::string ShowName(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace zefrt::door
