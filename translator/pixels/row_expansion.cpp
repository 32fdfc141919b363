#include "translator/pixels/row_expansion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "translator/format/little_endian.h"

#ifdef BMP_ROW_SSSE3
#include <immintrin.h>
#endif

namespace {

inline void PutColour(uint8_t* destination, const PaletteEntry& entry) {
    destination[0] = static_cast<uint8_t>(entry.red >> 8);
    destination[1] = static_cast<uint8_t>(entry.green >> 8);
    destination[2] = static_cast<uint8_t>(entry.blue >> 8);
}

// Packed indices of 1, 2 or 4 bits, the leftmost pixel in the high bits.
template <unsigned kBits>
void ExpandPackedIndices(uint8_t* destination, const uint8_t* source, int32_t count,
                         const PaletteEntry* palette) {
    constexpr unsigned kPerByte = 8 / kBits;
    constexpr unsigned kMask = (1u << kBits) - 1;
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned shift = 8 - kBits - kBits * static_cast<unsigned>(i % kPerByte);
        PutColour(destination + 3 * i, palette[(source[i / kPerByte] >> shift) & kMask]);
    }
}

// A 16-bit channel with its widening worked out once: masks of no width or
// of more than 8 bits are cleared so the same expression gives 0.
Channel16 MakeChannel16(uint32_t mask) {
    const MaskBits bits = MaskBitRange(mask);
    if (bits.width == 0 || bits.width > 8) return {0, 0, 0, 8};
    // Widths below 4 leave the low bits 0: a right shift of 8 clears v.
    const uint32_t right = bits.width < 4 ? 8 : 2 * bits.width - 8;
    return {mask, bits.shift, 8 - bits.width, right};
}

inline uint8_t Widen(uint32_t pixel, const Channel16& c) {
    const uint32_t v = ((pixel & c.mask) >> c.shift) & 0xFF;
    return static_cast<uint8_t>((v << c.left) | (v >> c.right));
}

// 32-bit pixels to RGB (kChannels 3) or RGBA (kChannels 4). With
// kOpaque the alpha byte is 255 whatever the pixel holds.
template <unsigned kChannels, bool kOpaque>
void ExpandMasked32To(uint8_t* destination, const uint8_t* source, int32_t count,
                      const Masks32& m) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = Load32(source + 4 * i);
        uint8_t* d = destination + kChannels * i;
        d[0] = static_cast<uint8_t>((p & m.mask[0]) >> m.shift[0]);
        d[1] = static_cast<uint8_t>((p & m.mask[1]) >> m.shift[1]);
        d[2] = static_cast<uint8_t>((p & m.mask[2]) >> m.shift[2]);
        if constexpr (kChannels == 4)
            d[3] = kOpaque ? uint8_t{0xFF} : static_cast<uint8_t>((p & m.mask[3]) >> m.shift[3]);
    }
}

// Adapters from the chosen expansion to the functions above.
void RunIndices8(const RowExpansion& e, uint8_t* d, const uint8_t* s, int32_t n) {
    ExpandIndices8Table(d, s, n, e.indices8);
}
void RunIndices4(const RowExpansion& e, uint8_t* d, const uint8_t* s, int32_t n) {
    ExpandIndices4Table(d, s, n, e.indices4);
}
void RunIndices2(const RowExpansion& e, uint8_t* d, const uint8_t* s, int32_t n) {
    ExpandIndices2(d, s, n, e.palette);
}
void RunIndices1(const RowExpansion& e, uint8_t* d, const uint8_t* s, int32_t n) {
    ExpandIndices1(d, s, n, e.palette);
}
void RunMasked16(const RowExpansion& e, uint8_t* d, const uint8_t* s, int32_t n) {
    ExpandMasked16(d, s, n, e.masks16);
}
void RunSwapRedBlue(const RowExpansion&, uint8_t* d, const uint8_t* s, int32_t n) {
    SwapRedBlue(d, s, n);
}
#ifdef BMP_ROW_SSSE3
void RunSwapRedBlueSsse3(const RowExpansion&, uint8_t* d, const uint8_t* s, int32_t n) {
    SwapRedBlueSsse3(d, s, n);
}
#endif
void RunMasked32(const RowExpansion& e, uint8_t* d, const uint8_t* s, int32_t n) {
    ExpandMasked32(d, s, n, e.masks32);
}
void RunMasked32Alpha(const RowExpansion& e, uint8_t* d, const uint8_t* s, int32_t n) {
    ExpandMasked32Alpha(d, s, n, e.masks32);
}
void RunMasked32Opaque(const RowExpansion& e, uint8_t* d, const uint8_t* s, int32_t n) {
    ExpandMasked32Opaque(d, s, n, e.masks32);
}

}  // namespace

