// The BMP input side of bmpx's own: a file's headers probed by bmpx for the
// pixel limit, applied before any row is decoded, and for failures in words;
// the module's reader on the file as a pixel source.
#pragma once

#include <cstdint>
#include <string>

#include "bmpx/args.h"
#include "bmpx/io/bmp_probe.h"
#include "bmpx/module_session.h"
#include "runtime/door/failure.h"

namespace bmpx {

// Pixels above which bmpx refuses an image from its header, as other
// decoders do against small files that claim huge images.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

// Reads --max-pixels N (0 for no limit); false with a usage sentence when N
// is not a whole number.
bool ParseMaxPixels(const ArgParser& args, uint64_t* maxPixels, std::string* error);

// How the session reads BMP headers: through the runtime's adapter, unless
// --strict asks for the module alone.
BmpReading ReadingOf(const ModuleSession& session);

// Probes the headers of the file at `path`, shown as `name`; false with
// `error` when it cannot be read.
bool ProbeFile(const std::string& path, const std::string& name, BmpReading reading,
               BmpProbe* probe, std::string* error);

// The one place where every command's BMP input meets the adapter: unless
// --strict, points `storage` (of the session's host, holding the file of
// `probe`) at the equivalent 40-byte file for a header the module does not
// read, and marks `probe` adapted. `rgbOnly` tells that the header's alpha
// mask leaves the host no alpha to take. False with `error` when the
// storage cannot be read.
bool AdaptInput(ModuleSession& session, StorageSpec* storage, BmpProbe* probe, bool* rgbOnly,
                std::string* error);

// "NAME: the image is W x H pixels, more than the limit ..." for an image
// above `maxPixels` (0: no limit), or empty.
std::string PixelLimitRefusal(const std::string& name, const BmpProbe& probe, uint64_t maxPixels);
// The same for an image of `width` x `rows` pixels read from another format.
std::string PixelLimitRefusal(const std::string& name, int64_t width, uint64_t rows,
                              uint64_t maxPixels);

// For a 32-bit file whose fourth byte is alpha and whose header states no
// alpha mask: true when a first import of `source` finds every alpha byte
// 0, so the image is meant to be opaque. A stated mask is taken at its word.
bool AlphaAllZero(IZefReader* source, const BmpProbe& probe);

// Decodes the file at `path` through the one door, as the session reads BMP
// files, and lets the rows go: no failure when it decodes. `beforeDecode`
// tells that the headers refused it (or the pixel limit did) before any
// row was read. The sentence is the door's; an image over the limit also
// says how to raise it.
zefrt::door::Failure DecodeFile(const ModuleSession& session, const std::string& path,
                                uint64_t maxPixels, bool* beforeDecode);

// Decodes the whole image into a receptor that lets the rows go; the result.
uint32_t DecodeAndDiscard(IZefReader* source);
// That receptor: it takes the first of everything offered.
zefrt::Ref<IZefReceptorPixels> DiscardingReceptor();

// A BMP file opened for the module's reader, for `info` and `check`.
struct BmpInput {
    std::string name;
    BmpProbe probe;
    bool probed = false;
    StorageSpec storage{};
    zefrt::Instance instance;
    zefrt::Ref<IZefReader> reader;  // its storage set

    // "NAME: reason." for a failed import with `result`.
    std::string Failure(uint32_t result) const;
};

// Probes `path`, shown as `name`, applies the pixel limit and makes the
// reader; false with the sentence in `error`.
bool OpenBmpInput(ModuleSession& session, const std::string& path, const std::string& name,
                  uint64_t maxPixels, BmpInput* input, std::string* error);

}  // namespace bmpx
