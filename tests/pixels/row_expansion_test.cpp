// The import row expansions, byte for byte, on source buffers of exactly the
// bytes the pixels take (so the sanitizers catch any read past them) and
// destinations guarded by a sentinel (so no write past `count` pixels hides).
#include "translator/pixels/row_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Fills the bytes an expansion must leave alone, so a stray write shows as a changed value.
constexpr uint8_t kSentinel = 0xCD;

// Entry i holds (i, 255 - i, i ^ 0x55) for i below 16; the rest hold no colour.
struct TestPalette {
    PaletteEntry entries[256] = {};
    TestPalette() {
        // Multiplying by 257 repeats a byte in both halves of the 16-bit component: 5 becomes
        // 0x0505. Either half therefore gives the same 8-bit colour, and 255 * 257 = 65535 still
        // fits.
        for (uint16_t i = 0; i < 16; ++i)
            entries[i] = {0, uint16_t(i * 257), uint16_t((255 - i) * 257),
                          uint16_t((i ^ 0x55) * 257)};
    }
};
const TestPalette kPalette;

// Works out the expected bytes from the palette's formula without reading the palette: index 5
// gives 5, 250, 0x50. Indices from 16 up give black, as those entries stay zero.
Bytes ColoursOf(const std::vector<int>& indices) {
    Bytes out;
    for (int i : indices) {
        if (i < 16) {
            out.insert(out.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x55)});
        } else {
            out.insert(out.end(), {0, 0, 0});
        }
    }
    return out;
}

// Runs `expand` into a guarded buffer and returns what it wrote before the guard.
template <class F>
Bytes Guarded(F expand, size_t bytesWritten) {
    // Sixteen sentinel bytes follow the row. They are checked after the call and then cut off, so
    // callers compare just the row. The check is an EXPECT because a gtest ASSERT cannot be used
    // in a function that returns a value.
    Bytes destination(bytesWritten + 16, kSentinel);
    expand(destination.data());
    for (size_t i = bytesWritten; i < destination.size(); ++i)
        EXPECT_EQ(destination[i], kSentinel) << "write past the row at byte " << i;
    destination.resize(bytesWritten);
    return destination;
}

using IndexExpansion = void (*)(uint8_t*, const uint8_t*, int32_t, const PaletteEntry*);

// `indices` lists what the packed source should decode to, one per pixel. `count` may end in the
// middle of a byte, and the remaining bits must then be ignored.
struct IndexCase {
    const char* name;
    IndexExpansion expand;
    Bytes source;
    int32_t count;
    std::vector<int> indices;
};

TEST(RowExpansion, IndicesGoThroughThePalette) {
    // Pixels are packed from the high bits down. 0x1B is 00 01 10 11, so it holds 0, 1, 2, 3, and
    // 0xE4 holds 3, 2, 1, 0. In the 1-bit row 0x80, 0x40 the set bits are pixels 0 and 9. Counts 1
    // to 8 at 2 bits cover each possible tail, with and without a full byte before it.
    const IndexCase cases[] = {
        {"8-bit", &ExpandIndices8, {0, 1, 15, 16, 255}, 5, {0, 1, 15, 16, 255}},
        {"4-bit odd count", &ExpandIndices4, {0x12, 0x30}, 3, {1, 2, 3}},
        {"4-bit even count", &ExpandIndices4, {0xF0, 0x0E}, 4, {15, 0, 0, 14}},
        {"2-bit 1", &ExpandIndices2, {0x1B}, 1, {0}},
        {"2-bit 2", &ExpandIndices2, {0x1B}, 2, {0, 1}},
        {"2-bit 3", &ExpandIndices2, {0x1B}, 3, {0, 1, 2}},
        {"2-bit 4", &ExpandIndices2, {0x1B}, 4, {0, 1, 2, 3}},
        {"2-bit 5", &ExpandIndices2, {0x1B, 0xE4}, 5, {0, 1, 2, 3, 3}},
        {"2-bit 6", &ExpandIndices2, {0x1B, 0xE4}, 6, {0, 1, 2, 3, 3, 2}},
        {"2-bit 7", &ExpandIndices2, {0x1B, 0xE4}, 7, {0, 1, 2, 3, 3, 2, 1}},
        {"2-bit 8", &ExpandIndices2, {0x1B, 0xE4}, 8, {0, 1, 2, 3, 3, 2, 1, 0}},
        {"1-bit 10", &ExpandIndices1, {0x80, 0x40}, 10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"1-bit 8", &ExpandIndices1, {0xA5}, 8, {1, 0, 1, 0, 0, 1, 0, 1}},
        {"1-bit 1", &ExpandIndices1, {0x7F}, 1, {0}},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = c.source;  // exactly the stored bytes of `count` pixels
        const Bytes got =
            Guarded([&](uint8_t* d) { c.expand(d, source.data(), c.count, kPalette.entries); },
                    3 * size_t(c.count));
        EXPECT_EQ(got, ColoursOf(c.indices));
    }
}

