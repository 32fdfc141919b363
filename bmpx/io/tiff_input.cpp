// TIFF input through libtiff: the first image of the file, in strips (read
// scanline by scanline) or tiles (a band of one tile's height), of 1 to 16
// bits a sample: grey (with or without alpha), RGB, RGBA and palette. A
// sample of 16 bits gives its top byte; grey of fewer than 8 bits is
// stretched to 0..255; associated alpha is divided out.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bmpx/io/input_bytes.h"
#include "bmpx/io/pixel_input.h"

namespace bmpx {
namespace {

// The most a single allocation of libtiff's, or a band of tiles, may take.
constexpr tmsize_t kMostBytes = tmsize_t(256) << 20;
// The name libtiff knows the stream by.
constexpr const char* kStreamName = "input";

class TiffReader final : public RowReader {
  public:
    ~TiffReader() override {
        if (tiff_) TIFFClose(tiff_);
    }

    bool Open(std::FILE* file, const uint8_t* firstTwo, std::string* error) {
        if (!(firstTwo[0] == 'I' && firstTwo[1] == 'I') &&
            !(firstTwo[0] == 'M' && firstTwo[1] == 'M')) {
            *error = "it is not a TIFF file";
            std::fclose(file);
            return false;
        }
        if (!bytes_.Open(file, firstTwo, error)) return false;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) {
            *error = "there is not enough memory to read it";
            return false;
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, &OnError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &OnWarning, this);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMostBytes);
        // "m": no mapping, the bytes come through Read.
        tiff_ = TIFFClientOpenExt(kStreamName, "rm", this, &Read, &Write, &Seek, &Close, &Size,
                                  nullptr, nullptr, options);
        TIFFOpenOptionsFree(options);
        if (!tiff_) {
            *error = Damaged();
            return false;
        }
        return Describe(error);
    }

    bool ReadRow(uint8_t* row) override {
        if (next_ >= height) {
            error = "no rows are left";
            return false;
        }
        // The band's memory is taken at the first row, after the pixel limit.
        if (band_.empty()) band_.resize(scanline_ * tileHeight_);
        const uint8_t* native = nullptr;
        if (tiled_) {
            const uint32_t inBand = uint32_t(next_) % tileHeight_;
            if (inBand == 0 && !ReadBand(uint32_t(next_))) return false;
            native = band_.data() + size_t(inBand) * scanline_;
        } else {
            if (TIFFReadScanline(tiff_, band_.data(), uint32_t(next_), 0) < 0) {
                error = Damaged();
                return false;
            }
            native = band_.data();
        }
        ++next_;
        Convert(native, row);
        return true;
    }

  private:
    std::string Damaged() const {
        // libtiff's own words for a cut file name the strip, not the cause.
        if (endReached_) return "the file ends before its last row";
        if (message_.empty()) return "the TIFF file is damaged";
        return "the TIFF file is damaged (" + message_ + ")";
    }

    bool Refuse(std::string* error, const std::string& why) {
        *error = why;
        return false;
    }

