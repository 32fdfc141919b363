// The dither's bytes and the generator's restart: known rows, the state that
// carries from row to row, and the jump ahead proved equal to stepping.
#include "translator/pixels/dither.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The module's generator as it is right after loading.
void FreshModule() {
    ditherGenerator = DitherGenerator{};
}

std::vector<uint8_t> Gray(int count, uint8_t value) {
    return std::vector<uint8_t>(3 * static_cast<size_t>(count), value);
}

std::vector<uint8_t> Dither(const std::vector<uint8_t>& rgb, int32_t row) {
    std::vector<uint8_t> out(rgb.size() / 3);
    DitherTo332(out.data(), rgb.data(), static_cast<int32_t>(out.size()), row);
    return out;
}

// A plain reading of the dither, independent of the module's code: the
// generator is restarted by stepping and the arithmetic done in int with
// explicit 16-bit wrapping.
struct ReferenceDither {
    uint32_t ring[32] = {};
    uint32_t index = 0;

    uint32_t Next() {
        uint32_t x = ring[index];
        ring[(index + 17) % 32] ^= x;
        ring[(index + 23) % 32] ^= x;
        index = (index + 1) % 32;
        return x;
    }
    static int S16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
    static int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

    std::vector<uint8_t> Row(const std::vector<uint8_t>& rgb, uint32_t row) {
        for (int i = 0; i < 32; ++i) ring[i] = kDitherSeed[i];
        for (uint32_t i = 0; i < row; ++i) Next();
        uint32_t t[32];
        for (uint32_t& w : t) w = Next();
        for (int i = 0; i < 32; ++i) ring[i] = t[i];
        index = 0;
        std::vector<uint8_t> out;
        int e[3] = {0, 0, 0}, n = 0;
        for (size_t p = 0; p + 2 < rgb.size(); p += 3) {
            if (n == 0) {
                e[0] = static_cast<int>(Next() % 63) - 31;
                e[1] = static_cast<int>(Next() % 63) - 31;
                e[2] = static_cast<int>(Next() % 127) - 63;
                n = static_cast<int>(Next() & 15) + 16;
            }
            --n;
            int q[3];
            for (int c = 0; c < 3; ++c) q[c] = Clamp(S16(rgb[p + c] + e[c])) >> (c == 2 ? 6 : 5);
            out.push_back(static_cast<uint8_t>((q[0] << 5) | (q[1] << 2) | q[2]));
            for (int c = 0; c < 2; ++c) e[c] = S16(e[c] + rgb[p + c] - (36 * q[c] + (q[c] >> 1)));
            e[2] = S16(e[2] + rgb[p + 2] - 85 * q[2]);
        }
        return out;
    }
};

TEST(Dither, FirstRestartAfterLoadingStartsWithTheSeed) {
    FreshModule();
    DitherReseed(0);
    const uint32_t w0 = DitherNext(), w1 = DitherNext(), w2 = DitherNext(), w3 = DitherNext();
    EXPECT_EQ(w0, kDitherSeed[0]);
    EXPECT_EQ(w1, kDitherSeed[1]);
    EXPECT_EQ(w2, kDitherSeed[2]);
    EXPECT_EQ(w3, kDitherSeed[3]);
    // The first run's offsets and length.
    EXPECT_EQ(static_cast<int>(w0 % 63) - 31, 1);
    EXPECT_EQ(static_cast<int>(w1 % 63) - 31, -11);
    EXPECT_EQ(static_cast<int>(w2 % 127) - 63, 2);
    EXPECT_EQ((w3 & 15) + 16, 16u);
}

TEST(Dither, MidGrayRowZeroAfterLoading) {
    FreshModule();
    std::vector<uint8_t> expected;
    for (int i = 0; i < 8; ++i) expected.insert(expected.end(), {142, 113});
    expected.push_back(141);
    for (int i = 0; i < 9; ++i) expected.insert(expected.end(), {109, 146});
    expected.insert(expected.end(), {141, 109, 145, 110, 145});
    EXPECT_EQ(Dither(Gray(40, 128), 0), expected);
    EXPECT_EQ(ditherGenerator.index, 12u);
}

