// The five depths an export writes, and everything that differs between
// them: what the headers say, what a stored pixel takes, the colour table,
// the option values, the dialog's label and the command line's name. Every
// other place reads this table instead of keeping its own switch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "translator/format/bmp_constants.h"
#include "translator/host/pixel_receptor.h"

// `depthChoice`: 8-bit, 8-bit RLE8, 16-bit, 24-bit, 32-bit with alpha.
enum DepthChoice : int32_t {
    kDepth8 = 0,
    kDepth8Rle = 1,
    kDepth16 = 2,
    kDepth24 = 3,
    kDepth32 = 4,
};
inline constexpr DepthChoice kDefaultDepth = kDepth24;

struct OutputDepth {
    DepthChoice choice;
    const char* name;   // on the command line: "8rle"
    const char* label;  // the options dialog's radio button
    // The info header's fields, which are also the two option entries.
    uint16_t bitsPerPixel;
    uint32_t compression;
    uint32_t tableEntries;        // colour table entries written
    PixelLayout preferredLayout;  // asked of the source first; RGB otherwise
    bool bottomUpOnly;            // the RLE8 encoder takes rows in file order

    uint32_t DataOffset() const { return kFileHeaderBytes + kInfoHeaderBytes + 4 * tableEntries; }
    bool Indexed() const { return tableEntries != 0; }
    // The host's indices are written as they are, so colours need a palette
    // first; the other depths take RGB or RGBA, a colour table or not.
    bool TakesIndices() const { return preferredLayout == kLayoutIndexed; }
};

inline constexpr OutputDepth kOutputDepths[] = {
    {kDepth8, "8", "8-Bit Uncompressed", 8, kCompressionNone, 256, kLayoutIndexed, false},
    {kDepth8Rle, "8rle", "8-Bit Compressed", 8, kCompressionRle8, 256, kLayoutIndexed, true},
    {kDepth16, "16", "16-Bit", 16, kCompressionNone, 0, kLayoutRGB, false},
    {kDepth24, "24", "24-Bit", 24, kCompressionNone, 0, kLayoutRGB, false},
    {kDepth32, "32", "32-Bit with Alpha", 32, kCompressionNone, 0, kLayoutRGBA, false},
};
inline constexpr int32_t kOutputDepthCount = sizeof kOutputDepths / sizeof kOutputDepths[0];
static_assert(kOutputDepths[kDefaultDepth].choice == kDefaultDepth);

// The depth in force for a stored choice: values that no dialog or
// dictionary gives read as the default.
inline const OutputDepth& DepthOf(int32_t depthChoice) {
    for (const OutputDepth& depth : kOutputDepths)
        if (depth.choice == depthChoice) return depth;
    return kOutputDepths[kDefaultDepth];
}

// The depth that two option entries stand for: the bits pick it, and where
// two depths share the bits any non-zero compression picks the compressed
// one; bits that no depth has give the default.
inline DepthChoice DepthFromEntries(int32_t bitsPerPixel, int32_t compression) {
    DepthChoice found = kDefaultDepth;
    for (const OutputDepth& depth : kOutputDepths) {
        if (depth.bitsPerPixel != bitsPerPixel) continue;
        if ((depth.compression != 0) == (compression != 0)) return depth.choice;
        found = depth.choice;
    }
    return found;
}

// Bytes of the converted pixels of a row of `width` (a byte only begun
// counts whole), and of the stored row, made up to a multiple of 4; in 64
// bits so that a caller can refuse what the headers cannot hold.
inline int64_t PixelRowBytes(const OutputDepth& depth, int64_t width) {
    return (width * depth.bitsPerPixel + 7) / 8;
}
inline int64_t StoredRowBytes(const OutputDepth& depth, int64_t width) {
    return (PixelRowBytes(depth, width) + 3) & ~int64_t{3};
}

// Every depth's name, joined: "8|8rle|16|24|32", or "8, 8rle, 16, 24 or 32"
// with a last separator of its own; with `keep`, only the depths it keeps.
inline std::string DepthNameList(const std::string& separator, const std::string& last = "",
                                 bool (*keep)(const OutputDepth&) = nullptr) {
    std::vector<const char*> names;
    for (const OutputDepth& depth : kOutputDepths)
        if (!keep || keep(depth)) names.push_back(depth.name);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += i + 1 == names.size() && !last.empty() ? last : separator;
        list += names[i];
    }
    return list;
}
