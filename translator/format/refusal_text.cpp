#include "translator/format/refusal_text.h"

std::string CompressionName(uint32_t compression) {
    switch (compression) {
        case kCompressionNone:
            return "none";
        case kCompressionRle8:
            return "RLE8";
        case kCompressionRle4:
            return "RLE4";
        case kCompressionBitFields:
            return "bit fields";
        case kCompressionJpeg:
            return "JPEG";
        case kCompressionPng:
            return "PNG";
        case kCompressionCmyk:
            return "CMYK";
        case kCompressionCmykRle8:
            return "CMYK RLE8";
        case kCompressionCmykRle4:
            return "CMYK RLE4";
        // A code without a name is kept as its decimal number, so 99 makes RefusalSentence say "99
        // compression is not supported".
        default:
            return std::to_string(compression);
    }
}

// An OS/2 version-2 header gives some compression numbers a meaning of their own, so the kind has
// to be tested before the number reaches the general names. Codes that mean the same in both
// families, such as RLE8, fall through to the other overload.
std::string CompressionName(const BmpHeader& header) {
    if (header.kind == BmpHeaderKind::kOs2 && header.compression == kCompressionOs2Huffman)
        return "Huffman";
    if (header.kind == BmpHeaderKind::kOs2 && header.compression == kCompressionOs2Rle24)
        return "RLE24";
    return CompressionName(header.compression);
}

std::string HeaderKindName(BmpHeaderKind kind) {
    switch (kind) {
        case BmpHeaderKind::kCore:
            return "core header";
        case BmpHeaderKind::kInfo:
            return "info header";
        case BmpHeaderKind::kInfoMasks:
            return "info header with masks";
        case BmpHeaderKind::kInfoAlpha:
            return "info header with alpha mask";
        case BmpHeaderKind::kV4:
            return "version-4 header";
        case BmpHeaderKind::kV5:
            return "version-5 header";
        case BmpHeaderKind::kOs2:
            return "OS/2 version-2 header";
        // A kind added to the enum without a case here reads as "unknown header".
        default:
            return "unknown header";
    }
}

namespace {

// Goes by the size alone, not by header.kind: 64 gives "the OS/2 version-2 header (64 bytes) is
// not supported", while 20 gives "a BMP header of 20 bytes is not supported".
std::string HeaderVersionSentence(uint32_t headerSize) {
    // Begins with a space because it is joined straight onto a kind name.
    const std::string size = " (" + std::to_string(headerSize) + " bytes) is not supported";
    switch (headerSize) {
        case 64:
            return "the " + HeaderKindName(BmpHeaderKind::kOs2) + size;
        case kV4HeaderBytes:
            return "BMP " + HeaderKindName(BmpHeaderKind::kV4) + size;
        case kV5HeaderBytes:
            return "BMP " + HeaderKindName(BmpHeaderKind::kV5) + size;
        default:
            return "a BMP header of " + std::to_string(headerSize) + " bytes is not supported";
    }
}

// "JPEG compression", but "compression 9" for a number without a name, which
// would otherwise read as a count.
std::string CompressionPhrase(const BmpHeader& header) {
    const std::string name = CompressionName(header);
    if (name == std::to_string(header.compression)) return "compression " + name;
    return name + " compression";
}

}  // namespace

std::string RefusalSentence(BmpRefusal refusal, const BmpHeader& header) {
    const std::string bits = std::to_string(header.bits) + " bits per pixel";
    switch (refusal) {
        case BmpRefusal::kNone:
            return "";
        case BmpRefusal::kNotBmp:
            return "not a BMP file";
        case BmpRefusal::kEndsInFileHeader:
            return "the file ends inside the file header";
        case BmpRefusal::kHeaderVersion:
            return HeaderVersionSentence(header.headerSize);
        case BmpRefusal::kEndsInHeader:
            return "the file ends inside the BMP header";
        case BmpRefusal::kDepth:
            return bits + " are not supported";
        case BmpRefusal::kCompression:
            return CompressionPhrase(header) + " is not supported";
        case BmpRefusal::kCompressionDepth:
            if (header.compression == kCompressionBitFields)
                return "bit fields with " + bits + " are not supported";
            return CompressionName(header.compression) + " compression with " + bits +
                   " is not supported";
        case BmpRefusal::kWidth:
            return "the width " + std::to_string(header.width) + " is not a positive number";
        case BmpRefusal::kHeight:
            return "the height is out of range";
        case BmpRefusal::kRowsTooLong:
            return "rows of " + std::to_string(header.width) + " pixels are too long to decode";
        case BmpRefusal::kTableTooLarge:
            return "the colour table claims more entries than a file holds";
        case BmpRefusal::kEndsInMasks:
            return "the file ends inside the colour masks";
        case BmpRefusal::kEndsInColourTable:
            return "the file ends inside the colour table";
        case BmpRefusal::kEndsInPixelData:
            return "the file ends inside the pixel data";
        case BmpRefusal::kJpeg:
            return "the pixels are a JPEG image inside the BMP file, which is not supported";
        case BmpRefusal::kPng:
            return "the pixels are a PNG image inside the BMP file, which is not supported";
        case BmpRefusal::kHuffman:
            return "OS/2 Huffman compression is not supported";
        case BmpRefusal::kRle24:
            return "OS/2 24-bit run-length compression is not supported";
        case BmpRefusal::kCmyk:
            return CompressionName(header.compression) + " compression is not supported";
    }
    return "";
}
