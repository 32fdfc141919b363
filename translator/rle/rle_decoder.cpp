// The RLE8/RLE4 decoding loop. Both share their codes; they differ only in
// how a colour byte or an absolute run's bytes become pixels, which the line
// buffer does from its `bits`.
//
// The folklore: a code is two bytes. n > 0 then b: n pixels of b (RLE4:
// alternating b's two nibbles). 0 0: end of line. 0 1: end of bitmap.
// 0 2 dx dy: move right dx and down dy rows (down in the picture's stored
// order, so for a bottom-up file rows further up). 0 n, n >= 3: n pixels
// stored as they are, padded to an even number of bytes.
#include <cstring>

#include "translator/rle/rle_codec.h"
#include "translator/rle/rle_line_buffer.h"
#include "translator/rle/rle_stream_reader.h"

namespace {

enum : uint8_t { kEndOfLine = 0, kEndOfBitmap = 1, kDelta = 2 };

// What a read of a code's bytes gave.
struct Fetch {
    ZefResult result;  // kOk only when all the bytes came
    bool ended;        // the stream ran out (at a code boundary or inside a code)
};

// A stream that stops without an end of bitmap after the last row has
// nothing more to give; while rows are missing it is cut short.
ZefResult Stopped(const Fetch& fetch, const RleLineBuffer& line) {
    return fetch.ended && line.Complete() ? kOk : fetch.result;
}

// The bytes of a code; `inside` when they continue a code already begun, so
// that running out there is a code cut short, not the end at a boundary.
Fetch ReadExactly(RleStreamReader& in, uint8_t* destination, uint32_t n, bool inside) {
    uint32_t count = 0;
    const ZefResult result = in.ReadBytes(destination, n, &count);
    if (result == kErrEndOfData) return {inside ? kErrInvalid : kErrEndOfData, true};
    if (result != kOk) return {result, false};
    if (count != n) return {kErrInvalid, true};
    return {kOk, false};
}

// An end of bitmap before the last row: the rows not yet handed over go out
// as index 0, as if their pixels had been skipped, so that the receptor
// always gets `height` rows.
ZefResult FinishImage(RleLineBuffer& line) {
    while (!line.Complete())
        if (ZefResult result = line.FlushRow(); result != kOk) return result;
    return kOk;
}

ZefResult DecodeLoop(RleStreamReader& in, RleLineBuffer& line) {
    for (;;) {
        uint8_t code[2];
        Fetch fetch = ReadExactly(in, code, 2, false);
        if (fetch.result != kOk) return Stopped(fetch, line);
        if (code[0] > 0) {
            const uint8_t b = code[1];
            if (line.bits == 8) {
                line.PlaceRun(code[0], b, b);
            } else {
                line.PlaceRun(code[0], b >> 4, b & 0x0F);
            }
            continue;
        }
        switch (code[1]) {
            case kEndOfLine:
                // Handed over even when empty: a bare end of line is a blank row.
                if (ZefResult result = line.FlushRow(); result != kOk) return result;
                break;
            case kEndOfBitmap:
                return FinishImage(line);
            case kDelta: {
                uint8_t move[2];
                fetch = ReadExactly(in, move, 2, true);
                if (fetch.result != kOk) return Stopped(fetch, line);
                const uint32_t dx = move[0], dy = move[1];
                if (dy == 0) {
                    line.Skip(dx);
                    break;
                }
                // The rows passed over go out with what they hold; the pixel
                // after the delta lands dx columns right of where it would have.
                const uint32_t column = line.x;
                for (uint32_t i = 0; i < dy; ++i)
                    if (ZefResult result = line.FlushRow(); result != kOk) return result;
                line.Skip(uint64_t{column} + dx);
                break;
            }
            default: {
                const uint32_t pixels = code[1];
                const uint32_t bytes = (pixels * line.bits + 7) / 8;
                uint8_t run[256];
                fetch = ReadExactly(in, run, (bytes + 1) & ~1u, true);  // padded to 16 bits
                if (fetch.result != kOk) return Stopped(fetch, line);
                line.PlacePacked(pixels, run);
                break;
            }
        }
    }
}

ZefResult Decode(RleCodec& codec, uint32_t bits, IZefReceptorPixels* receptor, int32_t width,
                 int32_t height, const ImageDescription* description, int32_t rowOrder) {
    if (!receptor || !description) return kErrInvalid;
    if (!RleRowFits(bits, width, height, description->layout)) return kErrInvalid;
    DeleteRleLineBuffer(codec.lineBuffer);
    // Without its row the decoder can do nothing: fail before reading.
    codec.lineBuffer = NewRleLineBuffer(bits, receptor, width, height, *description, rowOrder);
    if (!codec.lineBuffer) return kErrNoMemory;
    RleStreamReader in(codec.stream);
    return DecodeLoop(in, *codec.lineBuffer);
}

}  // namespace

ZefResult RleCodec::DecodeRle8(IZefReceptorPixels* receptor, int32_t width, int32_t height,
                               const ImageDescription* description, int32_t rowOrder) {
    return Decode(*this, 8, receptor, width, height, description, rowOrder);
}

ZefResult RleCodec::DecodeRle4(IZefReceptorPixels* receptor, int32_t width, int32_t height,
                               const ImageDescription* description, int32_t rowOrder) {
    return Decode(*this, 4, receptor, width, height, description, rowOrder);
}
