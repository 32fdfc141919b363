// What the two decoder fuzz targets share. The input's first four bytes pick
// the width (1 to 1024), the height (0 to 255) and, in the last byte, the
// layout and row order; the rest are the codes, read from a memory stream of
// the runtime. Every run must keep the receptor contract (rows in order, of
// the decoder's length, never more than `height`, all of them on success)
// and give back the stream's references.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "runtime/memory_stream.h"
#include "runtime/receptor_base.h"
#include "runtime/ref.h"
#include "translator/rle/rle_codec.h"

namespace rle_fuzz {

inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken contract: %s\n", what);
        std::abort();
    }
}

class RowChecker final : public zefrt::ReceptorPixelsBase {
  public:
    RowChecker(int32_t height, int32_t rowOrder, int32_t rowBytes)
        : height_(height),
          order_(rowOrder),
          rowBytes_(rowBytes),
          next_(rowOrder == kRowOrderBottomUp ? height - 1 : 0) {}
    ZefResult SelectFormat(int32_t, PixelLayout*, int32_t, ImageSize*, uint32_t, int32_t,
                           int32_t*) override {
        return kErrInvalid;
    }
    ZefResult BeginImage(const ImageDescription*) override { return kErrInvalid; }
    ZefResult PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) override {
        Require(rows < height_, "no more than height rows");
        Require(rowIndex == next_, "rows in order");
        Require(byteCount == rowBytes_, "rows of the decoder's length");
        uint8_t sum = 0;
        for (int32_t i = 0; i < byteCount; ++i) sum ^= bytes[i];
        checksum ^= sum;
        next_ += order_ == kRowOrderBottomUp ? -1 : 1;
        ++rows;
        return kOk;
    }
    ZefResult EndImage() override { return kErrInvalid; }

    int32_t rows = 0;
    uint8_t checksum = 0;

  private:
    int32_t height_, order_, rowBytes_, next_;
};

inline int Run(uint32_t bits, const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int32_t width = 1 + ((data[0] | data[1] << 8) & 0x3FF);
    const int32_t height = data[2];
    const bool rgb = data[3] & 1;
    const int32_t rowOrder = (data[3] & 2) ? kRowOrderTopDown : kRowOrderBottomUp;
    ImageDescription description{};
    description.layout = rgb ? kLayoutRGB : kLayoutIndexed;
    for (int i = 0; i < 256; ++i)
        description.palette[i] = {0, uint16_t(i * 257), uint16_t((255 - i) * 257), uint16_t(i * 3)};
    const int32_t stored = bits == 8 ? width : (width + 1) / 2;
    const int32_t rowBytes = rgb ? 3 * width : (stored + 3) & ~3;

    auto stream = zefrt::MakeRef<zefrt::MemoryStream>(
        std::make_shared<std::vector<uint8_t>>(data + 4, data + size));
    Require(stream->Open(kStreamRead, 2) == kOk, "the stream opens");
    auto checker = zefrt::MakeRef<RowChecker>(height, rowOrder, rowBytes);
    const uint8_t header[40] = {40};
    RleCodec* codec = NewRleCodec(stream.get(), header);
    Require(codec != nullptr, "a codec");
    const ZefResult result =
        bits == 8 ? codec->DecodeRle8(checker.get(), width, height, &description, rowOrder)
                  : codec->DecodeRle4(checker.get(), width, height, &description, rowOrder);
    Require(result != kOk || checker->rows == height, "every row on success");
    DeleteRleCodec(codec);
    Require(stream->referenceCount() == 1, "the stream's references given back");
    return 0;
}

}  // namespace rle_fuzz
