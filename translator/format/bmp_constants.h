// The fixed facts of the BMP format that readers and writers share.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFileHeaderBytes = 14;
inline constexpr uint32_t kCoreHeaderBytes = 12;  // the oldest files' header
inline constexpr uint32_t kInfoHeaderBytes = 40;
inline constexpr uint32_t kV4HeaderBytes = 108;
inline constexpr uint32_t kV5HeaderBytes = 124;
inline constexpr uint32_t kMasksHeaderBytes = 52;  // the colour masks inside
inline constexpr uint32_t kAlphaHeaderBytes = 56;  // and the alpha mask
// OS/2 2.x headers hold the 40-byte one's fields, as far as their size goes,
// and fields of their own up to 64 bytes.
inline constexpr uint32_t kOs2ShortestHeaderBytes = 16;
inline constexpr uint32_t kOs2LongestHeaderBytes = 64;
inline constexpr uint32_t kColourTableBytes = 1024;  // 256 entries of blue, green, red, 0

inline constexpr uint32_t kCompressionNone = 0;
inline constexpr uint32_t kCompressionRle8 = 1;
inline constexpr uint32_t kCompressionRle4 = 2;
inline constexpr uint32_t kCompressionBitFields = 3;
inline constexpr uint32_t kCompressionJpeg = 4;
inline constexpr uint32_t kCompressionPng = 5;
// The same numbers mean other things after an OS/2 2.x header.
inline constexpr uint32_t kCompressionOs2Huffman = 3;
inline constexpr uint32_t kCompressionOs2Rle24 = 4;
inline constexpr uint32_t kCompressionCmyk = 11;
inline constexpr uint32_t kCompressionCmykRle8 = 12;
inline constexpr uint32_t kCompressionCmykRle4 = 13;

// Offsets inside the 14-byte file header.
inline constexpr uint32_t kFileSizeField = 2;
inline constexpr uint32_t kDataOffsetField = 10;
// Offsets inside the 40-byte info header (and the longer ones that extend it).
inline constexpr uint32_t kWidthField = 4;
inline constexpr uint32_t kHeightField = 8;
inline constexpr uint32_t kPlanesField = 12;
inline constexpr uint32_t kBitsField = 14;
inline constexpr uint32_t kCompressionField = 16;
inline constexpr uint32_t kImageSizeField = 20;
inline constexpr uint32_t kXPixelsPerMetreField = 24;
inline constexpr uint32_t kYPixelsPerMetreField = 28;
inline constexpr uint32_t kColoursUsedField = 32;
inline constexpr uint32_t kImportantColoursField = 36;
// Offsets inside the longer headers.
inline constexpr uint32_t kRedMaskField = 40;
inline constexpr uint32_t kGreenMaskField = 44;
inline constexpr uint32_t kBlueMaskField = 48;
inline constexpr uint32_t kAlphaMaskField = 52;
inline constexpr uint32_t kColourSpaceField = 56;
inline constexpr uint32_t kIntentField = 108;
inline constexpr uint32_t kProfileOffsetField = 112;
inline constexpr uint32_t kProfileSizeField = 116;
