// The pixel receptor contract and the image description shared by import
// and export: a producer offers layouts, sizes and row orders, the receptor
// picks one of each, then receives the image row by row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "translator/host/unknown.h"

// A 32-bit code; values outside the three named ones may arrive from a
// receptor or a source and must be refused, not trusted.
enum PixelLayout : int32_t {
    kLayoutRGB = 0,      // 3 bytes a pixel: red, green, blue
    kLayoutRGBA = 1,     // 4 bytes a pixel: red, green, blue, alpha
    kLayoutIndexed = 2,  // 1, 2, 4 or 8 bits a pixel, packed leftmost pixel in the high bits
};

// Row order: delivery from the bottom row up, or from the top row down.
// Row indices always count from the top.
inline constexpr int32_t kRowOrderBottomUp = 1;
inline constexpr int32_t kRowOrderTopDown = 0;

// Palette colours are 16-bit intensities: a file value c is stored as c * 257
// and every consumer takes the high byte.
struct PaletteEntry {
    uint16_t flags;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

struct ImageSize {
    int32_t height;
    int32_t width;
};

struct ImageDescription {
    int32_t height;
    int32_t width;
    int32_t vResolution;  // dots per inch
    int32_t hResolution;
    int32_t rowBytes;
    PixelLayout layout;
    int16_t components;
    int16_t componentBits;
    uint32_t reserved;
    int32_t paletteCount;  // colours in use
    int32_t paletteSize;   // entries that hold colours from the file
    PaletteEntry palette[256];
};

// Where `layout` lies in the description: the fields before it are the
// image's size and resolution, those from it on say how rows are laid out.
// (The run-length decoder keeps only `layout` and `palette` of them.)
inline constexpr size_t kDescriptionTailOffset = 20;

struct IZefReceptor : IZefUnknown {
    virtual ZefResult Reserved3(uint32_t value) = 0;  // 3
    virtual ZefResult Reserved4(uint32_t value) = 0;  // 4
};

struct IZefReceptorPixels : IZefReceptor {
    // Every list is read and written: on success the first element of each
    // holds the entry accepted, always one of those offered.
    virtual ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount,
                                   ImageSize* sizes, uint32_t value, int32_t rowOrderCount,
                                   int32_t* rowOrders) = 0;                                   // 5
    virtual ZefResult BeginImage(const ImageDescription* description) = 0;                    // 6
    virtual ZefResult PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) = 0;  // 7
    virtual ZefResult EndImage() = 0;                                                         // 8
};

// Bytes of one row: ((componentBits * width + 7) / 8) * components, made up
// to a multiple of 4. Computed in 64 bits; callers refuse what does not fit.
inline constexpr int64_t RowBytesFor(int64_t width, int32_t components, int32_t componentBits) {
    return ((((componentBits * width + 7) / 8) * components) + 3) & ~int64_t{3};
}

static_assert(sizeof(PaletteEntry) == 8);
static_assert(sizeof(ImageSize) == 8);
static_assert(offsetof(ImageDescription, rowBytes) == 16);
static_assert(offsetof(ImageDescription, layout) == kDescriptionTailOffset);
static_assert(offsetof(ImageDescription, components) == 24);
static_assert(offsetof(ImageDescription, componentBits) == 26);
static_assert(offsetof(ImageDescription, reserved) == 28);
static_assert(offsetof(ImageDescription, paletteCount) == 32);
static_assert(offsetof(ImageDescription, paletteSize) == 36);
static_assert(offsetof(ImageDescription, palette) == 40);
static_assert(sizeof(ImageDescription) == 40 + 256 * 8);