// Every entry a different colour, all 256 in use.
struct FullPalette {
    PaletteEntry entries[256];
    FullPalette() {
        // Unsigned arithmetic wraps and the cast keeps the low 16 bits. The first multiplier is
        // odd, so the 256 values of that component all differ. Unlike in TestPalette, the two
        // halves of a component mostly differ (entry 1 starts with 0x9F38), so a table built from
        // the wrong half would not match the plain expansion.
        for (uint32_t i = 0; i < 256; ++i)
            entries[i] = {0, uint16_t(i * 0x9E37 + 0x0101), uint16_t(i * 0x7F4A + 0x5511),
                          uint16_t(~i * 0x3C6F)};
    }
};

using Expand = std::function<void(uint8_t*, const uint8_t*, int32_t)>;

// A faster expansion against the plain one: every count from 0 to 130 (two
// steps of 64 pixels and every tail) and a long odd row, at every alignment
// of source and destination, from a source
// of exactly the bytes the pixels take (so the sanitizers catch a read past
// it) into a destination guarded on both sides.
void ExpectSameAsPlain(const Expand& plain, const Expand& fast, size_t sourceBits,
                       size_t outputBytes) {
    std::vector<int32_t> counts = {2048 + 3};
    for (int32_t n = 0; n <= 130; ++n) counts.push_back(n);
    for (int32_t count : counts) {
        const size_t bytes = (static_cast<size_t>(count) * sourceBits + 7) / 8;
        const size_t written = outputBytes * static_cast<size_t>(count);
        for (size_t from = 0; from < 4; ++from) {
            Bytes source(from + bytes);
            for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 37 + count);
            const uint8_t* pixels = source.data() + from;
            const Bytes expected = Guarded([&](uint8_t* d) { plain(d, pixels, count); }, written);
            for (size_t to = 0; to < 4; ++to) {
                SCOPED_TRACE(testing::Message()
                             << count << " pixels from offset " << from << " to offset " << to);
                Bytes destination(to + written + 16, kSentinel);
                fast(destination.data() + to, pixels, count);
                Bytes guard(to + written + 16, kSentinel);
                std::copy(expected.begin(), expected.end(), guard.begin() + long(to));
                EXPECT_EQ(destination, guard);
            }
        }
    }
}

// The table expansions against the palette ones.
TEST(RowExpansion, IndexTablesMatchThePalette) {
    const FullPalette palette;
    Indices8Table table8;
    MakeIndices8Table(palette.entries, &table8);
    Indices4Table table4;
    MakeIndices4Table(palette.entries, &table4);
    Indices2Table table2;
    MakeIndices2Table(palette.entries, &table2);
    Indices1Table table1;
    MakeIndices1Table(palette.entries, &table1);
    struct Case {
        const char* name;
        size_t bits;
        Expand plain, table;
        bool available = true;
    };
    const PaletteEntry* entries = palette.entries;
    const Case cases[] = {
        {"8-bit", 8,
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices8(d, s, n, entries); },
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices8Table(d, s, n, table8); }},
#ifdef BMP_ROW_SSSE3
        {"8-bit, AVX-512", 8,
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices8(d, s, n, entries); },
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices8Avx512(d, s, n, table8); },
         HasAvx512()},