TEST(Dither, RowDependsOnTheRowsBeforeIt) {
    FreshModule();
    Dither(Gray(40, 128), 0);
    const std::vector<uint8_t> afterRowZero = Dither(Gray(40, 128), 1);
    FreshModule();
    const std::vector<uint8_t> afterLoading = Dither(Gray(40, 128), 1);
    EXPECT_NE(afterRowZero, afterLoading);
    // A second image carries the generator on: its row 0 is not the first image's.
    FreshModule();
    const std::vector<uint8_t> first = Dither(Gray(40, 128), 0);
    EXPECT_NE(Dither(Gray(40, 128), 0), first);
}

TEST(Dither, WhiteAndBlackIgnoreTheOffsets) {
    FreshModule();
    for (int32_t row = 0; row < 300; ++row) {
        EXPECT_EQ(Dither(Gray(97, 255), row), std::vector<uint8_t>(97, 255)) << row;
        EXPECT_EQ(Dither(Gray(97, 0), row), std::vector<uint8_t>(97, 0)) << row;
    }
}

TEST(Dither, CountZeroWritesNothing) {
    FreshModule();
    uint8_t out[2] = {0xAA, 0xAA};
    const uint8_t rgb[3] = {1, 2, 3};
    DitherTo332(out, rgb, 0, 5);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[1], 0xAA);
}

// Rows of random colour, across two images, against the plain reading.
TEST(Dither, ImagesMatchThePlainReading) {
    FreshModule();
    ReferenceDither reference;
    std::mt19937 random(7);
    for (int image = 0; image < 2; ++image) {
        const int width = image == 0 ? 61 : 200;
        for (uint32_t row = 0; row < 150; ++row) {
            std::vector<uint8_t> rgb(3 * width);
            for (uint8_t& b : rgb) b = static_cast<uint8_t>(random());
            ASSERT_EQ(Dither(rgb, static_cast<int32_t>(row)), reference.Row(rgb, row))
                << "image " << image << " row " << row;
            ASSERT_EQ(ditherGenerator.index, reference.index);
        }
    }
}

void ExpectSameGenerator(const DitherGenerator& a, const DitherGenerator& b, uint32_t n,
                         uint32_t start) {
    ASSERT_EQ(a.index, b.index) << "n " << n << " start " << start;
    for (int i = 0; i < kDitherRingWords; ++i)
        ASSERT_EQ(a.ring[i], b.ring[i]) << "word " << i << " n " << n << " start " << start;
}

// Every carried index (the dither leaves multiples of 4; any other is tested
// too) and every row up to a few thousand: the jump itself, also for the rows
// that `Reseed` steps, and `Reseed` on both sides of where it starts jumping.
TEST(DitherReseed, JumpEqualsSteppingForEveryEarlyRow) {
    for (uint32_t start = 0; start < 32; ++start) {
        for (uint32_t n = 0; n <= 3000; ++n) {
            DitherGenerator jumped, reseeded, stepped;
            jumped.index = reseeded.index = stepped.index = start;
            jumped.ReseedByJumping(n);
            reseeded.Reseed(n);
            stepped.ReseedByStepping(n);
            ExpectSameGenerator(jumped, stepped, n, start);
            ExpectSameGenerator(reseeded, stepped, n, start);
        }
    }
}

TEST(DitherReseed, JumpEqualsSteppingForFarRows) {
    for (uint32_t n : {65535u, 65536u, 1000003u, 4194303u, 9999991u, 10000000u}) {
        for (uint32_t start : {0u, 12u, 28u}) {
            DitherGenerator jumped, stepped;
            jumped.index = stepped.index = start;
            jumped.Reseed(n);
            stepped.ReseedByStepping(n);
            ExpectSameGenerator(jumped, stepped, n, start);
        }
    }
}

// The restart does not depend on the ring's old contents, only on the index.
TEST(DitherReseed, IgnoresTheOldRing) {
    DitherGenerator dirty, clean;
    for (int i = 0; i < kDitherRingWords; ++i) dirty.ring[i] = 0x9E3779B9u * (i + 1);
    dirty.index = clean.index = 8;
    dirty.Reseed(77);
    clean.Reseed(77);
    ExpectSameGenerator(dirty, clean, 77, 8);
}

}  // namespace
