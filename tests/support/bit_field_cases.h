// Bit-field files whose masks the module does not read exactly, as the
// files of the usual test suites and image tools have them, made in code:
// 3 x 2 pixels, each row a pixel of 0 bits, one of 1 bits and one of sample
// values whose 8-bit reading is worked out by hand below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bmp_builder.h"

namespace bit_field_cases {

using bmp_test::Bytes;

struct MaskCase {
    const char* name;
    uint32_t headerSize;  // 40 (masks after it), 56, 108 or 124
    uint32_t bits;
    uint32_t masks[4];  // red, green, blue, alpha (0: none)
};

// Named after the files of the masks they carry.
inline const MaskCase kMaskCases[] = {
    {"rgb32bf", 40, 32, {0xFF000000, 0x00000FF0, 0x00FF0000, 0}},
    {"rgb32-111110", 124, 32, {0xFFE00000, 0x001FFC00, 0x000003FF, 0}},
    {"rgb32-7187", 124, 32, {0xFE000000, 0x01FFFF80, 0x0000007F, 0}},
    {"rgba32-1010102", 124, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
    {"rgba32-61754", 124, 32, {0xFC000000, 0x03FFFE00, 0x000001F0, 0x0000000F}},
    {"rgba32-81284", 108, 32, {0xFF000000, 0x00FFF000, 0x00000FF0, 0x0000000F}},
    {"rgba32 alpha in the low byte", 56, 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}},
    {"rgb16-3103", 124, 16, {0xE000, 0x1FF8, 0x0007, 0}},
    {"rgb16-231", 40, 16, {0x0030, 0x000E, 0x0001, 0}},
    {"rgba16-1924", 124, 16, {0x8000, 0x7FC0, 0x0030, 0x000F}},
    {"rgba16-4444 (ARGB4444)", 124, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}},
    {"rgba16-5551 (ARGB1555)", 124, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
    {"RGBA5551", 108, 16, {0xF800, 0x07C0, 0x003E, 0x0001}},
};

inline uint32_t Width(uint32_t mask) {
    return uint32_t(__builtin_popcount(mask));
}
inline uint32_t Lowest(uint32_t mask) {
    return mask ? uint32_t(__builtin_ctz(mask)) : 0;
}

// A channel's sample value by its width, and its reading worked out by hand:
// up to 7 bits the bits repeated from the top (101 gives 10110110), from 8
// bits on the top 8 (1011 0011, the bits below set and dropped).
inline uint32_t Sample(uint32_t width) {
    static const uint32_t kSmall[8] = {0, 0b1, 0b01, 0b101, 0b1001, 0b10011, 0b101101, 0b1011010};
    if (width < 8) return kSmall[width];
    return 0xB3u << (width - 8) | ((1u << (width - 8)) - 1);
}
inline uint8_t SampleRead(uint32_t width) {
    static const uint8_t kRead[8] = {0, 0xFF, 0x55, 0xB6, 0x99, 0x9C, 0xB6, 0xB5};
    return width < 8 ? kRead[width] : 0xB3;
}

enum class Kind { kZero, kOnes, kSample };

// The pixels of each stored row; the second row the other way round.
inline std::vector<Kind> RowKinds(int row) {
    return row == 0 ? std::vector<Kind>{Kind::kZero, Kind::kOnes, Kind::kSample}
                    : std::vector<Kind>{Kind::kSample, Kind::kOnes, Kind::kZero};
}

inline uint32_t StoredPixel(const MaskCase& c, Kind kind) {
    uint32_t p = 0;
    for (uint32_t m : c.masks) {
        if (kind == Kind::kOnes) p |= m;
        if (kind == Kind::kSample) p |= Sample(Width(m)) << Lowest(m);
    }
    return p;
}

// What every reading of the case must give, RGBA, rows from the top (the
// file is bottom-up: its first stored row is the bottom one). A channel
// without a mask is 0, alpha without one 255.
inline Bytes Expected(const MaskCase& c) {
    Bytes out;
    for (int row = 1; row >= 0; --row) {
        for (Kind kind : RowKinds(row)) {
            for (int k = 0; k < 4; ++k) {
                const uint32_t w = Width(c.masks[k]);
                const uint8_t value = kind == Kind::kZero   ? 0
                                      : kind == Kind::kOnes ? (w ? 0xFF : 0)
                                                            : SampleRead(w);
                out.push_back(w == 0 && k == 3 ? 0xFF : value);
            }
        }
    }
    return out;
}

inline Bytes File(const MaskCase& c) {
    bmp_test::Info info;
    info.width = 3;
    info.height = 2;
    info.bits = c.bits;
    info.compression = 3;
    Bytes pixels;
    for (int row = 0; row < 2; ++row) {
        for (Kind kind : RowKinds(row)) {
            const uint32_t p = StoredPixel(c, kind);
            if (c.bits == 16) {
                bmp_test::Put16(pixels, p);
            } else {
                bmp_test::Put32(pixels, p);
            }
        }
        while (pixels.size() % 4) pixels.push_back(0);
    }
    if (c.headerSize == 40) {
        Bytes masks;
        for (int k = 0; k < 3; ++k) bmp_test::Put32(masks, c.masks[k]);
        return bmp_test::BmpFile(bmp_test::InfoHeader(info), masks, pixels);
    }
    const uint32_t colours[3] = {c.masks[0], c.masks[1], c.masks[2]};
    return bmp_test::BmpFile(bmp_test::LaterHeader(info, c.headerSize, colours, c.masks[3]), {},
                             pixels);
}

}  // namespace bit_field_cases
