// The adapter: BMP files whose headers the module does not read (the 52-,
// 56-, 108- and 124-byte Windows headers, OS/2 2.x headers, OS/2 1.x core
// headers whose table ends early) presented to it as the equivalent file
// with a 40-byte header; and bit fields the module cannot read exactly
// presented as 32-bit pixels with byte masks, transcoded row by row. A host
// adapts a storage, passes the storage it gets back to SetStorage, and reads
// as ever; the pixel data come from the original by reference, in one pass.
#pragma once

#include <memory>

#include "runtime/export.h"
#include "runtime/host.h"
#include "runtime/ref.h"
#include "translator/format/bmp_header.h"

namespace zefrt {

// A storage kind of the runtime's own: fileRef indexes an adapted file.
inline constexpr uint32_t kStorageKindAdapted = 8;

// How the adapted reading takes a file's bit fields.
enum class MaskReading : uint8_t {
    kModule,      // no bit fields, or masks the module reads exactly
    kTranscoded,  // each channel widened or narrowed to 8 bits by the adapter
    kUnsound,     // masks that overlap or have gaps: the module's reading stands
};
// The module reads 32-bit masks of whole aligned bytes, 16-bit masks of 4 to
// 8 bits and the alpha mask 0xFF000000 at 32 bits; the adapter takes the rest.
ZEFRT_API MaskReading MaskReadingOf(const BmpHeader& header);
// Whether the adapted reading delivers the file's own alpha (RGBA rows).
ZEFRT_API bool AdaptedAlpha(const BmpHeader& header);

struct BmpAdaptation {
    // Why the file cannot be read, as the adapted reading judges it from
    // the headers (kNone when they look readable).
    BmpRefusal refusal = BmpRefusal::kEndsInFileHeader;
    // The headers as the file stores them.
    BmpHeader header;
    // True when `storage` presents the equivalent 40-byte file; false when
    // it is the original, for a file the module reads itself or one that
    // stays refused.
    bool adapted = false;
    MaskReading masks = MaskReading::kModule;
    StorageSpec storage{};

    // The adapted file's fourth byte is no alpha of the file: the header's
    // alpha mask names none the module delivers (0, or a mask that stays
    // unread), or transcoded masks have no alpha. The host then takes RGB
    // rows (RgbRowsOnly), so that the image is opaque.
    bool RgbOnly() const {
        if (masks == MaskReading::kTranscoded) return !AdaptedAlpha(header);
        return header.AlphaStated() && !header.AlphaFromFile();
    }
};

// Reads the headers of `original`, a file or memory storage of `host`, and
// fills `out`. Fails only when the storage cannot be opened or read, with
// the stream's code.
ZEFRT_API ZefResult AdaptBmp(const Host& host, const StorageSpec& original, BmpAdaptation* out);

// A pixel source that reads through `reader` and takes kLayoutRGBA out of
// every offer it passes on, so that a receptor cannot take the fourth byte
// as alpha.
ZEFRT_API Ref<IZefReader> RgbRowsOnly(Ref<IZefReader> reader,
                                      std::shared_ptr<Monitor> monitor = {});

}  // namespace zefrt
