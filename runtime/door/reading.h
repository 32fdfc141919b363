// Reading through the one door: a file's head parsed by the format room's
// rules (the adapted reading unless strict), the pixel limit and the file's
// length checked before any image memory, then one import through the
// module into a sink, each row converted to the layout the caller asked for.
#pragma once

#include <bmptranslator/bmpt.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runtime/door/failure.h"
#include "runtime/monitor.h"
#include "translator/format/bmp_header.h"
#include "translator/host/module_interfaces.h"

namespace zefrt::door {

struct ReadOptions {
    bool strict = false;
    uint64_t maxPixels = BMPT_DEFAULT_MAX_PIXELS;
    bool inMemory = false;
    bool header40 = false;  // writes: the 40-byte header even for alpha
};
// The options a caller gave; null gives the defaults. A size too small to
// hold the first field is a usage failure.
Failure OptionsOf(const bmpt_options* options, ReadOptions* out);

// Whether a file with `header` reads as RGBA with its own alpha, in the
// module's reading (strict) or the adapted one.
bool ReadsAlpha(const BmpHeader& header, bool strict);
// Whether the module reads it through the adapter.
bool ReadsAdapted(const BmpHeader& header, bool strict);
// The layout BMPT_LAYOUT_STORED stands for in a file with `header`: indices
// up to 8 bits, RGBA where it reads with alpha, RGB.
bmpt_layout StoredLayout(const BmpHeader& header, bool strict);
// The facts of bmpt_info for a parsed header.
void FillInfo(const BmpHeader& header, bool strict, bmpt_info* info);
// Bytes of a row of `width` pixels in `layout` (not STORED).
uint64_t LayoutRowBytes(int64_t width, int32_t layout);

// Where a read's rows go. Begin learns the image (pixels null, layout
// resolved, palette filled); then each row, from the top or as the file
// stores them, either into RowMemory's bytes (the image's layout, a row's
// bytes) or, where that is null, through Row. A failure stops the read.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual Failure Begin(const bmpt_image& image) = 0;
    virtual uint8_t* RowMemory(int32_t) { return nullptr; }
    // True when, after Begin, every row lies in RowMemory: the whole image
    // can then be looked at once the read is done.
    virtual bool HoldsImage() const { return false; }
    virtual Failure Row(int32_t, const uint8_t*) { return {}; }
    // After the last row, once the module has finished; outside its lock.
    virtual Failure End() { return {}; }
};

// A first import of `source` in RGBA that stops at the first alpha byte that
// is not 0: kOk when every one is 0 (the writer meant no alpha), kAlphaSeen
// when one is not, else the import's failure.
inline constexpr ZefResult kAlphaSeen = 0x8004D002;
ZefResult ScanAlpha(IZefReader* source, std::shared_ptr<Monitor> monitor = {});

// Rewrites the row count in the headers of `file` (of `info`, probed) so
// that it claims only its first `rows` stored rows: a host that shows what
// a file cut inside its pixels holds decodes those rows so. `file` holds at
// least the headers.
void ClaimStoredRows(uint8_t* file, const bmpt_info& info, int32_t rows);

// A read's input: a path or bytes the caller lends.
struct Input {
    std::string path;  // empty for bytes
    std::span<const uint8_t> bytes;
};
Failure InputOf(const bmpt_input* input, Input* out);

// The head of the input parsed: what bmpt_probe gives and a read starts from.
struct ParsedInput {
    BmpHeader header;
    BmpRefusal refusal = BmpRefusal::kNone;
    uint64_t fileSize = 0;
    std::vector<uint8_t> whole;  // a file read into memory (ReadOptions::inMemory)
};
// Opens and parses `input`; a failure for a file that cannot be read, a
// refusal from its headers, or an image above the pixel limit.
Failure ParseInput(const Input& input, const ReadOptions& options, ParsedInput* parsed);

// The whole read. `layout` is a bmpt_layout; rows reach `sink` as the file
// stores them. `header`, when given, receives the parsed headers, also on
// failure where they were read.
Failure ReadImage(const Input& input, int32_t layout, const ReadOptions& options, RowSink& sink,
                  BmpHeader* header = nullptr);
// The same for an input that ParseInput has accepted, its parse taken over
// instead of made again.
Failure ReadParsed(const Input& input, ParsedInput parsed, int32_t layout,
                   const ReadOptions& options, RowSink& sink);

}  // namespace zefrt::door