#endif
        {"4-bit", 4,
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices4(d, s, n, entries); },
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices4Table(d, s, n, table4); }},
        {"2-bit", 2,
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices2(d, s, n, entries); },
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices2Table(d, s, n, table2); }},
        {"1-bit", 1,
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices1(d, s, n, entries); },
         [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandIndices1Table(d, s, n, table1); }},
    };
    for (const Case& c : cases) {
        if (!c.available) {
            std::printf("no %s on this processor: not tested\n", c.name);
            continue;
        }
        SCOPED_TRACE(c.name);
        ExpectSameAsPlain(c.plain, c.table, c.bits, 3);
    }
}

TEST(RowExpansion, CountZeroReadsAndWritesNothing) {
    // The source is null, so reading even one byte would crash. With a row length of 0 all of
    // Guarded's 16 bytes are guard, so a single written byte is reported too.
    const IndexExpansion indexExpansions[] = {&ExpandIndices1, &ExpandIndices2, &ExpandIndices4,
                                              &ExpandIndices8};
    for (IndexExpansion expand : indexExpansions)
        Guarded([&](uint8_t* d) { expand(d, nullptr, 0, kPalette.entries); }, 0);
    Guarded([](uint8_t* d) { ExpandMasked16(d, nullptr, 0, MakeMasks16(0x7C00, 0x03E0, 0x1F)); },
            0);
    Guarded([](uint8_t* d) { SwapRedBlue(d, nullptr, 0); }, 0);
    Guarded(
        [](uint8_t* d) { ExpandMasked32(d, nullptr, 0, MakeMasks32(0xFF0000, 0xFF00, 0xFF, 0)); },
        0);
    Guarded(
        [](uint8_t* d) {
            ExpandMasked32Alpha(d, nullptr, 0, MakeMasks32(0xFF0000, 0xFF00, 0xFF, 0));
        },
        0);
    Guarded(
        [](uint8_t* d) {
            ExpandMasked32Opaque(d, nullptr, 0, MakeMasks32(0xFF0000, 0xFF00, 0xFF, 0));
        },
        0);
}

// `masks` are in the order red, green, blue, the order of the bytes in `rgb`.
struct Masked16Case {
    uint32_t masks[3];
    uint16_t pixel;
    Bytes rgb;
};

TEST(RowExpansion, Masked16WidensEachChannel) {
    // A 5-bit or 6-bit channel is widened by repeating its top bits below itself. In 0x4210 each
    // channel is 16, and (16 << 3) | (16 >> 2) is 132. In 0x0821 with 5-6-5 masks each channel is
    // 1: the 5-bit ones give 8 and the 6-bit green gives 1 << 2 = 4. Full channels reach 255 this
    // way, which a plain shift would miss.
    const Masked16Case cases[] = {
        {{0x7C00, 0x03E0, 0x001F}, 0x7FFF, {255, 255, 255}},
        {{0x7C00, 0x03E0, 0x001F}, 0x7C00, {255, 0, 0}},
        {{0x7C00, 0x03E0, 0x001F}, 0x4210, {132, 132, 132}},
        {{0x7C00, 0x03E0, 0x001F}, 0x8000, {0, 0, 0}},  // the unused top bit
        {{0xF800, 0x07E0, 0x001F}, 0xFFFF, {255, 255, 255}},
        {{0xF800, 0x07E0, 0x001F}, 0x0821, {8, 4, 8}},
        // Width 1 to 3: the top bits only; width 4: v * 17; width 8: v itself.
        {{0x0001, 0x0006, 0x0038}, 0x003F, {0x80, 0xC0, 0xE0}},
        {{0x0001, 0x0006, 0x0038}, 0x0012, {0x00, 0x40, 0x40}},
        {{0x000F, 0x00F0, 0xFF00}, 0xAB1F, {0xFF, 0x11, 0xAB}},
        // A mask of 0, a 10-bit run and a mask above bit 15 give 0.
        {{0x0000, 0x03FF, 0x10000}, 0xFFFF, {0, 0, 0}},
        // Only the lowest run of a split mask counts for the width.
        {{0x0F0F, 0x0000, 0x0000}, 0x0F05, {0x55, 0, 0}},
    };
    for (const Masked16Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.masks[0] << "/" << c.masks[1] << "/"
                                        << c.masks[2] << " pixel " << c.pixel);
        // Pixels are stored low byte first, so 0x7C00 lies in memory as 00 7C.
        const Bytes source = {uint8_t(c.pixel), uint8_t(c.pixel >> 8)};
        EXPECT_EQ(Guarded(
                      [&](uint8_t* d) {
                          ExpandMasked16(d, source.data(), 1,
                                         MakeMasks16(c.masks[0], c.masks[1], c.masks[2]));
                      },
                      3),
                  c.rgb);
    }
}

