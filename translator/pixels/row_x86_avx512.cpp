// The row procedures' AVX-512 variants (BW and VBMI), chosen once per image
// where the processor has them (`HasAvx512`); they write what their scalar
// procedures write.
#include "translator/pixels/row_expansion.h"

#ifdef BMP_ROW_SSSE3
#include <immintrin.h>

#include <array>
#include <cstddef>

namespace {

// Byte j of the k-th 64 output bytes of 64 RGB pixels is channel j % 3 of
// pixel j / 3. `redGreen` picks red (0 to 63) or green (64 on) for a
// two-table permute; the blue bytes, `blueBytes` set, come from a second
// permute of the blue channel alone.
struct Interleave {
    std::array<std::array<uint8_t, 64>, 3> redGreen{}, blue{};
    std::array<uint64_t, 3> blueBytes{};
};

constexpr Interleave MakeInterleave() {
    Interleave t;
    for (size_t k = 0; k < 3; ++k)
        for (size_t j = 0; j < 64; ++j) {
            const size_t byte = 64 * k + j, pixel = byte / 3, channel = byte % 3;
            t.redGreen[k][j] = static_cast<uint8_t>(channel == 1 ? 64 + pixel : pixel);
            t.blue[k][j] = static_cast<uint8_t>(pixel);
            if (channel == 2) t.blueBytes[k] |= uint64_t{1} << j;
        }
    return t;
}
constexpr Interleave kInterleave = MakeInterleave();

// Red and blue of 21 pixels exchanged within 64 bytes; the last byte stays.
constexpr std::array<uint8_t, 64> MakeSwapOrder() {
    std::array<uint8_t, 64> order{};
    for (size_t j = 0; j < 63; ++j) order[j] = static_cast<uint8_t>(j - j % 3 + 2 - j % 3);
    order[63] = 63;
    return order;
}
constexpr std::array<uint8_t, 64> kSwapOrder = MakeSwapOrder();

#define BMP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// One channel's bytes for 64 indices: the low seven bits pick within each
// half of the 256-byte table, the top bit picks the half.
BMP_AVX512 inline __m512i Lookup(__m512i indices, __mmask64 upper, const uint8_t* channel) {
    const __m512i* t = reinterpret_cast<const __m512i*>(channel);
    const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(t), indices,
                                                 _mm512_loadu_si512(t + 1));
    const __m512i high = _mm512_permutex2var_epi8(_mm512_loadu_si512(t + 2), indices,
                                                  _mm512_loadu_si512(t + 3));
    return _mm512_mask_blend_epi8(upper, low, high);
}

}  // namespace

// Under a full mask: gcc 12 warns of the unmasked form's undefined source.
BMP_AVX512 inline __m512i Swapped(__m512i order, __m512i pixels) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, pixels);
}

// As the SSSE3 swap, 21 pixels a step: each 64-byte load holds the first
// byte of the next pixel, stored back unchanged, and the next load comes
// before the store; the last pixels go by the AVX2 swap.
BMP_AVX512 void SwapRedBlueAvx512(uint8_t* destination, const uint8_t* source, int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    const __m512i order = _mm512_loadu_si512(kSwapOrder.data());
    size_t i = 0;
    if (n >= 22) {
        __m512i pixels = _mm512_loadu_si512(source);
        for (; n - i >= 43; i += 21) {
            const __m512i next = _mm512_loadu_si512(source + 3 * i + 63);
            _mm512_storeu_si512(destination + 3 * i, Swapped(order, pixels));
            pixels = next;
        }
        _mm512_storeu_si512(destination + 3 * i, Swapped(order, pixels));
        i += 21;
    }
    SwapRedBlueAvx2(destination + 3 * i, source + 3 * i, static_cast<int32_t>(n - i));
}

BMP_AVX512 void ExpandIndices8Avx512(uint8_t* destination, const uint8_t* source, int32_t count,
                                     const Indices8Table& table) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    size_t i = 0;
    for (; n - i >= 64; i += 64) {
        const __m512i indices = _mm512_loadu_si512(source + i);
        const __mmask64 upper = _mm512_movepi8_mask(indices);
        const __m512i red = Lookup(indices, upper, table.channel[0]);
        const __m512i green = Lookup(indices, upper, table.channel[1]);
        const __m512i blue = Lookup(indices, upper, table.channel[2]);
        for (size_t k = 0; k < 3; ++k) {
            const __m512i redGreen = _mm512_permutex2var_epi8(
                red, _mm512_loadu_si512(kInterleave.redGreen[k].data()), green);
            const __m512i rgb = _mm512_mask_permutexvar_epi8(
                redGreen, kInterleave.blueBytes[k], _mm512_loadu_si512(kInterleave.blue[k].data()),
                blue);
            _mm512_storeu_si512(destination + 3 * i + 64 * k, rgb);
        }
    }
    ExpandIndices8Table(destination + 3 * i, source + i, static_cast<int32_t>(n - i), table);
}

#endif
