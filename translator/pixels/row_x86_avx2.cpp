// The row procedures' AVX2 variants, chosen once per image where the
// processor has AVX2 (`HasAvx2`); they write what their scalar procedures write.
#include "translator/pixels/row_expansion.h"

#ifdef BMP_ROW_SSSE3
#include <immintrin.h>

#include <cstddef>

namespace {

// The SSSE3 step on both halves of a 256-bit register: the low half takes
// the five pixels at p, the high half the five from byte 15 on.
__attribute__((target("avx2"))) inline __m256i LoadTenPixels(const uint8_t* p) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 15),
                               reinterpret_cast<const __m128i*>(p));
}

// The high half is stored last, so that it puts byte 15 right.
__attribute__((target("avx2"))) inline void StoreTenSwapped(uint8_t* p, __m256i pixels) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15, 2,
                                           1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const __m256i swapped = _mm256_shuffle_epi8(pixels, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(swapped));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 15), _mm256_extracti128_si256(swapped, 1));
}

}  // namespace

// The next pixels are loaded before the stores, as in the SSSE3 swap.
__attribute__((target("avx2"))) void SwapRedBlueAvx2(uint8_t* destination, const uint8_t* source,
                                                     int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    size_t i = 0;
    if (n >= 11) {
        __m256i pixels = LoadTenPixels(source);
        for (; n - i >= 21; i += 10) {
            const __m256i next = LoadTenPixels(source + 3 * i + 30);
            StoreTenSwapped(destination + 3 * i, pixels);
            pixels = next;
        }
        StoreTenSwapped(destination + 3 * i, pixels);
        i += 10;
    }
    SwapRedBlueSsse3(destination + 3 * i, source + 3 * i, static_cast<int32_t>(n - i));
}

#endif
