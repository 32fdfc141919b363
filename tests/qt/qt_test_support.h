// What the Qt plugin tests share: BMP files of every kind the plugin reads,
// built in code, and images as the tests compare them.
#pragma once

#include <bmptranslator/bmpt.h>
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/bmp_builder.h"

namespace qt_test {

using bmp_test::Bytes;
using bmp_test::Put32;

// One kind of BMP file: a name, its bytes and the QImage format it reads as.
struct Kind {
    std::string name;
    Bytes file;
    QImage::Format format;
};

inline std::ostream& operator<<(std::ostream& out, const Kind& k) {
    return out << k.name;
}

inline constexpr int32_t kWidth = 13, kHeight = 7;  // an odd width pads every row
// 100 x 150 dots per inch, where the header has room for a resolution.
inline constexpr int32_t kXPixelsPerMetre = 3937, kYPixelsPerMetre = 5906;

inline Bytes Indices(uint32_t bits) {
    return bmp_test::IndexRows(kWidth, kHeight, bits);
}

inline Bytes Direct(int bytesPerPixel) {
    return bmp_test::DirectRows(kWidth, kHeight, bytesPerPixel);
}

inline bmp_test::Info InfoOf(int32_t height, uint32_t bits, uint32_t compression = 0) {
    bmp_test::Info i{kWidth, height, bits, compression};
    i.xPixelsPerMetre = kXPixelsPerMetre;
    i.yPixelsPerMetre = kYPixelsPerMetre;
    return i;
}

inline bmp_test::Info Used(bmp_test::Info info, uint32_t colours) {
    info.coloursUsed = colours;
    return info;
}

// RLE8: each row a run and an absolute run, then end of line; end of bitmap.
inline Bytes Rle8() {
    Bytes rle8;
    for (int32_t y = 0; y < kHeight; ++y)
        rle8.insert(rle8.end(), {8, uint8_t(y), 0, 5, 1, 2, 3, 4, 5, 0, 0, 0});
    rle8.insert(rle8.end(), {0, 1});
    return rle8;
}

// Every kind the plugin reads: each stored depth, both run-length codings,
// bit fields, top-down rows, and every later header.
inline std::vector<Kind> Kinds() {
    using bmp_test::BmpFile;
    using bmp_test::ColourTable;
    using bmp_test::CoreHeader;
    using bmp_test::InfoHeader;
    using bmp_test::LaterHeader;
    constexpr auto kIndexed = QImage::Format_Indexed8, kRgb = QImage::Format_RGB888,
                   kRgba = QImage::Format_RGBA8888;
    Bytes masks565;
    Put32(masks565, 0xF800), Put32(masks565, 0x07E0), Put32(masks565, 0x001F);
    Bytes masks32;  // blue, green, red from the top byte down
    Put32(masks32, 0x0000FF00), Put32(masks32, 0x00FF0000), Put32(masks32, 0xFF000000);
    // RLE4: a run of two alternating indices over the row, then end of line.
    Bytes rle4;
    for (int32_t y = 0; y < kHeight; ++y)
        rle4.insert(rle4.end(), {13, uint8_t(0x10 * y + 2), 0, 0});
    rle4.insert(rle4.end(), {0, 1});
    Bytes zeroAlpha = Direct(4);  // 32-bit pixels whose fourth byte is 0 throughout
    for (size_t i = 3; i < zeroAlpha.size(); i += 4) zeroAlpha[i] = 0;
    const uint32_t rgb[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    const uint32_t r5g6b5[3] = {0xF800, 0x07E0, 0x001F};
    return {
        {"1-bit", BmpFile(InfoHeader(InfoOf(kHeight, 1)), ColourTable(2), Indices(1)), kIndexed},
        {"2-bit", BmpFile(InfoHeader(InfoOf(kHeight, 2)), ColourTable(4), Indices(2)), kIndexed},
        {"4-bit", BmpFile(InfoHeader(InfoOf(kHeight, 4)), ColourTable(16), Indices(4)), kIndexed},
        {"8-bit", BmpFile(InfoHeader(InfoOf(kHeight, 8)), ColourTable(256), Indices(8)), kIndexed},
        {"4-bit, 5 colours for 16 indices",
         BmpFile(InfoHeader(Used(InfoOf(kHeight, 4), 5)), ColourTable(5), Indices(4)), kIndexed},
        {"RLE8", BmpFile(InfoHeader(InfoOf(kHeight, 8, 1)), ColourTable(256), Rle8()), kIndexed},
        {"RLE4", BmpFile(InfoHeader(InfoOf(kHeight, 4, 2)), ColourTable(16), rle4), kIndexed},
        {"16-bit", BmpFile(InfoHeader(InfoOf(kHeight, 16)), {}, Direct(2)), kRgb},
        {"16-bit fields", BmpFile(InfoHeader(InfoOf(kHeight, 16, 3)), masks565, Direct(2)), kRgb},
        {"24-bit", BmpFile(InfoHeader(InfoOf(kHeight, 24)), {}, Direct(3)), kRgb},
        {"24-bit top-down", BmpFile(InfoHeader(InfoOf(-kHeight, 24)), {}, Direct(3)), kRgb},
        {"32-bit alpha", BmpFile(InfoHeader(InfoOf(kHeight, 32)), {}, Direct(4)), kRgba},
        {"32-bit alpha 0", BmpFile(InfoHeader(InfoOf(kHeight, 32)), {}, zeroAlpha), kRgba},
        {"32-bit fields", BmpFile(InfoHeader(InfoOf(kHeight, 32, 3)), masks32, Direct(4)), kRgb},
        {"core 8-bit", BmpFile(CoreHeader(kWidth, kHeight, 8), ColourTable(256, 3), Indices(8)),
         kIndexed},
        {"core 24-bit", BmpFile(CoreHeader(kWidth, kHeight, 24), {}, Direct(3)), kRgb},
        {"52-byte 16-bit", BmpFile(LaterHeader(InfoOf(kHeight, 16, 3), 52, r5g6b5), {}, Direct(2)),
         kRgb},
        {"56-byte 32-bit alpha",
         BmpFile(LaterHeader(InfoOf(kHeight, 32, 3), 56, rgb, 0xFF000000), {}, Direct(4)), kRgba},
        {"OS/2 64-byte 24-bit", BmpFile(LaterHeader(InfoOf(kHeight, 24), 64), {}, Direct(3)), kRgb},
        {"version-4 8-bit",
         BmpFile(LaterHeader(InfoOf(kHeight, 8), 108), ColourTable(256), Indices(8)), kIndexed},
        {"version-5 24-bit", BmpFile(LaterHeader(InfoOf(kHeight, 24), 124), {}, Direct(3)), kRgb},
        {"version-5 32-bit alpha",
         BmpFile(LaterHeader(InfoOf(kHeight, 32, 3), 124, rgb, 0xFF000000), {}, Direct(4)), kRgba},
    };
}

// An image as the tests compare it: size, bytes a pixel, rows without padding.
struct Pixels {
    int width = 0, height = 0, channels = 0;
    Bytes bytes;
    bool operator==(const Pixels&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Pixels& p) {
    return out << p.width << " x " << p.height << " x " << p.channels;
}

inline Pixels PixelsOf(const QImage& image) {
    Pixels p{image.width(), image.height(), image.depth() / 8, {}};
    for (int y = 0; y < p.height; ++y)
        p.bytes.insert(p.bytes.end(), image.constScanLine(y),
                       image.constScanLine(y) + size_t(p.width) * p.channels);
    return p;
}

// The door's own read of `file` in `layout`; its reason when it fails.
inline Pixels DoorRead(const Bytes& file, int32_t layout, std::string* reason = nullptr,
                       std::vector<bmpt_colour>* palette = nullptr) {
    bmpt_image* image = nullptr;
    bmpt_error error{};
    Pixels p;
    if (bmpt_read_memory(file.data(), file.size(), layout, nullptr, &image, &error) != BMPT_OK) {
        if (reason) *reason = error.reason;
        return p;
    }
    p.width = image->width;
    p.height = image->height;
    p.channels = image->layout == BMPT_LAYOUT_RGBA ? 4 : image->layout == BMPT_LAYOUT_RGB ? 3 : 1;
    p.bytes.assign(image->pixels, image->pixels + image->stride * uint64_t(image->height));
    if (palette) palette->assign(image->palette, image->palette + image->palette_count);
    bmpt_image_free(image);
    return p;
}

// The door's sentence as the plugin shows it: capitalised, with its full stop.
inline std::string Sentence(std::string reason) {
    if (!reason.empty()) reason[0] = char(std::toupper(static_cast<unsigned char>(reason[0])));
    return reason + ".";
}

}  // namespace qt_test
