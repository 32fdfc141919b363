// The RLE8 encoder against a decoder of the target's own: the input picks
// the width and how the rows are divided among the calls, its bytes are the
// pixels; the codes must follow the format's rules and decode to the rows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/memory_stream.h"
#include "runtime/ref.h"
#include "translator/format/bmp_constants.h"
#include "translator/format/little_endian.h"
#include "translator/rle/rle_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stops the run loudly: a rule of the format broken, or rows not given back.
[[noreturn]] void Broken() {
    std::abort();
}

// Strict: encoded runs, absolute runs of 3 to 255 padded to even length, an
// end of line between rows, the end of bitmap after the last, no deltas.
std::vector<Bytes> Decode(const Bytes& codes, size_t width) {
    std::vector<Bytes> rows(1);
    size_t i = 0;
    for (;;) {
        if (i + 2 > codes.size()) Broken();
        const uint8_t a = codes[i], b = codes[i + 1];
        i += 2;
        if (a > 0) {
            rows.back().insert(rows.back().end(), a, b);
        } else if (b == 0 || b == 1) {
            if (rows.back().size() != width) Broken();
            if (b == 1) break;
            rows.emplace_back();
        } else if (b == 2) {
            Broken();
        } else {
            const size_t padded = b + (b & 1u);
            if (i + padded > codes.size()) Broken();
            rows.back().insert(rows.back().end(), codes.begin() + i, codes.begin() + i + b);
            i += padded;
        }
        if (rows.back().size() > width) Broken();
    }
    if (i != codes.size()) Broken();
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t width = 1 + ((data[0] | data[1] << 8) % 6000);
    const uint8_t split = data[2];
    data += 3;
    size -= 3;
    const size_t height = size / width;
    if (height == 0 || height > 65535) return 0;

    const size_t rowBytes = (width + 3) & ~size_t{3};
    std::vector<Bytes> rows;
    Bytes input;
    for (size_t y = 0; y < height; ++y) {
        rows.emplace_back(data + y * width, data + (y + 1) * width);
        input.insert(input.end(), rows.back().begin(), rows.back().end());
        input.resize(input.size() + rowBytes - width, static_cast<uint8_t>(y));
    }

    uint8_t header[kInfoHeaderBytes] = {};
    Store32(header, kInfoHeaderBytes);
    Store32(header + kWidthField, static_cast<uint32_t>(width));
    Store32(header + kHeightField, static_cast<uint32_t>(height));
    Store16(header + kPlanesField, 1);
    Store16(header + kBitsField, 8);
    Store32(header + kCompressionField, kCompressionRle8);
    auto bytes = std::make_shared<Bytes>();
    auto stream = zefrt::MakeRef<zefrt::MemoryStream>(bytes);
    if (stream->Open(kStreamWrite, 2) != kOk) Broken();
    RleCodec* codec = NewRleCodec(stream.get(), header);
    if (!codec ||
        codec->BeginEncoding(static_cast<int32_t>(width), static_cast<int32_t>(height)) != kOk)
        Broken();
    // Calls of a length the input chooses (0: whole rows), never sending the
    // last row's padding on its own.
    const size_t piece = split == 0 ? rowBytes : split;
    const size_t end = input.size() - (rowBytes - width);
    for (size_t at = 0; at < end;) {
        const size_t n = at + piece <= end ? piece : end - at;
        if (codec->EncodeRow(input.data() + at, static_cast<uint32_t>(n)) != kOk) Broken();
        at += n;
    }
    uint32_t encoded = 0;
    codec->EncodedSize(&encoded);
    DeleteRleCodec(codec);
    if (stream->referenceCount() != 1 || encoded != bytes->size()) Broken();
    if (Decode(*bytes, width) != rows) Broken();
    return 0;
}
