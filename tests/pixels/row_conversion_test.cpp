// The export's row conversions byte for byte, and which conversion serves
// which pairing of layout and depth.
#include "translator/pixels/row_conversion.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "translator/pixels/dither.h"
#include "translator/pixels/row_expansion.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Plain = void (*)(uint8_t*, const uint8_t*, int32_t);

struct ConversionCase {
    const char* name;
    Plain convert;
    Bytes source;
    int32_t count;
    Bytes expected;  // the destination after the call, guard bytes included
};

// Each destination starts as 0xEE guard bytes, so a write past `count`
// pixels shows.
TEST(RowConversion, BytesOfEachConversion) {
    const ConversionCase cases[] = {
        {"rgba to bgra", &RgbaToBgra, {1, 2, 3, 4}, 1, {3, 2, 1, 4, 0xEE}},
        {"rgba two pixels",
         &RgbaToBgra,
         {1, 2, 3, 4, 5, 6, 7, 8},
         2,
         {3, 2, 1, 4, 7, 6, 5, 8, 0xEE}},
        {"rgb to bgra", &RgbToBgra, {1, 2, 3}, 1, {3, 2, 1, 0xFF, 0xEE}},
        {"rgb to bgra two",
         &RgbToBgra,
         {1, 2, 3, 9, 8, 7},
         2,
         {3, 2, 1, 0xFF, 7, 8, 9, 0xFF, 0xEE}},
        {"555 white", &RgbTo555, {255, 255, 255}, 1, {0xFF, 0x7F, 0xEE}},
        {"555 10 20 30", &RgbTo555, {10, 20, 30}, 1, {0x43, 0x04, 0xEE}},
        {"555 red", &RgbTo555, {255, 0, 0}, 1, {0x00, 0x7C, 0xEE}},
        {"555 green", &RgbTo555, {0, 255, 0}, 1, {0xE0, 0x03, 0xEE}},
        {"555 blue low bits dropped", &RgbTo555, {7, 7, 255}, 1, {0x1F, 0x00, 0xEE}},
        {"swap red blue", &SwapRedBlue, {1, 2, 3}, 1, {3, 2, 1, 0xEE}},
        {"count 0", &RgbTo555, {10, 20, 30}, 0, {0xEE}},
        {"1-bit", &UnpackIndices<1>, {0x80, 0x40}, 10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xEE}},
        {"2-bit", &UnpackIndices<2>, {0x1B, 0xE4}, 7, {0, 1, 2, 3, 3, 2, 1, 0xEE}},
        {"4-bit odd count", &UnpackIndices<4>, {0x12, 0x3F}, 3, {1, 2, 3, 0xEE}},
        {"8-bit", &UnpackIndices<8>, {9, 0, 255}, 3, {9, 0, 255, 0xEE}},
    };
    for (const ConversionCase& c : cases) {
        Bytes out(c.expected.size(), 0xEE);
        c.convert(out.data(), c.source.data(), c.count);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// Pairings that the file writer never agrees to have no conversion.
TEST(RowConversion, RefusedPairingsHaveNone) {
    struct Pairing {
        PixelLayout layout;
        int32_t bits;
        DepthChoice depth;
    };
    const Pairing pairings[] = {
        {kLayoutRGBA, 8, kDepth24},
        {kLayoutRGBA, 8, kDepth8},
        {kLayoutRGBA, 8, kDepth16},
        {kLayoutIndexed, 8, kDepth24},
        {kLayoutIndexed, 16, kDepth8},
        {kLayoutIndexed, 3, kDepth8Rle},
        {static_cast<PixelLayout>(7), 8, kDepth24},
    };
    for (const Pairing& p : pairings) {
        EXPECT_EQ(ChooseRowConversion(p.layout, p.bits, p.depth), nullptr)
            << p.layout << " " << p.bits << " " << p.depth;
    }
}

// The chosen procedure produces the bytes of the plain conversion; at 8 bits
// from RGB the dither, whose offsets never move white or black.
TEST(RowConversion, ChosenProcedureConvertsTheRow) {
    struct Chosen {
        PixelLayout layout;
        int32_t bits;
        DepthChoice depth;
        Bytes source;
        Bytes expected;
    };
    const Chosen cases[] = {
        {kLayoutRGB, 8, kDepth8, {255, 255, 255, 0, 0, 0}, {0xFF, 0x00}},
        {kLayoutRGB, 8, kDepth8Rle, {0, 0, 0, 255, 255, 255}, {0x00, 0xFF}},
        {kLayoutRGB, 8, kDepth16, {10, 20, 30, 255, 255, 255}, {0x43, 0x04, 0xFF, 0x7F}},
        {kLayoutRGB, 8, kDepth24, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {kLayoutRGB, 8, kDepth32, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 255, 6, 5, 4, 255}},
        {kLayoutRGBA, 8, kDepth32, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
        {kLayoutIndexed, 1, kDepth8, {0x40}, {0, 1}},
        {kLayoutIndexed, 2, kDepth8Rle, {0xE0}, {3, 2}},
        {kLayoutIndexed, 4, kDepth8, {0xAB}, {0xA, 0xB}},
        {kLayoutIndexed, 8, kDepth8Rle, {200, 7}, {200, 7}},
    };
    for (const Chosen& c : cases) {
        RowConversion convert = ChooseRowConversion(c.layout, c.bits, c.depth);
        ASSERT_NE(convert, nullptr);
        Bytes out(c.expected.size(), 0xEE);
        convert(out.data(), c.source.data(), 2, 0);
        EXPECT_EQ(out, c.expected) << c.layout << " " << c.bits << " " << c.depth;
    }
}

// An address range of `bytes` for rows wider than memory would hold: reads
// see zero pages; writes land in one small shared block mapped over and over,
// so the last bytes written read back. The last page is private and writable.
class WideRow {
  public:
    static constexpr size_t kBlock = size_t{64} << 20;

    WideRow(size_t bytes, bool writable) : size_((bytes + kBlock - 1) / kBlock * kBlock) {
        void* range = mmap(nullptr, size_, writable ? PROT_NONE : PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(range);
        if (writable) {
            const int block = memfd_create("wide-row", 0);
            bool mapped = block >= 0 && ftruncate(block, kBlock) == 0;
            for (size_t at = 0; mapped && at < size_; at += kBlock)
                mapped = mmap(base_ + at, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                              block, 0) != MAP_FAILED;
            if (block >= 0) close(block);
            if (!mapped) Unmap();
        } else {
            const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            if (mmap(base_ + size_ - page, page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
                Unmap();
        }
    }
    ~WideRow() { Unmap(); }
    WideRow(const WideRow&) = delete;
    WideRow& operator=(const WideRow&) = delete;

    // The range is used from its end backwards, so `bytes` end at its end.
    uint8_t* End() const { return base_ ? base_ + size_ : nullptr; }

  private:
    void Unmap() {
        if (base_) munmap(base_, size_);
        base_ = nullptr;
    }
    size_t size_;
    uint8_t* base_ = nullptr;
};

// Rows accepted at their depth can be more than 2^31 / 3 pixels wide: a
// pixel's offset in the source row outgrows a signed 32-bit value, yet the
// last pixel is converted like the first.
TEST(RowConversion, RowsWiderThanASignedByteOffset) {
    struct Case {
        const char* name;
        RowConversion convert;
        int32_t outBytes;  // per pixel
        Bytes last;        // the last pixel out, from a white last pixel in
    };
    const Case cases[] = {
        {"dither", ChooseRowConversion(kLayoutRGB, 8, kDepth8), 1, {0xFF}},
        {"555", ChooseRowConversion(kLayoutRGB, 8, kDepth16), 2, {0xFF, 0x7F}},
    };
    const int32_t count = INT32_MAX / 3 + 2;  // 3 * (count - 1) > INT32_MAX
    for (const Case& c : cases) {
        const size_t in = 3 * static_cast<size_t>(count);
        const size_t out = static_cast<size_t>(c.outBytes) * static_cast<size_t>(count);
        WideRow source(in, false), destination(out, true);
        ASSERT_NE(source.End(), nullptr) << c.name;
        ASSERT_NE(destination.End(), nullptr) << c.name;
        uint8_t* rgb = source.End() - in;
        rgb[in - 3] = rgb[in - 2] = rgb[in - 1] = 0xFF;
        uint8_t* pixels = destination.End() - out;
        c.convert(pixels, rgb, count, 0);
        EXPECT_EQ(Bytes(pixels + out - c.outBytes, pixels + out), c.last) << c.name;
    }
}

}  // namespace
