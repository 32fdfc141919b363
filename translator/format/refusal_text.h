// Refusals in words, for tools that explain them; the module itself gives
// only result codes and never links this.
#pragma once

#include <string>

#include "translator/format/bmp_header.h"

// One sentence without the final full stop ("not a BMP file"), naming the
// header's values where they are the reason; empty for kNone.
std::string RefusalSentence(BmpRefusal refusal, const BmpHeader& header);
// "none", "RLE8", "RLE4", "bit fields", "JPEG", "PNG", or the number.
std::string CompressionName(uint32_t compression);
// The same, read as the header's kind means it ("Huffman" and "RLE24" after
// an OS/2 2.x header).
std::string CompressionName(const BmpHeader& header);
// "info header", "version-5 header", "OS/2 version-2 header", ...
std::string HeaderKindName(BmpHeaderKind kind);
