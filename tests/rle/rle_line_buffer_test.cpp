// The RLE line buffer's runs at 4 bits, placed a byte at a time, against a
// pixel-by-pixel model of the row: every start column, every length up to
// past the stored row, values whose high bits must be ignored.
#include "translator/rle/rle_line_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct LineBufferOwner {
    RleLineBuffer* buffer;
    explicit LineBufferOwner(int32_t width, uint32_t bits = 4) {
        ImageDescription description;
        std::memset(&description, 0, sizeof description);
        description.layout = kLayoutIndexed;
        buffer = NewRleLineBuffer(bits, nullptr, width, 1, description, kRowOrderTopDown);
    }
    ~LineBufferOwner() { DeleteRleLineBuffer(buffer); }
};

// The stored row that pixels of these nibble values make, 0 beyond them.
Bytes Packed(const std::vector<uint8_t>& pixels, size_t bytes) {
    Bytes row(bytes, 0);
    for (size_t i = 0; i < pixels.size(); ++i)
        row[i / 2] |= static_cast<uint8_t>((pixels[i] & 0x0F) << ((i & 1) ? 0 : 4));
    return row;
}

TEST(RleLineBuffer, Runs4MatchPixelByPixel) {
    struct Values {
        uint8_t even, odd;
    };
    const Values values[] = {{0x3, 0xC}, {0x7, 0x7}, {0x1A, 0xF2}};
    for (int32_t width : {8, 13}) {
        for (const Values& v : values) {
            const uint32_t end = LineBufferOwner(width).buffer->PixelCapacity();
            for (uint32_t start = 0; start < end; ++start) {
                for (uint32_t count = 0; count <= end + 3; ++count) {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << width << ", " << count << " pixels from " << start);
                    LineBufferOwner owner(width);
                    RleLineBuffer& line = *owner.buffer;
                    // Pixels before the run, placed from packed bytes 9 E.
                    const Bytes before((start + 1) / 2, 0x9E);
                    line.PlacePacked(start, before.data());
                    line.PlaceRun(count, v.even, v.odd);
                    line.PlaceRun(3, 0x5, 0x6);  // and one after it

                    std::vector<uint8_t> pixels;
                    for (uint32_t k = 0; k < start; ++k) pixels.push_back((k & 1) ? 0xE : 0x9);
                    for (uint32_t k = 0; k < count; ++k) pixels.push_back((k & 1) ? v.odd : v.even);
                    for (uint32_t k = 0; k < 3; ++k) pixels.push_back((k & 1) ? 0x6 : 0x5);
                    if (pixels.size() > end) pixels.resize(end);  // lost past the row
                    ASSERT_EQ(Bytes(line.data, line.data + line.capacity),
                              Packed(pixels, line.capacity));
                    ASSERT_EQ(line.x, std::min<uint32_t>(end, start + count + 3));
                }
            }
        }
    }
}

// RLE8 runs, short ones stored wide, against a model of the row: every
// start, every length up to past the row, then a skip (none, one pixel,
// several, or one refused for leaving the row) and a run after it. Every
// pixel not placed must read 0 in the row as it would go out.
TEST(RleLineBuffer, Runs8AndSkipsMatchPixelByPixel) {
    for (int32_t width : {13, 40}) {
        const uint32_t end = LineBufferOwner(width, 8).buffer->PixelCapacity();
        for (uint32_t start = 0; start < end; ++start) {
            for (uint32_t count = 0; count <= 20 && start + count <= end + 2; ++count) {
                for (uint32_t gap : {0u, 1u, 5u, 1000u}) {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << width << ", " << count << " pixels from " << start
                                 << ", skip " << gap);
                    LineBufferOwner owner(width, 8);
                    RleLineBuffer& line = *owner.buffer;
                    const Bytes before(start, 0x9E);
                    line.PlacePacked(start, before.data());
                    line.PlaceRun(count, 0x41, 0x41);
                    Bytes model(end, 0);
                    std::fill(model.begin(), model.begin() + start, 0x9E);
                    for (uint32_t k = start; k < std::min(end, start + count); ++k) model[k] = 0x41;
                    ASSERT_EQ(Bytes(line.Row(), line.Row() + line.capacity), model);

                    const uint32_t at = std::min(end, start + count);
                    line.Skip(gap);
                    const uint32_t after = at + gap < end ? at + gap : at;
                    line.PlaceRun(2, 0x77, 0x77);
                    for (uint32_t k = after; k < std::min(end, after + 2); ++k) model[k] = 0x77;
                    ASSERT_EQ(Bytes(line.Row(), line.Row() + line.capacity), model);
                }
            }
        }
    }
}

}  // namespace