void ExpandIndices8(uint8_t* destination, const uint8_t* source, int32_t count,
                    const PaletteEntry* palette) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    for (size_t i = 0; i < n; ++i) PutColour(destination + 3 * i, palette[source[i]]);
}

void MakeIndices8Table(const PaletteEntry* palette, Indices8Table* table) {
    for (size_t i = 0; i < 256; ++i) {
        PutColour(table->colour[i], palette[i]);
        table->colour[i][3] = 0;
    }
}

void ExpandIndices8Table(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Indices8Table& table) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    if (n == 0) return;
    // Four bytes a pixel, each store's spare byte overwritten by the next;
    // the last pixel takes its three bytes only.
    for (size_t i = 0; i + 1 < n; ++i) std::memcpy(destination + 3 * i, table.colour[source[i]], 4);
    std::memcpy(destination + 3 * (n - 1), table.colour[source[n - 1]], 3);
}

void MakeIndices4Table(const PaletteEntry* palette, Indices4Table* table) {
    for (size_t b = 0; b < 256; ++b) {
        PutColour(table->colours[b], palette[b >> 4]);
        PutColour(table->colours[b] + 3, palette[b & 0x0F]);
        table->colours[b][6] = table->colours[b][7] = 0;
    }
}

void ExpandIndices4Table(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Indices4Table& table) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t pairs = n / 2, rowBytes = 3 * n;
    // Eight bytes a source byte while its spare two still fall inside the
    // row, where the next pair overwrites them; six for the pairs after.
    const size_t wide = std::min(pairs, rowBytes >= 8 ? (rowBytes - 8) / 6 + 1 : 0);
    size_t j = 0;
    for (; j < wide; ++j) std::memcpy(destination + 6 * j, table.colours[source[j]], 8);
    for (; j < pairs; ++j) std::memcpy(destination + 6 * j, table.colours[source[j]], 6);
    if (n & 1) std::memcpy(destination + 6 * pairs, table.colours[source[pairs]], 3);
}

void ExpandIndices4(uint8_t* destination, const uint8_t* source, int32_t count,
                    const PaletteEntry* palette) {
    ExpandPackedIndices<4>(destination, source, count, palette);
}

void ExpandIndices2(uint8_t* destination, const uint8_t* source, int32_t count,
                    const PaletteEntry* palette) {
    ExpandPackedIndices<2>(destination, source, count, palette);
}

void ExpandIndices1(uint8_t* destination, const uint8_t* source, int32_t count,
                    const PaletteEntry* palette) {
    ExpandPackedIndices<1>(destination, source, count, palette);
}

Masks16 MakeMasks16(uint32_t redMask, uint32_t greenMask, uint32_t blueMask) {
    return {MakeChannel16(redMask), MakeChannel16(greenMask), MakeChannel16(blueMask)};
}

void ExpandMasked16(uint8_t* destination, const uint8_t* source, int32_t count,
                    const Masks16& masks) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = Load16(source + 2 * i);
        destination[3 * i] = Widen(p, masks.red);
        destination[3 * i + 1] = Widen(p, masks.green);
        destination[3 * i + 2] = Widen(p, masks.blue);
    }
}

void SwapRedBlue(uint8_t* destination, const uint8_t* source, int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    for (size_t i = 0; i < n; ++i) {
        // Read all three first: the export converts in place.
        const uint8_t first = source[3 * i], middle = source[3 * i + 1], last = source[3 * i + 2];
        destination[3 * i] = last;
        destination[3 * i + 1] = middle;
        destination[3 * i + 2] = first;
    }
}