TEST(RowExpansion, Masked16WholeRow) {
    // The pixels 0x7FFF, 0x7C00 and 0x4210 from the cases above, low byte first. A row of three
    // shows that the source advances by 2 bytes and the destination by 3.
    const Bytes source = {0xFF, 0x7F, 0x00, 0x7C, 0x10, 0x42};
    EXPECT_EQ(Guarded(
                  [&](uint8_t* d) {
                      ExpandMasked16(d, source.data(), 3, MakeMasks16(0x7C00, 0x03E0, 0x1F));
                  },
                  9),
              (Bytes{255, 255, 255, 255, 0, 0, 132, 132, 132}));
}

TEST(RowExpansion, SwapRedBlueReversesEachPixelAlsoInPlace) {
    const Bytes source = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Guarded([&](uint8_t* d) { SwapRedBlue(d, source.data(), 2); }, 6),
              (Bytes{3, 2, 1, 6, 5, 4}));
    Bytes row = source;
    SwapRedBlue(row.data(), row.data(), 2);
    EXPECT_EQ(row, (Bytes{3, 2, 1, 6, 5, 4}));
}

#ifdef BMP_ROW_SSSE3
// The shuffled swaps against the byte loop: every count from 0 to 64 (steps
// of five, ten or 21 pixels and every tail), at every alignment of source and destination,
// from a source that ends where its pixels end (so the sanitizers catch a read
// past it), into a destination guarded on both sides, and in place.
TEST(RowExpansion, SwapRedBlueShufflesMatchTheByteLoop) {
    struct Variant {
        const char* name;
        bool available;
        void (*swap)(uint8_t*, const uint8_t*, int32_t);
    };
    const Variant variants[] = {
        {"SSSE3", HasSsse3(), &SwapRedBlueSsse3},
        {"AVX2", HasAvx2(), &SwapRedBlueAvx2},
        {"AVX-512", HasAvx512(), &SwapRedBlueAvx512},
    };
    for (const Variant& v : variants) {
        if (!v.available) {
            std::printf("no %s on this processor: not tested\n", v.name);
            continue;
        }
        SCOPED_TRACE(v.name);
        for (int32_t count = 0; count <= 64; ++count) {
            const size_t bytes = 3 * static_cast<size_t>(count);
            for (size_t from = 0; from < 4; ++from) {
                Bytes source(from + bytes);
                for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 1);
                const uint8_t* pixels = source.data() + from;
                Bytes expected(bytes);
                SwapRedBlue(expected.data(), pixels, count);
                for (size_t to = 0; to < 4; ++to) {
                    SCOPED_TRACE(testing::Message()
                                 << count << " pixels from offset " << from << " to offset " << to);
                    Bytes destination(to + bytes + 16, kSentinel);
                    v.swap(destination.data() + to, pixels, count);
                    Bytes guard(to + bytes + 16, kSentinel);
                    std::copy(expected.begin(), expected.end(), guard.begin() + long(to));
                    EXPECT_EQ(destination, guard);
                }
                Bytes row = source;
                v.swap(row.data() + from, row.data() + from, count);
                EXPECT_TRUE(std::equal(row.begin(), row.begin() + long(from), source.begin()));
                EXPECT_EQ(Bytes(row.begin() + long(from), row.end()), expected)
                    << count << " pixels in place at offset " << from;
            }
        }
    }
}

