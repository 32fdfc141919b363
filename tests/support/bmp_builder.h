// BMP files built in code, for every test and benchmark: little-endian
// fields, info and core headers, colour tables, whole files, and bytes as
// hex text. Small fixtures made here show a fault better than stored files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "translator/format/little_endian.h"

namespace bmp_test {

using Bytes = std::vector<uint8_t>;

// "05 05 0A" to bytes.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
}

inline std::string ToHex(const Bytes& bytes) {
    std::string out;
    char text[4];
    for (uint8_t b : bytes) {
        std::snprintf(text, sizeof text, "%s%02X", out.empty() ? "" : " ", b);
        out += text;
    }
    return out;
}

// Little-endian fields appended, and read back.
inline void Put16(Bytes& out, uint32_t v) {
    out.resize(out.size() + 2);
    Store16(out.data() + out.size() - 2, v);
}
inline void Put32(Bytes& out, uint32_t v) {
    out.resize(out.size() + 4);
    Store32(out.data() + out.size() - 4, v);
}
inline uint32_t Le32(const Bytes& b, size_t at) {
    return Load32(b.data() + at);
}

struct Info {
    int32_t width = 1;
    int32_t height = 1;
    uint32_t bits = 24;
    uint32_t compression = 0;
    int32_t xPixelsPerMetre = 2835;
    int32_t yPixelsPerMetre = 2835;
    uint32_t coloursUsed = 0;
    uint32_t important = 0;
    uint32_t size = 40;  // the header size field
    uint32_t imageSize = 0;
};

// The 40 bytes of an info header with these fields (whatever `size` says).
inline Bytes InfoHeader(const Info& i) {
    Bytes out;
    Put32(out, i.size);
    Put32(out, uint32_t(i.width));
    Put32(out, uint32_t(i.height));
    Put16(out, 1);
    Put16(out, i.bits);
    Put32(out, i.compression);
    Put32(out, i.imageSize);
    Put32(out, uint32_t(i.xPixelsPerMetre));
    Put32(out, uint32_t(i.yPixelsPerMetre));
    Put32(out, i.coloursUsed);
    Put32(out, i.important);
    return out;
}

inline Bytes CoreHeader(uint16_t width, uint16_t height, uint16_t bits) {
    Bytes out;
    Put32(out, 12);
    Put16(out, width);
    Put16(out, height);
    Put16(out, 1);
    Put16(out, bits);
    return out;
}

// A header of `headerSize` bytes (52, 56, 108 or 124; or an OS/2 2.x size
// from 16 to 64) that holds `info`'s fields as far as it reaches, the masks
// and the alpha mask where it has room for them, sRGB as the colour space.
inline Bytes LaterHeader(Info info, uint32_t headerSize, const uint32_t (&masks)[3] = {0, 0, 0},
                         uint32_t alphaMask = 0) {
    info.size = headerSize;
    Bytes out = InfoHeader(info);
    if (headerSize < 52) {
        out.resize(headerSize, 0);  // OS/2 2.x: its own fields, zero here
        return out;
    }
    for (uint32_t m : masks) Put32(out, m);
    if (headerSize >= 56) Put32(out, alphaMask);
    if (headerSize >= 108) {
        Put32(out, 0x73524742);  // 'sRGB'
        out.resize(out.size() + 48, 0);
    }
    if (headerSize >= 124) out.resize(out.size() + 16, 0);  // intent, no profile
    out.resize(headerSize, 0);
    return out;
}

// File header, header, table, pixels; the data offset points right after the
// table unless given.
inline Bytes BmpFile(const Bytes& header, const Bytes& table, const Bytes& pixels,
                     std::optional<uint32_t> dataOffset = {}) {
    Bytes out = {'B', 'M'};
    const uint32_t offset = uint32_t(14 + header.size() + table.size());
    Put32(out, uint32_t(offset + pixels.size()));
    Put32(out, 0);
    Put32(out, dataOffset.value_or(offset));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// A table of `n` entries of 4 bytes (3 for a core header): entry i is
// blue i, green 0x80 + i, red 0xFF - i.
inline Bytes ColourTable(uint32_t n, uint32_t entryBytes = 4) {
    Bytes out;
    for (uint32_t i = 0; i < n; ++i) {
        out.push_back(uint8_t(i));
        out.push_back(uint8_t(0x80 + i));
        out.push_back(uint8_t(0xFF - i));
        if (entryBytes == 4) out.push_back(0xAA);
    }
    return out;
}

// The RGB that ColourTable gives entry i.
inline Bytes TableColour(uint32_t i) {
    return {uint8_t(0xFF - i), uint8_t(0x80 + i), uint8_t(i)};
}


// Pixel rows of `height` rows built by `row(y)` (stored bytes, unpadded),
// each padded to 4 bytes.
template <class Row>
Bytes StoredRows(int32_t height, size_t rowBytes, Row row) {
    Bytes out;
    for (int32_t y = 0; y < height; ++y) {
        Bytes r = row(y);
        r.resize((rowBytes + 3) & ~size_t{3}, 0);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Indices of `bits` each, pixel (x, y) index (x + 3y) mod 2^bits, packed
// from the top bit.
inline Bytes IndexRows(int32_t width, int32_t height, uint32_t bits) {
    return StoredRows(height, (width * bits + 7) / 8, [width, bits](int32_t y) {
        Bytes r((width * bits + 7) / 8, 0);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = uint32_t(x + 3 * y) % (1u << bits);
            const uint32_t bit = uint32_t(x) * bits;
            r[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
        }
        return r;
    });
}

// Pixels of `bytesPerPixel` bytes, each byte its own of x, y and k, so that
// a byte out of place shows.
inline Bytes DirectRows(int32_t width, int32_t height, int bytesPerPixel) {
    return StoredRows(height, size_t(width) * bytesPerPixel, [width, bytesPerPixel](int32_t y) {
        Bytes r;
        for (int32_t x = 0; x < width; ++x)
            for (int k = 0; k < bytesPerPixel; ++k) r.push_back(uint8_t(x * 19 + y * 37 + k * 71));
        return r;
    });
}

}  // namespace bmp_test
