// Row expansions: one row of stored BMP pixels into one row of a receptor
// layout. Each is a plain function of its arguments: it reads `count` source
// pixels, writes `count` destination pixels into the caller's buffer, keeps no
// state and allocates nothing. Shared with the export (`SwapRedBlue` and its
// SIMD variants) and the run-length decoder (`MakeIndices8Table` with
// `ExpandIndices8Table`, `MakeIndices4Table` with `ExpandIndices4Table`).
#pragma once

#include <cstdint>

#include "translator/host/pixel_receptor.h"

// Indices to RGB through a 256-entry palette: index i gives the high bytes of
// entry i's red, green and blue. Entries that hold no colour are 0: black.
void ExpandIndices8(uint8_t* destination, const uint8_t* source, int32_t count,
                    const PaletteEntry* palette);
// Two a byte, the left pixel in the high nibble.
void ExpandIndices4(uint8_t* destination, const uint8_t* source, int32_t count,
                    const PaletteEntry* palette);
// Four a byte, the left pixel in bits 7 and 6.
void ExpandIndices2(uint8_t* destination, const uint8_t* source, int32_t count,
                    const PaletteEntry* palette);
// Eight a byte, the left pixel in bit 7.
void ExpandIndices1(uint8_t* destination, const uint8_t* source, int32_t count,
                    const PaletteEntry* palette);

// The palette's colours laid out for one wide store a pixel, made once per
// image: entry i holds the bytes red, green, blue of palette entry i and one
// spare byte, which the next pixel's store overwrites. The same colours by
// channel, red, green, blue, serve as the tables of wide byte permutes.
struct Indices8Table {
    uint8_t colour[256][4];
    uint8_t channel[3][256];
};
void MakeIndices8Table(const PaletteEntry* palette, Indices8Table* table);
// What `ExpandIndices8` writes, from the table; nothing past `count` pixels.
void ExpandIndices8Table(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Indices8Table& table);

// For 4-bit indices: entry b holds the colours of both pixels of byte b, the
// high nibble's first, and two spare bytes.
struct Indices4Table {
    uint8_t colours[256][8];
};
void MakeIndices4Table(const PaletteEntry* palette, Indices4Table* table);
// What `ExpandIndices4` writes, from the table; nothing past `count` pixels.
void ExpandIndices4Table(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Indices4Table& table);

// For 1- and 2-bit indices: entry b holds the colours of all the pixels of
// byte b, the leftmost first.
struct Indices1Table {
    uint8_t colours[256][24];
};
struct Indices2Table {
    uint8_t colours[256][12];
};
void MakeIndices1Table(const PaletteEntry* palette, Indices1Table* table);
void MakeIndices2Table(const PaletteEntry* palette, Indices2Table* table);
// What `ExpandIndices1` and `ExpandIndices2` write, from the tables.
void ExpandIndices1Table(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Indices1Table& table);
void ExpandIndices2Table(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Indices2Table& table);