// Masks of every kind that the widening handles: the usual ones, narrow and
// wide runs, a split mask, none, and masks past bit 15.
TEST(RowExpansion, Masked16Ssse3MatchesThePlainWidening) {
    if (!HasSsse3()) GTEST_SKIP() << "no SSSE3 on this processor";
    // 0x0F0F and 0x00F1 are split: their lowest runs are 4 bits and 1 bit wide. 0x03FF is too wide
    // for a channel and 0x10000 lies above the pixel, so both give 0. 0xFFFF8000 reaches past bit
    // 15 but still counts as the single bit 15.
    const uint32_t cases[][3] = {
        {0x7C00, 0x03E0, 0x001F},     {0xF800, 0x07E0, 0x001F},  {0x0001, 0x0006, 0x0038},
        {0x000F, 0x00F0, 0xFF00},     {0x0000, 0x03FF, 0x10000}, {0x0F0F, 0x00F1, 0x8000},
        {0xFFFF8000, 0x7F00, 0x00FE},
    };
    for (const auto& m : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << m[0] << "/" << m[1] << "/" << m[2]);
        const Masks16 masks = MakeMasks16(m[0], m[1], m[2]);
        ExpectSameAsPlain(
            [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandMasked16(d, s, n, masks); },
            [&](uint8_t* d, const uint8_t* s, int32_t n) { ExpandMasked16Ssse3(d, s, n, masks); },
            16, 3);
    }
}

// The shuffle against all three 32-bit expansions, for the default order,
// other orders, partial masks, masks across bytes and a missing one.
TEST(RowExpansion, Shuffle32Ssse3MatchesTheMaskedExpansions) {
    // Skips the whole test, since each comparison below needs the instructions.
    if (!HasSsse3()) GTEST_SKIP() << "no SSSE3 on this processor";
    const uint32_t cases[][3] = {
        {0xFF0000, 0xFF00, 0xFF}, {0xFF, 0xFF00, 0xFF0000}, {0xFF000000, 0xFF0000, 0xFF00},
        {0x3FF0, 0x00F00000, 0},  {0x0F, 0xF0, 0x0F000000}, {0x3FF00000, 0xFFC00, 0x3FF},
    };
    using Plain = void (*)(uint8_t*, const uint8_t*, int32_t, const Masks32&);
    // `channels` is both what MakeShuffle32 is told to produce and the output bytes per pixel that
    // the comparison expects. `opaque` asks for a fixed 0xFF as fourth byte in place of the stored
    // alpha, so it goes with 4 channels.
    struct Kind {
        const char* name;
        Plain plain;
        uint32_t channels;
        bool opaque;
    };
    const Kind kinds[] = {
        {"RGB", &ExpandMasked32, 3, false},
        {"RGBA", &ExpandMasked32Alpha, 4, false},
        {"opaque RGBA", &ExpandMasked32Opaque, 4, true},
    };
    for (const auto& m : cases) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(testing::Message()
                         << k.name << " " << std::hex << m[0] << "/" << m[1] << "/" << m[2]);
            // One set of masks feeds both sides: the plain expansion uses it directly and the
            // shuffle is derived from it. The alpha mask is set for all three kinds, so the RGB
            // and opaque ones are also shown not to let it into their output.
            const Masks32 masks = MakeMasks32(m[0], m[1], m[2], 0xFF000000u);
            const Shuffle32 shuffle = MakeShuffle32(masks, k.channels, k.opaque);
            ExpectSameAsPlain(
                [&](uint8_t* d, const uint8_t* s, int32_t n) { k.plain(d, s, n, masks); },
                [&](uint8_t* d, const uint8_t* s, int32_t n) {
                    ShuffleMasked32Ssse3(d, s, n, shuffle);
                },
                32, k.channels);
        }
    }
}
#endif

