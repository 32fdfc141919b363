// Test images for the side-by-side comparison, made in code: whole images in
// memory (RGB, RGBA or 8-bit indices with their palette) and BMP files built
// from them by the comparison's own small writer, independent of the module.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bmp_builder.h"

namespace compare {

using Bytes = std::vector<uint8_t>;

// A whole image, rows from the top `stride` bytes apart, `channels` bytes a
// pixel: 3 RGB, 4 RGBA, 1 an index into `palette` (RGB triples). `owner`
// keeps the pixels alive: our own allocation, or a peer's buffer or surface
// with the peer's own release.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 3;
    size_t stride = 0;
    uint8_t* pixels = nullptr;
    std::shared_ptr<void> owner;
    uint8_t palette[256][3] = {};

    uint8_t* row(int32_t y) { return pixels + stride * static_cast<size_t>(y); }
    const uint8_t* row(int32_t y) const { return pixels + stride * static_cast<size_t>(y); }
    size_t rowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }

    // Fresh, uninitialised pixels with no gap between rows.
    void Allocate(int32_t w, int32_t h, int32_t c) {
        width = w;
        height = h;
        channels = c;
        stride = rowBytes();
        std::shared_ptr<uint8_t[]> bytes(new uint8_t[stride * static_cast<size_t>(h)]);
        pixels = bytes.get();
        owner = std::move(bytes);
    }
};

inline bool SamePixels(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return false;
    for (int32_t y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), a.rowBytes()) != 0) return false;
    return true;
}

// The same red, green and blue everywhere, whatever the alpha says.
inline bool SameColours(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return false;
    for (int32_t y = 0; y < a.height; ++y)
        for (size_t i = 0; i < a.rowBytes(); ++i)
            if (i % static_cast<size_t>(a.channels) < 3 && a.row(y)[i] != b.row(y)[i]) return false;
    return true;
}

// Indices seen through their palette, as a decoder to RGB gives them.
inline Image ToRgb(const Image& indexed) {
    Image rgb;
    rgb.Allocate(indexed.width, indexed.height, 3);
    for (int32_t y = 0; y < indexed.height; ++y)
        for (int32_t x = 0; x < indexed.width; ++x)
            std::memcpy(rgb.row(y) + 3 * x, indexed.palette[indexed.row(y)[x]], 3);
    return rgb;
}

// RGB with every alpha 255.
inline Image ToOpaqueRgba(const Image& rgb) {
    Image rgba;
    rgba.Allocate(rgb.width, rgb.height, 4);
    for (int32_t y = 0; y < rgb.height; ++y) {
        for (int32_t x = 0; x < rgb.width; ++x) {
            std::memcpy(rgba.row(y) + 4 * x, rgb.row(y) + 3 * x, 3);
            rgba.row(y)[4 * x + 3] = 0xFF;
        }
    }
    return rgba;
}

// A small deterministic generator, so every run measures the same image.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state_ >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

  private:
    uint64_t state_;
};

// A photograph-like RGB image: smooth gradients with a little noise, so that
// no two neighbours are reliably equal.
inline Image Photo(int32_t width, int32_t height) {
    Image image;
    image.Allocate(width, height, 3);
    Random random(1);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = image.row(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t noise = random.Below(16);
            p[3 * x] = static_cast<uint8_t>((x * 255 / width + noise) & 0xFF);
            p[3 * x + 1] = static_cast<uint8_t>((y * 255 / height + noise) & 0xFF);
            p[3 * x + 2] = static_cast<uint8_t>(((x + y) * 127 / width + 2 * noise) & 0xFF);
        }
    }
    return image;
}

// An indexed image of `colours` entries (16 or 256) as screenshots, charts
// and drawings are: mostly flat runs of 4 to 64 pixels, with a fifth of each
// row in noisy stretches of single pixels that a run-length coder stores as
// they are.
inline Image Drawing(int32_t width, int32_t height, int32_t colours) {
    Image image;
    image.Allocate(width, height, 1);
    for (int32_t i = 0; i < 256; ++i) {
        image.palette[i][0] = static_cast<uint8_t>(i * 97);
        image.palette[i][1] = static_cast<uint8_t>(255 - i);
        image.palette[i][2] = static_cast<uint8_t>(i * 31 + 7);
    }
    Random random(2);
    const uint32_t n = static_cast<uint32_t>(colours);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = image.row(y);
        int32_t x = 0;
        while (x < width) {
            const bool noisy = random.Below(5) == 0;
            const int32_t length = std::min<int32_t>(
                width - x,
                static_cast<int32_t>(noisy ? 8 + random.Below(32) : 4 + random.Below(61)));
            const uint8_t colour = static_cast<uint8_t>(random.Below(n));
            for (int32_t k = 0; k < length; ++k, ++x)
                p[x] = noisy ? static_cast<uint8_t>(random.Below(n)) : colour;
        }
    }
    return image;
}

