// The fixed facts of the BMP format that readers and writers share.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFileHeaderBytes = 14;
inline constexpr uint32_t kCoreHeaderBytes = 12;  // the oldest files' header
inline constexpr uint32_t kInfoHeaderBytes = 40;
inline constexpr uint32_t kV4HeaderBytes = 108;
inline constexpr uint32_t kV5HeaderBytes = 124;
inline constexpr uint32_t kColourTableBytes = 1024;  // 256 entries of blue, green, red, 0

inline constexpr uint32_t kCompressionNone = 0;
inline constexpr uint32_t kCompressionRle8 = 1;
inline constexpr uint32_t kCompressionRle4 = 2;
inline constexpr uint32_t kCompressionBitFields = 3;
inline constexpr uint32_t kCompressionJpeg = 4;
inline constexpr uint32_t kCompressionPng = 5;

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