// A 16-bit channel's widening, worked out once per image.
struct Channel16 {
    uint32_t mask, shift, left, right;
};
struct Masks16 {
    Channel16 red, green, blue;
};
Masks16 MakeMasks16(uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
// 16-bit little-endian pixels to RGB; each channel is widened to 8 bits by
// repeating its top bits (5 bits: v * 8 + v / 4). Masks narrower than 1 or
// wider than 8 bits give 0.
void ExpandMasked16(uint8_t* destination, const uint8_t* source, int32_t count,
                    const Masks16& masks);

// 24-bit blue, green, red to red, green, blue; its own inverse, so the export
// uses it the other way round. Also in place (destination == source).
void SwapRedBlue(uint8_t* destination, const uint8_t* source, int32_t count);
#if defined(__x86_64__) || defined(__i386__)
#define BMP_ROW_SSSE3 1
// The same with SSSE3 byte shuffles, five pixels at a time, for processors
// where `HasSsse3()`; chosen with the row's procedure, never per row.
void SwapRedBlueSsse3(uint8_t* destination, const uint8_t* source, int32_t count);
// Ten pixels a step with AVX2, for processors where `HasAvx2()`.
void SwapRedBlueAvx2(uint8_t* destination, const uint8_t* source, int32_t count);
// 21 pixels a step with AVX-512, for processors where `HasAvx512()`.
void SwapRedBlueAvx512(uint8_t* destination, const uint8_t* source, int32_t count);
// What `ExpandIndices8Table` writes, 64 pixels a step by byte permutes of
// the table's channels, for processors where `HasAvx512()`.
void ExpandIndices8Avx512(uint8_t* destination, const uint8_t* source, int32_t count,
                          const Indices8Table& table);
// What `ExpandMasked16` writes, eight pixels a step, for the same processors.
void ExpandMasked16Ssse3(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Masks16& masks);
#endif
// False on other architectures.
bool HasSsse3();
bool HasAvx2();
// AVX-512 with its byte and byte-permute instructions (BW, VBMI).
bool HasAvx512();

// 32-bit little-endian pixels: each channel is the byte that its mask starts
// in (`MaskByteShift`), not a rescaled bit field. Masks and shifts are worked
// out once per image: red, green, blue, alpha.
struct Masks32 {
    uint32_t mask[4];
    uint32_t shift[4];
};
Masks32 MakeMasks32(uint32_t redMask, uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask);
void ExpandMasked32(uint8_t* destination, const uint8_t* source, int32_t count,
                    const Masks32& masks);
void ExpandMasked32Alpha(uint8_t* destination, const uint8_t* source, int32_t count,
                         const Masks32& masks);
// To RGBA with alpha 255: for bit fields whose colour masks use the top byte,
// which then holds colour, not alpha.
void ExpandMasked32Opaque(uint8_t* destination, const uint8_t* source, int32_t count,
                          const Masks32& masks);

// The 32-bit expansions as one byte shuffle of four pixels, made once per
// image: output byte j of a group is source byte `order[j]` (0 where the top
// bit is set) under `keep[j]`, with the bits of `fill[j]` set.
struct Shuffle32 {
    uint8_t order[16];
    uint8_t keep[16];
    uint8_t fill[16];
    uint32_t channels;  // output bytes a pixel: 3 or 4
};
// For `ExpandMasked32` (3 channels), `ExpandMasked32Alpha` (4) or
// `ExpandMasked32Opaque` (4, opaque).
Shuffle32 MakeShuffle32(const Masks32& masks, uint32_t channels, bool opaque);
#ifdef BMP_ROW_SSSE3
// What the matching expansion writes, four pixels a step, where `HasSsse3()`.
void ShuffleMasked32Ssse3(uint8_t* destination, const uint8_t* source, int32_t count,
                          const Shuffle32& shuffle);
#endif

// 0, 8, 16 or 24: the byte in which the mask's lowest set byte lies (24 for 0).
uint32_t MaskByteShift(uint32_t mask);

struct MaskBits {
    uint32_t shift;  // lowest set bit among bits 0 to 15; 16 when none is set
    uint32_t width;  // consecutive set bits from there, no further than bit 15
};
MaskBits MaskBitRange(uint32_t mask);

// The expansion of one image, chosen before the row loop so that the loop
// itself never looks at the depth or layout again.
struct RowExpansion {
    using Procedure = void (*)(const RowExpansion& expansion, uint8_t* destination,
                               const uint8_t* source, int32_t count);
    Procedure procedure = nullptr;  // null: the stored row goes out as it is
    const PaletteEntry* palette = nullptr;
    Masks16 masks16 = {};         // made only for 16-bit rows
    Masks32 masks32 = {};         // made only for 32-bit rows
    Shuffle32 shuffle32 = {};     // made only for 32-bit rows with SSSE3
    Indices8Table indices8 = {};  // made only for 8-bit indices to RGB
    Indices4Table indices4 = {};  // made only for 4-bit indices to RGB
    Indices2Table indices2 = {};  // made only for 2-bit indices to RGB
    Indices1Table indices1 = {};  // made only for 1-bit indices to RGB

    // The procedure also works in place and keeps a row's length: the row
    // can be read into the buffer that goes out and expanded there.
    bool inPlace = false;

    bool Passthrough() const { return procedure == nullptr; }
    void operator()(uint8_t* destination, const uint8_t* source, int32_t count) const {
        procedure(*this, destination, source, count);
    }
};

// Picks the expansion of stored rows of `bits` per pixel into `layout`; the
// masks are those of 16- and 32-bit rows (the defaults or the file's bit
// fields) and the palette must outlive the expansion. False for a pairing
// that has no expansion (RGBA from 16 or 24 bits, indices from 16 bits on).
bool ChooseRowExpansion(uint32_t bits, PixelLayout layout, const PaletteEntry* palette,
                        uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                        RowExpansion* expansion);
