// Which reader a decoded input gets: by its first two bytes, never by its
// name. A kind whose library this build leaves out is named as such.
#include <cstdio>

#include "bmpx/io/pixel_input.h"

namespace bmpx {
namespace {

enum class Kind { kPng, kPnm, kJpeg, kTiff, kWebp, kGif, kNone };

Kind KindOf(const uint8_t* b) {
    if (b[0] == 0x89 && b[1] == 'P') return Kind::kPng;
    if (b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return Kind::kPnm;
    if (b[0] == 0xFF && b[1] == 0xD8) return Kind::kJpeg;
    if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')) return Kind::kTiff;
    if (b[0] == 'R' && b[1] == 'I') return Kind::kWebp;
    if (b[0] == 'G' && b[1] == 'I') return Kind::kGif;
    return Kind::kNone;
}

[[maybe_unused]] std::unique_ptr<RowReader> LeftOut(std::FILE* file, const char* kind,
                                                    const char* option, std::string* error) {
    std::fclose(file);
    *error = std::string("it is a ") + kind + " file, and this bmpx is built without " + kind +
             " input (CMake option " + option + ")";
    return nullptr;
}

}  // namespace

std::unique_ptr<RowReader> OpenImageReader(std::FILE* file, const uint8_t* firstTwo,
                                           std::string* error) {
    switch (KindOf(firstTwo)) {
        case Kind::kPng:
            return OpenPngReader(file, firstTwo, error);
        case Kind::kPnm:
            return OpenPnmReader(file, firstTwo, error);
        case Kind::kJpeg:
#if BMPX_JPEG
            return OpenJpegReader(file, firstTwo, error);
#else
            return LeftOut(file, "JPEG", "BMP_JPEG", error);
#endif
        case Kind::kTiff:
#if BMPX_TIFF
            return OpenTiffReader(file, firstTwo, error);
#else
            return LeftOut(file, "TIFF", "BMP_TIFF", error);
#endif
        case Kind::kWebp:
#if BMPX_WEBP
            return OpenWebpReader(file, firstTwo, error);
#else
            return LeftOut(file, "WebP", "BMP_WEBP", error);
#endif
        case Kind::kGif:
#if BMPX_GIF
            return OpenGifReader(file, firstTwo, error);
#else
            return LeftOut(file, "GIF", "BMP_GIF", error);
#endif
        case Kind::kNone:
            break;
    }
    std::fclose(file);
    *error = "it is not a BMP, PNG, JPEG, TIFF, WebP, GIF, PAM, PPM, PGM or PBM file";
    return nullptr;
}

}  // namespace bmpx
