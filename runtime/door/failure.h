// Every failure of the one door as a code, a kind and one sentence. The
// sentences are the format room's for refusals and this file's for the rest;
// bmpx, the loader and the bindings show these and keep none of their own.
#pragma once

#include <bmptranslator/bmpt.h>

#include <cstdint>
#include <string>

#include "translator/format/bmp_header.h"
#include "translator/host/result_codes.h"

namespace zefrt::door {

struct Failure {
    ZefResult code = kOk;
    bmpt_error_kind kind = BMPT_ERROR_NONE;
    std::string reason;  // without a final full stop

    explicit operator bool() const { return kind != BMPT_ERROR_NONE; }
    // Into the caller's record, the sentence cut to fit; `error` may be null.
    void CopyTo(bmpt_error* error) const;
};

Failure Usage(std::string reason);
Failure InputOutput(std::string reason);
Failure NoMemory(std::string reason = "there is not enough memory for the image");

// The kind of a header refusal: cut short for a file that ends inside a
// part, refused for the rest.
bmpt_error_kind KindOf(BmpRefusal refusal);
// A refusal judged from the headers.
Failure Refusal(BmpRefusal refusal, const BmpHeader& header);

// Why a decode of a file with `header` (which its headers did not condemn)
// failed with the module's `result`; `inPixelData` false when the module
// failed before the image began, in headers that the door found whole.
Failure DecodeFailure(const BmpHeader& header, ZefResult result, bool inPixelData = true);
// Why an encode failed with the module's `result`.
Failure EncodeFailure(ZefResult result);

// "the image is 16,384 x 16,384 pixels, more than the limit of 268,435,456"
// for an image above `maxPixels` (0: no limit); empty when within it.
std::string PixelLimitSentence(uint64_t width, uint64_t rows, uint64_t maxPixels);
// The same as a refusal from the header, for a parsed `header`.
Failure PixelLimit(const BmpHeader& header, uint64_t maxPixels);

// 268435456 as "268,435,456".
std::string Thousands(uint64_t n);

// `path` with control characters shown as escapes (\n, \t, \x1b), so that a
// message about a file stays on one line.
std::string ShowName(const std::string& path);

}  // namespace zefrt::door
