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
        default:
            return std::to_string(compression);
    }
}

namespace {

std::string HeaderVersionSentence(uint32_t headerSize) {
    switch (headerSize) {
        case 64:
            return "the OS/2 version-2 header (64 bytes) is not supported";
        case kV4HeaderBytes:
            return "BMP version-4 header (108 bytes) is not supported";
        case kV5HeaderBytes:
            return "BMP version-5 header (124 bytes) is not supported";
        default:
            return "a BMP header of " + std::to_string(headerSize) + " bytes is not supported";
    }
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
            return CompressionName(header.compression) + " compression is not supported";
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
    }
    return "";
}
