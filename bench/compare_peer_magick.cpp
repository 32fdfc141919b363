// ImageMagick's MagickCore (Debian's Q16 build): BMP files of every depth
// and RLE8/RLE4 read into its image, pixels exported as RGB or RGBA bytes;
// RGB pixels and palette images written as 24-bit and RLE8 BMP3 files. One
// thread, as every other codec here.

#include <magick/MagickCore.h>

#include <cstring>

#include "bench/compare_peers.h"

namespace compare {
namespace {

struct Session {
    ImageInfo* info = nullptr;
    ExceptionInfo* exception = nullptr;
};

Session& TheSession() {
    static Session session = [] {
        MagickCoreGenesis(nullptr, MagickFalse);
        SetMagickResourceLimit(ThreadResource, 1);
        return Session{AcquireImageInfo(), AcquireExceptionInfo()};
    }();
    return session;
}

bool Decode(const Bytes& file, int32_t channels, Image* out) {
    Session& s = TheSession();
    ::Image* image = BlobToImage(s.info, file.data(), file.size(), s.exception);
    if (!image) return false;
    out->Allocate(static_cast<int32_t>(image->columns), static_cast<int32_t>(image->rows),
                  channels);
    const MagickBooleanType exported =
        ExportImagePixels(image, 0, 0, image->columns, image->rows, channels == 4 ? "RGBA" : "RGB",
                          CharPixel, out->pixels, s.exception);
    DestroyImage(image);
    return exported == MagickTrue;
}

// Writes `image` as a BMP3 file; `out` gets it when not null.
bool WriteBmp3(::Image* image, CompressionType compression, Bytes* out) {
    Session& s = TheSession();
    std::strcpy(image->magick, "BMP3");
    image->compression = compression;
    ImageInfo* info = CloneImageInfo(s.info);
    info->compression = compression;
    size_t size = 0;
    void* blob = ImageToBlob(info, image, &size, s.exception);
    DestroyImageInfo(info);
    DestroyImage(image);
    if (!blob) return false;
    if (out) out->assign(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size);
    RelinquishMagickMemory(blob);
    return true;
}

bool Encode24(const Image& rgb, Bytes* out) {
    if (rgb.stride != rgb.rowBytes()) return false;
    ::Image* image = ConstituteImage(rgb.width, rgb.height, "RGB", CharPixel, rgb.pixels,
                                     TheSession().exception);
    return image && WriteBmp3(image, NoCompression, out);
}

// A palette image: the colour map, then every row's indices and colours.
bool EncodeRle8(const Image& indexed, Bytes* out) {
    Session& s = TheSession();
    ::Image* image = AcquireImage(s.info);
    if (!SetImageExtent(image, indexed.width, indexed.height) ||
        !AcquireImageColormap(image, 256)) {
        DestroyImage(image);
        return false;
    }
    for (int i = 0; i < 256; ++i) {
        image->colormap[i].red = static_cast<Quantum>(indexed.palette[i][0] * (QuantumRange / 255));
        image->colormap[i].green =
            static_cast<Quantum>(indexed.palette[i][1] * (QuantumRange / 255));
        image->colormap[i].blue =
            static_cast<Quantum>(indexed.palette[i][2] * (QuantumRange / 255));
    }
    for (int32_t y = 0; y < indexed.height; ++y) {
        PixelPacket* q = QueueAuthenticPixels(image, 0, y, indexed.width, 1, s.exception);
        IndexPacket* indexes = GetAuthenticIndexQueue(image);
        if (!q || !indexes) {
            DestroyImage(image);
            return false;
        }
        const uint8_t* p = indexed.row(y);
        for (int32_t x = 0; x < indexed.width; ++x) {
            SetPixelIndex(indexes + x, p[x]);
            SetPixelRGBO(q + x, image->colormap + p[x]);
        }
        if (!SyncAuthenticPixels(image, s.exception)) {
            DestroyImage(image);
            return false;
        }
    }
    return WriteBmp3(image, RLECompression, out);
}

}  // namespace

Peer MagickPeer() {
    TheSession();
    return {"magick", &Decode, &Encode24, &EncodeRle8};
}

}  // namespace compare
