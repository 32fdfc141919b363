// The headers, resolution, row lengths and colour tables that the file
// writer puts into a BMP file, byte for byte.
#include "translator/export/bmp_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "translator/format/little_endian.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BmpLayout, HeadersOfA24BitImage3By2) {
    const OutputDepth& depth = DepthOf(kDepth24);
    uint8_t file[kFileHeaderBytes];
    uint8_t info[kInfoHeaderBytes];
    // Three pixels of 3 bytes make 9, padded to 12 per row. Two rows and the 54 header bytes give
    // 78, the 0x4E in the size field; 54 itself is the 0x36 at the end.
    FillFileHeader(file, 2 * 12 + depth.DataOffset(), depth.DataOffset());
    FillInfoHeader(info, 3, 2, depth, 24, ResolutionOf(72, 72), 0);
    // Fields are compared as bytes because the format is little-endian whatever the host: 2834
    // pixels per metre is 0x0B12 and must appear as 0x12, 0x0B.
    EXPECT_EQ(Bytes(file, file + 14),
              (Bytes{0x42, 0x4D, 0x4E, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}));
    EXPECT_EQ(
        Bytes(info, info + 40),
        (Bytes{0x28, 0, 0, 0, 3,    0,    0, 0, 2,    0,    0, 0, 1, 0, 0x18, 0, 0, 0, 0, 0,
               0x18, 0, 0, 0, 0x12, 0x0B, 0, 0, 0x12, 0x0B, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0}));
}

// What the headers of each depth say (the data offset in the file header,
// the bits and compression in the info header) and how long its rows are.
TEST(BmpLayout, HeadersAndRowLengthOfEachDepth) {
    struct Case {
        DepthChoice depth;
        uint16_t bits;
        uint32_t compression;
        uint32_t dataOffset;
        int64_t width;
        int64_t rowBytes;
    };
    const Case cases[] = {
        {kDepth8, 8, 0, 1078, 5, 8}, {kDepth8Rle, 8, 1, 1078, 8, 8},
        {kDepth16, 16, 0, 54, 3, 8}, {kDepth24, 24, 0, 54, 3, 12},
        {kDepth24, 24, 0, 54, 1, 4}, {kDepth32, 32, 0, 54, 3, 12},
        {kDepth8, 8, 0, 1078, 0, 0}, {kDepth32, 32, 0, 54, 1 << 30, int64_t{1} << 32},
    };
    for (const Case& c : cases) {
        const OutputDepth& depth = DepthOf(c.depth);
        uint8_t file[kFileHeaderBytes];
        uint8_t info[kInfoHeaderBytes];
        FillFileHeader(file, 0, depth.DataOffset());
        FillInfoHeader(info, 1, 1, depth, 0, ResolutionOf(72, 72), 0);
        EXPECT_EQ(Load32(file + 10), c.dataOffset) << c.depth;
        EXPECT_EQ(Load16(info + kBitsField), c.bits) << c.depth;
        EXPECT_EQ(Load32(info + kCompressionField), c.compression) << c.depth;
        EXPECT_EQ(StoredRowBytes(depth, c.width), c.rowBytes) << c.depth << " " << c.width;
    }
}

TEST(BmpLayout, ResolutionInPixelsPerMetre) {
    struct Case {
        int32_t h, v;
        int32_t horizontal, vertical;
    };
    // Products are truncated: 72 * 39.3696 = 2834.6 gives 2834. If either value is zero or
    // negative, both fall back to 72 per inch, so 0 and 300 give 2834 twice. Clamping, in
    // contrast, treats each value on its own.
    const Case cases[] = {
        {72, 72, 2834, 2834},
        {96, 300, 3779, 11810},  // 39.3696 per inch, not 39.3701 (which gives 11811)
        {0, 300, 2834, 2834},
        {300, 0, 2834, 2834},
        {-5, 96, 2834, 2834},
        {1, 1, 39, 39},
        {54546747, 54546748, 2147483610, INT32_MAX},  // clamped to the field's maximum
        {INT32_MAX, 72, INT32_MAX, 2834},
    };
    for (const Case& c : cases) {
        const PixelsPerMetre r = ResolutionOf(c.h, c.v);
        EXPECT_EQ(r.horizontal, c.horizontal) << c.h << " " << c.v;
        EXPECT_EQ(r.vertical, c.vertical) << c.h << " " << c.v;
    }
}

TEST(BmpLayout, BuiltInTable) {
    const uint8_t levels3[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    for (int i = 0; i < 256; ++i) {
        const Colour332 c = Palette332(static_cast<uint8_t>(i));
        EXPECT_EQ(c.red, levels3[i >> 5]) << i;
        EXPECT_EQ(c.green, levels3[(i >> 2) & 7]) << i;
        EXPECT_EQ(c.blue, (i & 3) * 85) << i;
    }
    ImageDescription description{};
    uint8_t table[kColourTableBytes];
    FillColourTable(table, description, 0, kOutputDepths[kDepth8].tableEntries);
    EXPECT_EQ(Bytes(table, table + 8), (Bytes{0, 0, 0, 0, 0x55, 0, 0, 0}));
    EXPECT_EQ(Bytes(table + 1020, table + 1024), (Bytes{0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(Bytes(table + 4 * 0xE0, table + 4 * 0xE0 + 4), (Bytes{0, 0, 0xFF, 0}));
}

TEST(BmpLayout, EntriesTakenFromTheDescription) {
    struct Case {
        PixelLayout layout;
        int32_t count, size;
        int32_t entries;
    };
    // The larger of count and size is taken and limited to 0 to 256: 3 and 200 give 200, 300 and
    // 16 give 256. Layouts that are not indexed give 0 whatever the fields hold.
    const Case cases[] = {
        {kLayoutIndexed, 3, 0, 3},      {kLayoutIndexed, 0, 16, 16}, {kLayoutIndexed, 3, 200, 200},
        {kLayoutIndexed, 300, 16, 256}, {kLayoutIndexed, -1, 0, 0},  {kLayoutIndexed, 0, 0, 0},
        {kLayoutRGB, 3, 16, 0},         {kLayoutRGB, 256, 256, 0},
    };
    for (const Case& c : cases) {
        ImageDescription d{};
        d.paletteCount = c.count;
        d.paletteSize = c.size;
        EXPECT_EQ(TableEntriesFrom(d, c.layout), c.entries)
            << c.layout << " " << c.count << " " << c.size;
    }
}

TEST(BmpLayout, TableOfTheDescriptionsColours) {
    ImageDescription d{};
    d.palette[0] = {0, 0x0101, 0x0202, 0x0303};
    d.palette[1] = {7, 0x8080, 0xFFFF, 0x00FF};
    d.palette[2] = {0, 0x12FF, 0x3400, 0x5678};
    d.palette[3] = {0, 0xFFFF, 0xFFFF, 0xFFFF};  // beyond the entries: not taken
    uint8_t table[kColourTableBytes];
    FillColourTable(table, d, 3, kOutputDepths[kDepth8].tableEntries);
    EXPECT_EQ(Bytes(table, table + 12), (Bytes{3, 2, 1, 0, 0, 0xFF, 0x80, 0, 0x56, 0x34, 0x12, 0}));
    EXPECT_EQ(Bytes(table + 12, table + 1024), Bytes(1012, 0));
}

}  // namespace
