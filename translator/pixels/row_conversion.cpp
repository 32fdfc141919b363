#include "translator/pixels/row_conversion.h"

#include <cstring>

#include "translator/format/little_endian.h"

void RgbaToBgra(uint8_t* destination, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        destination[4 * i] = source[4 * i + 2];
        destination[4 * i + 1] = source[4 * i + 1];
        destination[4 * i + 2] = source[4 * i];
        destination[4 * i + 3] = source[4 * i + 3];
    }
}

void RgbToBgra(uint8_t* destination, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        destination[4 * i] = source[3 * i + 2];
        destination[4 * i + 1] = source[3 * i + 1];
        destination[4 * i + 2] = source[3 * i];
        destination[4 * i + 3] = 255;
    }
}

void RgbTo555(uint8_t* destination, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // In size_t: a 16-bit row may hold more than 2^31 / 3 pixels.
        const uint8_t* pixel = source + 3 * static_cast<size_t>(i);
        // Keeps the top five bits of each channel: red lands in bits 10 to 14, green in 5 to 9,
        // blue in 0 to 4. Red 255, green 128, blue 8 give 0x7C00, 0x0200 and 0x0001, together
        // 0x7E01.
        const uint32_t word =
            ((pixel[0] & 0xF8u) << 7) | ((pixel[1] & 0xF8u) << 2) | (pixel[2] >> 3);
        Store16(destination + 2 * static_cast<size_t>(i), word);
    }
}

template <int Bits>
void UnpackIndices(uint8_t* destination, const uint8_t* source, int32_t count) {
    if constexpr (Bits == 8) {
        // The test matters because a negative count would become a huge size_t.
        if (count > 0) std::memcpy(destination, source, static_cast<size_t>(count));
    } else {
        constexpr int kPerByte = 8 / Bits;
        constexpr unsigned kMask = (1u << Bits) - 1;
        for (int32_t i = 0; i < count; ++i) {
            // With 2 bits there are four pixels a byte: pixel 5 is the second of byte 1, so the
            // shift is 8 - 2 * 2 = 4 and bits 4 and 5 are taken.
            const int shift = 8 - Bits * (1 + i % kPerByte);
            destination[i] = static_cast<uint8_t>((source[i / kPerByte] >> shift) & kMask);
        }
    }
}
// The template's body is visible in this source alone, so other sources can link just to the
// widths instantiated here.
template void UnpackIndices<1>(uint8_t*, const uint8_t*, int32_t);
template void UnpackIndices<2>(uint8_t*, const uint8_t*, int32_t);
template void UnpackIndices<4>(uint8_t*, const uint8_t*, int32_t);
template void UnpackIndices<8>(uint8_t*, const uint8_t*, int32_t);