// A photograph reduced to a palette: indices that follow a slow gradient,
// each one of two neighbouring entries at random, so that about half the
// pixels repeat the one before. A run-length coder stores short runs and
// short stretches as they are, mixed.
inline Image Scatter(int32_t width, int32_t height, int32_t colours) {
    Image image = Drawing(1, 1, colours);  // the drawing's palette
    image.Allocate(width, height, 1);
    Random random(3);
    const uint32_t n = static_cast<uint32_t>(colours);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.row(y)[x] = static_cast<uint8_t>(
                (static_cast<uint32_t>(x + y) * n / static_cast<uint32_t>(2 * width) +
                 random.Below(2)) %
                n);
    return image;
}

// Flat stretches only, of 8 to 128 pixels of one colour, as a chart or a
// screenshot without text is.
inline Image Flat(int32_t width, int32_t height, int32_t colours) {
    Image image = Drawing(1, 1, colours);
    image.Allocate(width, height, 1);
    Random random(4);
    const uint32_t n = static_cast<uint32_t>(colours);
    for (int32_t y = 0; y < height; ++y) {
        int32_t x = 0;
        while (x < width) {
            const int32_t length =
                std::min<int32_t>(width - x, static_cast<int32_t>(8 + random.Below(121)));
            std::memset(image.row(y) + x, static_cast<int>(random.Below(n)),
                        static_cast<size_t>(length));
            x += length;
        }
    }
    return image;
}

// The images the decoding benchmarks make their files from.
enum class Source {
    kPhoto,
    kDrawing256,
    kDrawing16,
    kDrawing2,
    kScatter256,
    kScatter16,
    kFlat256,
    kFlat16
};

// A `side` x `side` image of `source`.
inline Image Made(Source source, int32_t side) {
    switch (source) {
        case Source::kPhoto:
            return Photo(side, side);
        case Source::kDrawing256:
            return Drawing(side, side, 256);
        case Source::kDrawing16:
            return Drawing(side, side, 16);
        case Source::kDrawing2:
            return Drawing(side, side, 2);
        case Source::kScatter256:
            return Scatter(side, side, 256);
        case Source::kScatter16:
            return Scatter(side, side, 16);
        case Source::kFlat256:
            return Flat(side, side, 256);
        case Source::kFlat16:
            return Flat(side, side, 16);
    }
    return {};
}

// RGB as 5 bits a channel widened back to 8 (v * 8 + v / 4): what a decoder
// gives for a 16-bit file written from `rgb`.
inline Image To555(const Image& rgb) {
    Image out = rgb;
    out.Allocate(rgb.width, rgb.height, 3);
    for (int32_t y = 0; y < rgb.height; ++y) {
        for (size_t i = 0; i < rgb.rowBytes(); ++i) {
            const uint8_t v = rgb.row(y)[i] >> 3;
            out.row(y)[i] = static_cast<uint8_t>(v << 3 | v >> 2);
        }
    }
    return out;
}

// The BMP files of the comparison, all with a 40-byte info header and the
// bottom row first.
enum class Encoding {
    kRgb24,
    kIndexed8,
    kBitfields32,
    kRle8,
    kRle4,
    kRgb32,  // no bit fields: blue, green, red, then alpha 255
    kRgb16,  // no bit fields: 5-5-5
    kIndexed4,
    kIndexed1,
};