    bool Describe(std::string* error) {
        uint32_t w = 0, h = 0;
        uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
                 format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
        if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &w) ||
            !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &h) ||
            !TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric))
            return Refuse(error, "the TIFF file is damaged (it gives no size or colour model)");
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
        if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX)
            return Refuse(error, "the TIFF file gives a size of no pixels or too many");
        width = int32_t(w);
        height = int32_t(h);
        if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT)
            return Refuse(error, "its samples are floating point, which bmpx does not read");
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
            return Refuse(error, "its samples are of " + std::to_string(bits) +
                                     " bits; bmpx reads 1, 2, 4, 8 and 16");
        if (samples > 1 && planar != PLANARCONFIG_CONTIG)
            return Refuse(error, "its colour planes are stored apart, which bmpx does not read");
        if (!TIFFIsCODECConfigured(compression))
            return Refuse(error, "its compression is one this build of libtiff does not decode");
        uint16_t extraCount = 0;
        uint16_t* extra = nullptr;
        TIFFGetField(tiff_, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
        associated_ = extraCount > 0 && extra[0] == EXTRASAMPLE_ASSOCALPHA;
        bits_ = bits;
        samples_ = samples;
        switch (photometric) {
            case PHOTOMETRIC_MINISWHITE:
            case PHOTOMETRIC_MINISBLACK:
                inverted_ = photometric == PHOTOMETRIC_MINISWHITE;
                kind = samples >= 2 && extraCount > 0 ? PixelKind::GrayAlpha : PixelKind::Gray;
                break;
            case PHOTOMETRIC_YCBCR:
                if (compression != COMPRESSION_JPEG)
                    return Refuse(error,
                                  "its colours are YCbCr without JPEG compression, which "
                                  "bmpx does not read");
                // libtiff's JPEG codec turns them into RGB.
                TIFFSetField(tiff_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
                [[fallthrough]];
            case PHOTOMETRIC_RGB:
                if (samples < 3)
                    return Refuse(error, "the TIFF file is damaged (RGB in fewer than 3 samples)");
                kind = samples >= 4 && extraCount > 0 ? PixelKind::Rgba : PixelKind::Rgb;
                break;
            case PHOTOMETRIC_PALETTE: {
                uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
                if (bits > 8 || !TIFFGetField(tiff_, TIFFTAG_COLORMAP, &red, &green, &blue))
                    return Refuse(error, "the TIFF file is damaged (its palette cannot be read)");
                kind = PixelKind::Indexed;
                paletteCount = 1 << bits;
                for (int i = 0; i < paletteCount; ++i) {
                    palette[i][0] = uint8_t(red[i] >> 8);
                    palette[i][1] = uint8_t(green[i] >> 8);
                    palette[i][2] = uint8_t(blue[i] >> 8);
                    palette[i][3] = 255;
                }
                break;
            }
            default:
                return Refuse(error,
                              "its colours are of a kind bmpx does not read (it reads grey, "
                              "RGB and palette TIFF files)");
        }
        if (kind != PixelKind::Indexed && kind != PixelKind::Gray && bits < 8)
            return Refuse(error,
                          "its colour samples are of fewer than 8 bits, which bmpx does "
                          "not read");
        if (size_t(BytesPerPixel(kind)) > samples)
            return Refuse(error, "the TIFF file is damaged (too few samples a pixel)");
        float x = 0, y = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &x) &&
            TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0 && x < 1e6 && y < 1e6 &&
            unit != RESUNIT_NONE) {
            const float scale = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
            hResolution = int32_t(x * scale + 0.5f);
            vResolution = int32_t(y * scale + 0.5f);
        }
        scanline_ = size_t((uint64_t(w) * samples * bits + 7) / 8);
        tiled_ = TIFFIsTiled(tiff_) != 0;
        tileHeight_ = 1;
        if (tiled_) {
            uint32_t tw = 0, th = 0;
            if (!TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tw) ||
                !TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &th) || tw == 0 || th == 0 ||
                (uint64_t(tw) * samples * bits) % 8 != 0)
                return Refuse(error, "the TIFF file is damaged (its tiles have no size)");
            tileWidth_ = tw;
            tileHeight_ = th;
        }
        if (uint64_t(scanline_) * tileHeight_ > uint64_t(kMostBytes))
            return Refuse(error, "its strips or tiles are too large to read");
        return true;
    }

    // The tiles across the image at row `y`, into a band of the tile height.
    bool ReadBand(uint32_t y) {
        if (tile_.empty()) {
            const tmsize_t tileBytes = TIFFTileSize(tiff_);
            if (tileBytes <= 0 || tileBytes > kMostBytes) {
                error = "its tiles are too large to read";
                return false;
            }
            tile_.resize(size_t(tileBytes));
        }
        const size_t tileRow = size_t((uint64_t(tileWidth_) * samples_ * bits_) / 8);
        for (uint32_t x = 0; x < uint32_t(width); x += tileWidth_) {
            if (TIFFReadTile(tiff_, tile_.data(), x, y, 0, 0) < 0) {
                error = Damaged();
                return false;
            }
            const size_t at = size_t((uint64_t(x) * samples_ * bits_) / 8);
            const size_t take = std::min(tileRow, scanline_ - at);
            for (uint32_t r = 0; r < tileHeight_ && y + r < uint32_t(height); ++r)
                std::memcpy(band_.data() + size_t(r) * scanline_ + at,
                            tile_.data() + size_t(r) * tileRow, take);
        }
        return true;
    }

    // One scanline of the file's samples into a row of `kind`.
    void Convert(const uint8_t* native, uint8_t* row) {
        const size_t count = size_t(width) * samples_;
        if (samples8_.size() < count) samples8_.resize(count);
        uint8_t* s = samples8_.data();
        if (bits_ == 16) {
            const uint16_t* wide = reinterpret_cast<const uint16_t*>(native);
            for (size_t i = 0; i < count; ++i) s[i] = uint8_t(wide[i] >> 8);
        } else if (bits_ == 8) {
            std::memcpy(s, native, count);
        } else {
            const unsigned mask = (1u << bits_) - 1, perByte = 8 / bits_;
            for (size_t i = 0; i < count; ++i) {
                const unsigned shift = 8 - bits_ * (1 + unsigned(i % perByte));
                s[i] = uint8_t((native[i / perByte] >> shift) & mask);
            }
            if (kind == PixelKind::Gray)
                for (size_t i = 0; i < count; ++i) s[i] = uint8_t(s[i] * 255 / mask);
        }
        const size_t take = size_t(BytesPerPixel(kind));
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* in = s + size_t(x) * samples_;
            uint8_t* out = row + size_t(x) * take;
            std::memcpy(out, in, take);
            if (inverted_) out[0] = uint8_t(255 - out[0]);
            if (associated_ && (kind == PixelKind::Rgba || kind == PixelKind::GrayAlpha)) {
                const unsigned a = out[take - 1];
                for (size_t c = 0; c + 1 < take; ++c)
                    out[c] = a == 0 ? 0 : uint8_t(std::min(255u, (out[c] * 255u + a / 2) / a));
            }
        }
    }

    static int OnError(TIFF*, void* self, const char*, const char* format, va_list args) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        auto* reader = static_cast<TiffReader*>(self);
        // libtiff begins many messages with the name it was opened under,
        // which is ours, not the user's file name.
        const char* words = text;
        const size_t named = std::strlen(kStreamName);
        if (std::strncmp(words, kStreamName, named) == 0 &&
            std::strncmp(words + named, ": ", 2) == 0)
            words += named + 2;
        if (reader->message_.empty()) reader->message_ = words;
        return 1;
    }
    static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

    static tmsize_t Read(thandle_t self, void* bytes, tmsize_t n) {
        auto* reader = static_cast<TiffReader*>(self);
        const int64_t got =
            reader->bytes_.Read(reader->at_, static_cast<uint8_t*>(bytes), size_t(n));
        if (got > 0) reader->at_ += uint64_t(got);
        if (got < int64_t(n)) reader->endReached_ = true;
        return tmsize_t(got);
    }
    static tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
    static toff_t Seek(thandle_t self, toff_t offset, int whence) {
        auto* reader = static_cast<TiffReader*>(self);
        const uint64_t base = whence == SEEK_CUR   ? reader->at_
                              : whence == SEEK_END ? reader->bytes_.size()
                                                   : 0;
        reader->at_ = base + offset;
        return reader->at_;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t self) { return static_cast<TiffReader*>(self)->bytes_.size(); }

    InputBytes bytes_;
    uint64_t at_ = 0;
    TIFF* tiff_ = nullptr;
    std::string message_;
    bool endReached_ = false;  // a read wanted bytes past the end
    uint16_t bits_ = 8, samples_ = 1;
    bool inverted_ = false, associated_ = false, tiled_ = false;
    uint32_t tileWidth_ = 0, tileHeight_ = 1;
    size_t scanline_ = 0;
    std::vector<uint8_t> band_, tile_, samples8_;
    int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> OpenTiffReader(std::FILE* file, const uint8_t* firstTwo,
                                          std::string* error) {
    return OpenAs<TiffReader>(file, firstTwo, error);
}

}  // namespace bmpx
