// The header others read alpha from: the module writes 32-bit files with the
// 40-byte header, whose fourth byte most readers take as padding. A write of
// a source with alpha at 32 bits goes through this stream, which gives the
// same pixel bytes a version-5 header with bit-field masks (alpha
// 0xFF000000), rewriting the head on its way out: one pass, no copy.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/export.h"
#include "runtime/ref.h"
#include "runtime/stream.h"

namespace zefrt {

// Whether a write at `bits` per pixel gets the version-5 header: at 32 bits
// from a source with an alpha channel, unless the 40-byte header is asked for.
inline bool WritesAlphaHeader(uint32_t bits, bool sourceAlpha, bool header40) {
    return bits == 32 && sourceAlpha && !header40;
}

// A stream for the module's writer over `inner` (not yet open; opening,
// flushing and closing this one does the same to it). The module's 54 bytes
// of headers become 138 (sizes and data offset moved by 84, header size 124,
// compression bit fields, masks 0x00FF0000, 0x0000FF00, 0x000000FF,
// 0xFF000000, sRGB); every byte after them goes 84 bytes further on.
ZEFRT_API Ref<Stream> NewAlphaHeaderStream(Ref<IZefStream> inner,
                                           std::shared_ptr<Monitor> monitor = {});

}  // namespace zefrt