namespace detail {

// One row of indices as RLE8 or RLE4 codes: runs of two or more equal pixels
// as encoded runs, stretches without three equal in a row as absolute runs
// (or single-pixel runs when shorter than three), then the end of line.
inline void RunLengthRow(Bytes& out, const uint8_t* p, int32_t width, int bits) {
    const int32_t kMax = 255;
    int32_t i = 0;
    while (i < width) {
        int32_t run = 1;
        while (i + run < width && run < kMax && p[i + run] == p[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(bits == 8 ? p[i] : static_cast<uint8_t>(p[i] << 4 | p[i]));
            i += run;
            continue;
        }
        int32_t j = i;
        while (j < width && j - i < kMax &&
               !(j + 2 < width && p[j] == p[j + 1] && p[j] == p[j + 2]))
            ++j;
        const int32_t n = j - i;
        if (n < 3) {
            for (int32_t k = i; k < j; ++k) {
                out.push_back(1);
                out.push_back(bits == 8 ? p[k] : static_cast<uint8_t>(p[k] << 4));
            }
        } else {
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(n));
            size_t bytes = 0;
            if (bits == 8) {
                out.insert(out.end(), p + i, p + j);
                bytes = static_cast<size_t>(n);
            } else {
                for (int32_t k = i; k < j; k += 2)
                    out.push_back(static_cast<uint8_t>(p[k] << 4 | (k + 1 < j ? p[k + 1] : 0)));
                bytes = static_cast<size_t>(n + 1) / 2;
            }
            if (bytes & 1) out.push_back(0);  // absolute runs end on a 16-bit boundary
        }
        i = j;
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace detail

inline Bytes BmpFile(const Image& image, Encoding encoding) {
    using bmp_test::Put16;
    using bmp_test::Put32;
    const bool indexed = encoding == Encoding::kIndexed8 || encoding == Encoding::kRle8 ||
                         encoding == Encoding::kRle4 || encoding == Encoding::kIndexed4 ||
                         encoding == Encoding::kIndexed1;
    const uint32_t bits = encoding == Encoding::kRgb24                                         ? 24
                          : encoding == Encoding::kBitfields32 || encoding == Encoding::kRgb32 ? 32
                          : encoding == Encoding::kRgb16                                       ? 16
                          : encoding == Encoding::kRle4 || encoding == Encoding::kIndexed4     ? 4
                          : encoding == Encoding::kIndexed1                                    ? 1
                                                                                               : 8;
    const uint32_t compression = encoding == Encoding::kRle8          ? 1
                                 : encoding == Encoding::kRle4        ? 2
                                 : encoding == Encoding::kBitfields32 ? 3
                                                                      : 0;
    const uint32_t tableEntries = indexed ? 1u << bits : 0;

    Bytes pixels;
    const size_t rowBytes = (static_cast<size_t>(image.width) * bits + 31) / 32 * 4;
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t* p = image.row(y);
        const size_t start = pixels.size();
        switch (encoding) {
            case Encoding::kRgb24:
                for (int32_t x = 0; x < image.width; ++x) {
                    pixels.push_back(p[3 * x + 2]);
                    pixels.push_back(p[3 * x + 1]);
                    pixels.push_back(p[3 * x]);
                }
                break;
            case Encoding::kIndexed8:
                pixels.insert(pixels.end(), p, p + image.width);
                break;
            case Encoding::kBitfields32:
                // Red in the low byte: masks other than the default order.
                for (int32_t x = 0; x < image.width; ++x) {
                    pixels.insert(pixels.end(), p + 3 * x, p + 3 * x + 3);
                    pixels.push_back(0xFF);
                }
                break;
            case Encoding::kRgb32:
                for (int32_t x = 0; x < image.width; ++x) {
                    pixels.push_back(p[3 * x + 2]);
                    pixels.push_back(p[3 * x + 1]);
                    pixels.push_back(p[3 * x]);
                    pixels.push_back(0xFF);
                }
                break;
            case Encoding::kRgb16:
                for (int32_t x = 0; x < image.width; ++x)
                    Put16(pixels, static_cast<uint32_t>(p[3 * x] >> 3) << 10 |
                                      static_cast<uint32_t>(p[3 * x + 1] >> 3) << 5 |
                                      static_cast<uint32_t>(p[3 * x + 2] >> 3));
                break;
            case Encoding::kIndexed4:
            case Encoding::kIndexed1: {
                // The leftmost pixel in the high bits.
                const size_t at = pixels.size();
                pixels.resize(at + rowBytes, 0);
                for (int32_t x = 0; x < image.width; ++x) {
                    const size_t bit = static_cast<size_t>(x) * bits;
                    pixels[at + bit / 8] |= static_cast<uint8_t>(p[x] << (8 - bits - bit % 8));
                }
                break;
            }
            case Encoding::kRle8:
            case Encoding::kRle4:
                detail::RunLengthRow(pixels, p, image.width, static_cast<int>(bits));
                continue;
        }
        pixels.resize(start + rowBytes, 0);
    }
    if (compression == 1 || compression == 2) {
        pixels.push_back(0);
        pixels.push_back(1);  // end of bitmap
    }

    bmp_test::Info info;
    info.width = image.width;
    info.height = image.height;
    info.bits = bits;
    info.compression = compression;
    info.coloursUsed = tableEntries;
    info.imageSize = static_cast<uint32_t>(pixels.size());
    Bytes header = bmp_test::InfoHeader(info);
    if (encoding == Encoding::kBitfields32) {
        Put32(header, 0x000000FFu);
        Put32(header, 0x0000FF00u);
        Put32(header, 0x00FF0000u);
    }
    Bytes table;
    for (uint32_t i = 0; i < tableEntries; ++i) {
        table.push_back(image.palette[i][2]);
        table.push_back(image.palette[i][1]);
        table.push_back(image.palette[i][0]);
        table.push_back(0);
    }
    return bmp_test::BmpFile(header, table, pixels);
}

// What a BMP file's headers say, for checking what an encoder wrote.
struct BmpFacts {
    uint32_t headerSize = 0;
    uint32_t bits = 0;
    uint32_t compression = 0;
};

inline BmpFacts ReadFacts(const uint8_t* file, size_t size) {
    if (size < 34) return {};
    return {Load32(file + 14), Load16(file + 28), Load32(file + 30)};
}

}  // namespace compare