#ifdef BMP_ROW_SSSE3
// Each 16-byte load holds five whole pixels and the first byte of the next,
// which is stored back unchanged, so a step advances 15 bytes and works in
// place; a step is taken only while 16 bytes of the row are left.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(uint8_t* destination, const uint8_t* source,
                                                       int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t i = 0;
    for (; n - i >= 6; i += 5) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 3 * i),
                         _mm_shuffle_epi8(pixels, order));
    }
    SwapRedBlue(destination + 3 * i, source + 3 * i, static_cast<int32_t>(n - i));
}

bool HasSsse3() {
    __builtin_cpu_init();  // safe before the runtime library's own initialiser
    return __builtin_cpu_supports("ssse3");
}
#else
bool HasSsse3() {
    return false;
}
#endif

Masks32 MakeMasks32(uint32_t redMask, uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask) {
    return {{redMask, greenMask, blueMask, alphaMask},
            {MaskByteShift(redMask), MaskByteShift(greenMask), MaskByteShift(blueMask),
             MaskByteShift(alphaMask)}};
}

void ExpandMasked32(uint8_t* destination, const uint8_t* source, int32_t count,
                    const Masks32& masks) {
    ExpandMasked32To<3, false>(destination, source, count, masks);
}

void ExpandMasked32Alpha(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Masks32& masks) {
    ExpandMasked32To<4, false>(destination, source, count, masks);
}

void ExpandMasked32Opaque(uint8_t* destination, const uint8_t* source, int32_t count,
                          const Masks32& masks) {
    ExpandMasked32To<4, true>(destination, source, count, masks);
}

uint32_t MaskByteShift(uint32_t mask) {
    if (mask & 0xFFu) return 0;
    if (mask & 0xFF00u) return 8;
    if (mask & 0xFF0000u) return 16;
    return 24;
}

MaskBits MaskBitRange(uint32_t mask) {
    mask &= 0xFFFFu;
    if (mask == 0) return {16, 0};
    uint32_t shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    uint32_t width = 0;
    while (shift + width < 16 && (mask >> (shift + width) & 1)) ++width;
    return {shift, width};
}

bool ChooseRowExpansion(uint32_t bits, PixelLayout layout, const PaletteEntry* palette,
                        uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                        RowExpansion* expansion) {
    RowExpansion e;
    e.palette = palette;
    const bool indexedDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (layout == kLayoutIndexed) {
        if (!indexedDepth) return false;
    } else if (layout == kLayoutRGB) {
        switch (bits) {
            case 1:
                e.procedure = &RunIndices1;
                break;
            case 2:
                e.procedure = &RunIndices2;
                break;
            case 4:
                e.procedure = &RunIndices4;
                MakeIndices4Table(palette, &e.indices4);
                break;
            case 8:
                e.procedure = &RunIndices8;
                MakeIndices8Table(palette, &e.indices8);
                break;
            case 16:
                e.procedure = &RunMasked16;
                e.masks16 = MakeMasks16(redMask, greenMask, blueMask);
                break;
            case 24:
                e.procedure = &RunSwapRedBlue;
#ifdef BMP_ROW_SSSE3
                if (HasSsse3()) e.procedure = &RunSwapRedBlueSsse3;
#endif
                break;
            case 32:
                e.procedure = &RunMasked32;
                e.masks32 = MakeMasks32(redMask, greenMask, blueMask, 0);
                break;
            default:
                return false;
        }
    } else if (layout == kLayoutRGBA && bits == 32) {
        // Bit fields whose colours reach into the top byte leave no room for
        // alpha there: that byte is colour, so the pixels are opaque.
        const bool topByteIsColour = ((redMask | greenMask | blueMask) & 0xFF000000u) != 0;
        e.procedure = topByteIsColour ? &RunMasked32Opaque : &RunMasked32Alpha;
        e.masks32 = MakeMasks32(redMask, greenMask, blueMask, 0xFF000000u);
    } else {
        return false;
    }
    *expansion = e;
    return true;
}
