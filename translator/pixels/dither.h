// Reduction of RGB rows to indices of the built-in 3-3-2 colour table by an
// error-carrying dither that restarts from pseudo-random offsets every 16 to
// 31 pixels. The pseudo-random words come from one module-wide generator:
// every row restarts it from a constant table and the row's index, but from
// the ring position that the previous row left, so the bytes of a row depend
// on every row dithered before it since the module was loaded.
#pragma once

#include <cstdint>

inline constexpr int kDitherRingWords = 32;

// A lagged XOR generator over 32 words. Every step XORs whole words, so it is
// linear over GF(2), the same map for each of the 32 bit positions.
struct DitherGenerator {
    uint32_t ring[kDitherRingWords] = {};  // `ditherRing`
    uint32_t index = 0;                    // `ditherIndex`, 0 to 31

    // `DitherNext`: the word at `index`, which it XORs into two others.
    uint32_t Next();
    // `DitherReseed(n)`: the ring becomes the 32 words that stepping from
    // `kDitherSeed` (at the current index) n times and then 32 more would
    // return, and the index 0. Jumps ahead in O(log n) instead of stepping,
    // except for the first rows, where stepping costs less.
    void Reseed(uint32_t n);
    // The jump alone, for any n: what `Reseed` does for the rows it jumps.
    void ReseedByJumping(uint32_t n);
    // The same restart by literally stepping n + 32 times: the definition
    // that `Reseed` must match, kept for tests and benchmarks.
    void ReseedByStepping(uint32_t n);
};

// The module's generator: zero when the module is loaded, never reset, and
// not locked (one export at a time per process).
extern DitherGenerator ditherGenerator;

extern const uint32_t kDitherSeed[kDitherRingWords];

uint32_t DitherNext();
void DitherReseed(uint32_t n);

// s read as a signed 16-bit value, clamped to 0..255.
inline uint8_t ClampToByte(int16_t s) {
    return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}

// `count` RGB pixels to `count` indices rrrgggbb, with the module generator
// restarted for `rowIndex`.
void DitherTo332(uint8_t* destination, const uint8_t* source, int32_t count, int32_t rowIndex);