struct Masked32Case {
    const char* name;
    uint32_t masks[3];
    Bytes rgb;   // of the stored bytes 10 20 30 40
    Bytes rgba;  // with the alpha mask 0xFF000000
};

TEST(RowExpansion, Masked32TakesTheByteEachMaskStartsIn) {
    // The four bytes form the value 0x40302010, low byte first. A mask picks the byte that holds
    // its lowest set bit: 0x3FF0 starts at bit 4, so it takes byte 0, which is 0x10, and
    // 0x00F00000 starts at bit 20, so it takes byte 2, which is 0x30. A mask of 0 gives 0,
    // although the byte at its shift of 24 is 0x40.
    const Masked32Case cases[] = {
        {"default", {0xFF0000, 0xFF00, 0xFF}, {0x30, 0x20, 0x10}, {0x30, 0x20, 0x10, 0x40}},
        {"top bytes", {0xFF000000, 0xFF0000, 0xFF00}, {0x40, 0x30, 0x20}, {0x40, 0x30, 0x20, 0x40}},
        // A mask across a byte boundary yields the low 8 bits of the shifted value.
        {"partial", {0x3FF0, 0x00F00000, 0}, {0x10, 0x30, 0x00}, {0x10, 0x30, 0x00, 0x40}},
    };
    const Bytes source = {0x10, 0x20, 0x30, 0x40};
    for (const Masked32Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t r = c.masks[0], g = c.masks[1], b = c.masks[2];
        EXPECT_EQ(
            Guarded(
                [&](uint8_t* d) { ExpandMasked32(d, source.data(), 1, MakeMasks32(r, g, b, 0)); },
                3),
            c.rgb);
        EXPECT_EQ(Guarded(
                      [&](uint8_t* d) {
                          ExpandMasked32Alpha(d, source.data(), 1,
                                              MakeMasks32(r, g, b, 0xFF000000));
                      },
                      4),
                  c.rgba);
        // The opaque expansion must give the same colour as the RGB one and add 0xFF, here with an
        // alpha mask of 0.
        Bytes opaque = c.rgb;
        opaque.push_back(0xFF);
        EXPECT_EQ(Guarded(
                      [&](uint8_t* d) {
                          ExpandMasked32Opaque(d, source.data(), 1, MakeMasks32(r, g, b, 0));
                      },
                      4),
                  opaque);
    }
}

TEST(RowExpansion, MaskShiftsAndRanges) {
    // The shift is the lowest set bit rounded down to a multiple of 8: 0x0180 starts at bit 7 and
    // gives 0, 0xF000 starts at bit 12 and gives 8. An empty mask has no lowest bit and gives 24.
    const std::pair<uint32_t, uint32_t> shifts[] = {
        {0, 24},     {0xFF, 0},      {0x0180, 0},      {0xFF00, 8},
        {0xF000, 8}, {0xFF0000, 16}, {0xFF000000, 24}, {0x01000000, 24},
    };
    for (auto [mask, shift] : shifts) EXPECT_EQ(MaskByteShift(mask), shift) << std::hex << mask;

    struct Range {
        uint32_t mask, shift, width;
    };
    // The range is the lowest run of set bits within bits 0 to 15. 0x07E0 starts at bit 5 and is 6
    // wide. 0x1FFFF is cut to 16 bits, and 0xFFFF8000 to the single bit 15. A mask with nothing
    // below bit 16, be it 0 or 0x10000, gives shift 16 and width 0.
    const Range ranges[] = {
        {0x7C00, 10, 5}, {0x03E0, 5, 5},   {0x001F, 0, 5},  {0x07E0, 5, 6},   {0x0F0F, 0, 4},
        {0, 16, 0},      {0x10000, 16, 0}, {0x8000, 15, 1}, {0x1FFFF, 0, 16}, {0xFFFF8000, 15, 1},
    };
    for (const Range& r : ranges) {
        const MaskBits bits = MaskBitRange(r.mask);
        EXPECT_EQ(bits.shift, r.shift) << std::hex << r.mask;
        EXPECT_EQ(bits.width, r.width) << std::hex << r.mask;
    }
}

