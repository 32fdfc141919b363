// The row procedures' SSSE3 variants, each compiled for SSSE3 alone and
// chosen once per image where the processor has it (`HasSsse3`); they write
// what their scalar procedures write.
#include "translator/pixels/row_expansion.h"

#ifdef BMP_ROW_SSSE3
#include <immintrin.h>

#include <cstddef>

// Each 16-byte load holds five whole pixels and the first byte of the next,
// which is stored back unchanged, so a step advances 15 bytes and works in
// place; a step is taken only while 16 bytes of the row are left. The next
// load comes before the store, which in place overlaps it: a load of bytes
// just stored would wait for the store.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(uint8_t* destination, const uint8_t* source,
                                                       int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t i = 0;
    if (n >= 6) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        for (; n - i >= 11; i += 5) {
            const __m128i next =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * i + 15));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 3 * i),
                             _mm_shuffle_epi8(pixels, order));
            pixels = next;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 3 * i),
                         _mm_shuffle_epi8(pixels, order));
        i += 5;
    }
    SwapRedBlue(destination + 3 * i, source + 3 * i, static_cast<int32_t>(n - i));
}

namespace {

// One channel of eight 16-bit pixels widened to 8 bits in 16-bit lanes, as `Widen`.
__attribute__((target("ssse3"))) inline __m128i Widen8(__m128i pixels, const Channel16& c) {
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i v = _mm_and_si128(
        _mm_srl_epi16(_mm_and_si128(pixels, _mm_set1_epi16(static_cast<int16_t>(c.mask))),
                      _mm_cvtsi32_si128(static_cast<int>(c.shift))),
        low);
    return _mm_and_si128(
        _mm_or_si128(_mm_sll_epi16(v, _mm_cvtsi32_si128(static_cast<int>(c.left))),
                     _mm_srl_epi16(v, _mm_cvtsi32_si128(static_cast<int>(c.right)))),
        low);
}

}  // namespace

// Sixteen bytes hold eight pixels; their red and green go into one register
// and blue into another, and two pairs of shuffles lay out the 24 bytes.
__attribute__((target("ssse3"))) void ExpandMasked16Ssse3(uint8_t* destination,
                                                          const uint8_t* source, int32_t count,
                                                          const Masks16& masks) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    constexpr int8_t z = -128;  // a shuffle index that gives 0
    const __m128i fromRg0 = _mm_setr_epi8(0, 8, z, 1, 9, z, 2, 10, z, 3, 11, z, 4, 12, z, 5);
    const __m128i fromB0 = _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z);
    const __m128i fromRg1 = _mm_setr_epi8(13, z, 6, 14, z, 7, 15, z, z, z, z, z, z, z, z, z);
    const __m128i fromB1 = _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, z, z, z, z, z, z);
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
        const __m128i rg = _mm_packus_epi16(Widen8(p, masks.red), Widen8(p, masks.green));
        const __m128i b = _mm_packus_epi16(Widen8(p, masks.blue), Widen8(p, masks.blue));
        uint8_t* d = destination + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_or_si128(_mm_shuffle_epi8(rg, fromRg0), _mm_shuffle_epi8(b, fromB0)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16),
                         _mm_or_si128(_mm_shuffle_epi8(rg, fromRg1), _mm_shuffle_epi8(b, fromB1)));
    }
    ExpandMasked16(destination + 3 * i, source + 2 * i, static_cast<int32_t>(n - i), masks);
}

// Four pixels a step. Three bytes a pixel leave four spare bytes at the end
// of each store, which the next step or the last pixels overwrite, so a step
// is taken only while 16 bytes of the row are left.
__attribute__((target("ssse3"))) void ShuffleMasked32Ssse3(uint8_t* destination,
                                                           const uint8_t* source, int32_t count,
                                                           const Shuffle32& shuffle) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t channels = shuffle.channels;
    const size_t room = channels == 4 ? 4 : 6;  // pixels a step needs left
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.order));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.keep));
    const __m128i fill = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.fill));
    size_t i = 0;
    for (; n - i >= room; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + channels * i),
                         _mm_or_si128(_mm_and_si128(_mm_shuffle_epi8(p, order), keep), fill));
    }
    // The last pixels by the first pixel's part of the shuffle.
    for (; i < n; ++i) {
        const uint8_t* s = source + 4 * i;
        uint8_t* d = destination + channels * i;
        for (size_t c = 0; c < channels; ++c) {
            const uint8_t from = shuffle.order[c];
            d[c] = static_cast<uint8_t>(((from & 0x80) ? 0 : s[from] & shuffle.keep[c]) |
                                        shuffle.fill[c]);
        }
    }
}

#endif
