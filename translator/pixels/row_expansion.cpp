#include "translator/pixels/row_expansion.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "translator/format/little_endian.h"

namespace {

inline void Store64(uint8_t* p, uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, 8);  // one store, where the bytes would not merge into one
    } else {
        Store32(p, static_cast<uint32_t>(value));
        Store32(p + 4, static_cast<uint32_t>(value >> 32));
    }
}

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

// Entry b of a table for kBits-bit indices: the colours of byte b's pixels.
template <unsigned kBits, size_t kEntryBytes>
void MakePackedTable(const PaletteEntry* palette, uint8_t (*colours)[kEntryBytes]) {
    for (unsigned b = 0; b < 256; ++b) {
        const uint8_t byte = static_cast<uint8_t>(b);
        ExpandPackedIndices<kBits>(colours[b], &byte, 8 / kBits, palette);
    }
}

// Whole source bytes through the table, then the pixels of a last part byte.
template <unsigned kBits, size_t kEntryBytes>
void ExpandPackedTable(uint8_t* destination, const uint8_t* source, int32_t count,
                       const uint8_t (*colours)[kEntryBytes]) {
    constexpr size_t kPerByte = 8 / kBits;
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t whole = n / kPerByte;
    for (size_t j = 0; j < whole; ++j)
        std::memcpy(destination + kEntryBytes * j, colours[source[j]], kEntryBytes);
    if (const size_t rest = n % kPerByte)
        std::memcpy(destination + kEntryBytes * whole, colours[source[whole]], 3 * rest);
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
        for (size_t c = 0; c < 3; ++c) table->channel[c][i] = table->colour[i][c];
    }
}

void ExpandIndices8Table(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Indices8Table& table) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    if (n == 0) return;
    // Eight pixels in three 8-byte stores; the spare bytes are 0, so the
    // colours can be or'ed together where they meet.
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const uint8_t* s = source + i;
        uint64_t c[8];
        for (size_t k = 0; k < 8; ++k) c[k] = Load32(table.colour[s[k]]);
        uint8_t* d = destination + 3 * i;
        Store64(d, c[0] | c[1] << 24 | c[2] << 48);
        Store64(d + 8, c[2] >> 16 | c[3] << 8 | c[4] << 32 | c[5] << 56);
        Store64(d + 16, c[5] >> 8 | c[6] << 16 | c[7] << 40);
    }
    if (i == n) return;
    // Four bytes a pixel, each store's spare byte overwritten by the next;
    // the last pixel takes its three bytes only.
    for (; i + 1 < n; ++i) std::memcpy(destination + 3 * i, table.colour[source[i]], 4);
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
    // Four source bytes in three 8-byte stores, the zero spare bytes or'ed
    // away where two entries meet.
    size_t j = 0;
    for (; pairs - j >= 4; j += 4) {
        uint64_t e[4];
        for (size_t k = 0; k < 4; ++k) {
            const uint8_t* entry = table.colours[source[j + k]];
            e[k] = Load32(entry) | uint64_t{Load32(entry + 4)} << 32;
        }
        uint8_t* d = destination + 6 * j;
        Store64(d, e[0] | e[1] << 48);
        Store64(d + 8, e[1] >> 16 | e[2] << 32);
        Store64(d + 16, e[2] >> 32 | e[3] << 16);
    }
    // Eight bytes a source byte while its spare two still fall inside the
    // row, where the next pair overwrites them; six for the pairs after.
    const size_t wide = std::min(pairs, rowBytes >= 8 ? (rowBytes - 8) / 6 + 1 : 0);
    for (; j < wide; ++j) std::memcpy(destination + 6 * j, table.colours[source[j]], 8);
    for (; j < pairs; ++j) std::memcpy(destination + 6 * j, table.colours[source[j]], 6);
    if (n & 1) std::memcpy(destination + 6 * pairs, table.colours[source[pairs]], 3);
}

void MakeIndices1Table(const PaletteEntry* palette, Indices1Table* table) {
    MakePackedTable<1>(palette, table->colours);
}

void MakeIndices2Table(const PaletteEntry* palette, Indices2Table* table) {
    MakePackedTable<2>(palette, table->colours);
}

void ExpandIndices1Table(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Indices1Table& table) {
    ExpandPackedTable<1>(destination, source, count, table.colours);
}

void ExpandIndices2Table(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Indices2Table& table) {
    ExpandPackedTable<2>(destination, source, count, table.colours);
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

Shuffle32 MakeShuffle32(const Masks32& masks, uint32_t channels, bool opaque) {
    // (p & mask) >> shift, shift a multiple of 8, is the shifted-to byte of
    // p under the same byte of the mask.
    Shuffle32 s = {};
    s.channels = channels;
    for (uint32_t j = 0; j < 16; ++j) {
        const uint32_t pixel = j / channels, c = j % channels;
        if (pixel >= 4) {  // the spare bytes after four 3-byte pixels
            s.order[j] = 0x80;
            continue;
        }
        const uint32_t shift = masks.shift[c];
        s.order[j] = static_cast<uint8_t>(4 * pixel + shift / 8);
        s.keep[j] = static_cast<uint8_t>(masks.mask[c] >> shift);
        if (c == 3 && opaque) {
            s.order[j] = 0x80;
            s.keep[j] = 0;
            s.fill[j] = 0xFF;
        }
    }
    return s;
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