// `masks` matter at 16 and 32 bits and stay zero elsewhere. `row` is left empty where no expansion
// is run, either because the pairing is refused or because the stored row passes through.
struct ChoiceCase {
    uint32_t bits;
    PixelLayout layout;
    uint32_t masks[3];
    Bytes source;  // one pixel
    bool chosen;
    bool passthrough;
    Bytes row;  // what the expansion writes for the pixel
};

TEST(RowExpansion, ChosenPerDepthAndLayout) {
    const uint32_t k555[3] = {0x7C00, 0x03E0, 0x001F};
    const uint32_t k888[3] = {0xFF0000, 0xFF00, 0xFF};
    // Indexed output keeps the stored indices, so it needs no expansion and passes through. The
    // refused pairings are indexed output at 16 bits, RGBA from 24 and 8 bits, a depth of 3 and an
    // unknown layout value. With the usual 32-bit masks the top byte is free of colour and becomes
    // the alpha, so {1, 2, 3, 4} ends in 4.
    const ChoiceCase cases[] = {
        {1, kLayoutIndexed, {}, {0x80}, true, true, {}},
        {8, kLayoutIndexed, {}, {7}, true, true, {}},
        {1, kLayoutRGB, {}, {0x80}, true, false, ColoursOf({1})},
        {2, kLayoutRGB, {}, {0xC0}, true, false, ColoursOf({3})},
        {4, kLayoutRGB, {}, {0x50}, true, false, ColoursOf({5})},
        {8, kLayoutRGB, {}, {9}, true, false, ColoursOf({9})},
        {16, kLayoutRGB, {k555[0], k555[1], k555[2]}, {0x00, 0x7C}, true, false, {255, 0, 0}},
        {24, kLayoutRGB, {}, {1, 2, 3}, true, false, {3, 2, 1}},
        {32, kLayoutRGB, {k888[0], k888[1], k888[2]}, {1, 2, 3, 4}, true, false, {3, 2, 1}},
        {32, kLayoutRGBA, {k888[0], k888[1], k888[2]}, {1, 2, 3, 4}, true, false, {3, 2, 1, 4}},
        // Colour in the top byte: no alpha left, so opaque.
        {32,
         kLayoutRGBA,
         {0xFF000000, 0xFF0000, 0xFF00},
         {1, 2, 3, 4},
         true,
         false,
         {4, 3, 2, 255}},
        {16, kLayoutIndexed, {}, {}, false, false, {}},
        {24, kLayoutRGBA, {}, {}, false, false, {}},
        {8, kLayoutRGBA, {}, {}, false, false, {}},
        {3, kLayoutRGB, {}, {}, false, false, {}},
        {8, PixelLayout(7), {}, {}, false, false, {}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, layout " << c.layout);
        RowExpansion e;
        ASSERT_EQ(ChooseRowExpansion(c.bits, c.layout, kPalette.entries, c.masks[0], c.masks[1],
                                     c.masks[2], &e),
                  c.chosen);
        // After a refusal `e` holds no choice to look at, so nothing more is asked of it.
        if (!c.chosen) continue;
        ASSERT_EQ(e.Passthrough(), c.passthrough);
        if (c.passthrough) continue;
        // The expected row's size, 3 bytes for RGB and 4 for RGBA, also sets where the guard
        // begins. An expansion that writes an extra channel therefore fails even when its colours
        // are right.
        EXPECT_EQ(Guarded([&](uint8_t* d) { e(d, c.source.data(), 1); }, c.row.size()), c.row);
    }
}

}  // namespace
