#include "translator/pixels/dither.h"

#include <cstddef>

DitherGenerator ditherGenerator;

const uint32_t kDitherSeed[kDitherRingWords] = {
    0x4C849220, 0x87144B93, 0x4120128F, 0x0F143130, 0xB2DFE624, 0x8623DF73, 0xBE40C9EF, 0xA16FDF94,
    0x07DD08DF, 0xB43F7AE4, 0xA840A66F, 0x2E749E13, 0x1AC37693, 0x94607D14, 0x3453EA60, 0x67147C90,
    0x3DDF3144, 0x6723AF13, 0x8DC0E314, 0x947312E0, 0x2E2FEA14, 0x6790A3E4, 0x3140EA34, 0x6B3393C3,
    0xB17055A4, 0xF4A0EC34, 0x92D09DC4, 0x07580D54, 0x2EF34AE0, 0xD96F938F, 0x4B9410F3, 0x19A0ECF4,
};

namespace {

constexpr uint32_t kRingMask = kDitherRingWords - 1;

// The word returned at step t reads back at step t + 32 after the steps
// t + 9 and t + 15 have XORed theirs into its place, so every output sequence
// obeys x[t + 32] = x[t] ^ x[t + 9] ^ x[t + 15]: its characteristic
// polynomial is z^32 + z^15 + z^9 + 1, that of the step matrix.

// v mod (z^32 + z^15 + z^9 + 1) for v of degree below 64: z^32 is replaced by
// z^15 + z^9 + 1 until nothing is left above bit 31 (three folds at most).
uint32_t ReduceModStep(uint64_t v) {
    while (uint64_t high = v >> 32) {
        v = (v & 0xFFFFFFFFu) ^ (high << 15) ^ (high << 9) ^ high;
    }
    return static_cast<uint32_t>(v);
}

// Squaring over GF(2) spreads the bits: bit k moves to bit 2k.
uint64_t SpreadBits(uint32_t x) {
    uint64_t v = x;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
    v = (v | (v << 2)) & 0x3333333333333333ull;
    v = (v | (v << 1)) & 0x5555555555555555ull;
    return v;
}

// z^n mod the step polynomial, as bits c[0..31] of the result.
uint32_t StepPowerMod(uint32_t n) {
    uint32_t c = 1;
    for (int bit = 31; bit >= 0; --bit) {
        c = ReduceModStep(SpreadBits(c));
        if ((n >> bit) & 1) c = ReduceModStep(uint64_t{c} << 1);
    }
    return c;
}

}  // namespace

uint32_t DitherGenerator::Next() {
    uint32_t x = ring[index];
    ring[(index - 15) & kRingMask] ^= x;
    ring[(index - 9) & kRingMask] ^= x;
    index = (index + 1) & kRingMask;
    return x;
}

void DitherGenerator::ReseedByStepping(uint32_t n) {
    for (int i = 0; i < kDitherRingWords; ++i) ring[i] = kDitherSeed[i];
    for (uint32_t i = 0; i < n; ++i) Next();
    uint32_t kept[kDitherRingWords];
    for (uint32_t& word : kept) word = Next();
    for (int i = 0; i < kDitherRingWords; ++i) ring[i] = kept[i];
    index = 0;
}

// Word j of the new ring is output n + j of the generator started from the
// seed at the carried index. With z^n = q(z) P(z) + c(z), output n + j equals
// the XOR of outputs j + k over the set bits k of c, so the first 63 outputs
// and c suffice.
void DitherGenerator::Reseed(uint32_t n) {
    // Below a few hundred rows stepping costs less than the jump.
    constexpr uint32_t kJumpFrom = 256;
    if (n < kJumpFrom) {
        ReseedByStepping(n);
    } else {
        ReseedByJumping(n);
    }
}

void DitherGenerator::ReseedByJumping(uint32_t n) {
    for (int i = 0; i < kDitherRingWords; ++i) ring[i] = kDitherSeed[i];
    uint32_t outputs[2 * kDitherRingWords - 1];
    for (uint32_t& word : outputs) word = Next();
    const uint32_t c = StepPowerMod(n);
    for (int j = 0; j < kDitherRingWords; ++j) {
        uint32_t word = 0;
        for (uint32_t bits = c; bits != 0; bits &= bits - 1) {
            word ^= outputs[j + __builtin_ctz(bits)];
        }
        ring[j] = word;
    }
    index = 0;
}

uint32_t DitherNext() {
    return ditherGenerator.Next();
}

void DitherReseed(uint32_t n) {
    ditherGenerator.Reseed(n);
}

namespace {

// The value of a 3-bit channel in the colour table: its bits repeated.
inline int16_t Level3(int v) {
    return static_cast<int16_t>(36 * v + (v >> 1));
}

inline int16_t Wrap16(int v) {
    return static_cast<int16_t>(v);
}

}  // namespace

void DitherTo332(uint8_t* destination, const uint8_t* source, int32_t count, int32_t rowIndex) {
    DitherReseed(static_cast<uint32_t>(rowIndex));
    int16_t eR = 0, eG = 0, eB = 0;
    uint32_t left = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (left == 0) {
            // Each run starts from fresh offsets; the carried error is dropped.
            eR = Wrap16(static_cast<int>(DitherNext() % 63) - 31);
            eG = Wrap16(static_cast<int>(DitherNext() % 63) - 31);
            eB = Wrap16(static_cast<int>(DitherNext() % 127) - 63);
            left = (DitherNext() & 15) + 16;
        }
        --left;
        // In size_t: a row may hold more than 2^31 / 3 pixels.
        const uint8_t* pixel = source + 3 * static_cast<size_t>(i);
        const int R = pixel[0], G = pixel[1], B = pixel[2];
        // Truncation to the top bits; the carried error makes up for it.
        const int r = ClampToByte(Wrap16(R + eR)) >> 5;
        const int g = ClampToByte(Wrap16(G + eG)) >> 5;
        const int b = ClampToByte(Wrap16(B + eB)) >> 6;
        destination[i] = static_cast<uint8_t>((r << 5) | (g << 2) | b);
        // The error of the unclamped sum: a clamped pixel passes on the cut.
        eR = Wrap16(eR + R - Level3(r));
        eG = Wrap16(eG + G - Level3(g));
        eB = Wrap16(eB + B - 85 * b);
    }
}
