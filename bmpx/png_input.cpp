// PNG input through libpng: gray, gray with alpha, palette, RGB and RGBA, of
// any bit depth (16-bit channels reduced to their high byte), read row by row.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "bmpx/pixel_input.h"

namespace bmpx {
namespace {

class PngReader final : public RowReader {
  public:
    ~PngReader() override {
        if (png_) png_destroy_read_struct(&png_, &info_, nullptr);
        if (file_) std::fclose(file_);
    }

    // `file` is open with its first two bytes read (the caller's look at
    // the kind of file).
    bool Open(std::FILE* file, const uint8_t* firstTwo, std::string* error) {
        file_ = file;
        uint8_t signature[8] = {firstTwo[0], firstTwo[1]};
        if (std::fread(signature + 2, 1, 6, file_) != 6 || png_sig_cmp(signature, 0, 8) != 0) {
            *error = "it is not a PNG file";
            return false;
        }
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
        if (!png_) {
            *error = "there is not enough memory to read it";
            return false;
        }
        info_ = png_create_info_struct(png_);
        if (!info_) {
            *error = "there is not enough memory to read it";
            return false;
        }
        if (setjmp(png_jmpbuf(png_))) {
            *error = "the PNG file is damaged (" + message_ + ")";
            return false;
        }
        png_init_io(png_, file_);
        png_set_sig_bytes(png_, 8);
        png_read_info(png_, info_);

        png_uint_32 w = 0, h = 0;
        int bitDepth = 0, colourType = 0, interlace = 0;
        png_get_IHDR(png_, info_, &w, &h, &bitDepth, &colourType, &interlace, nullptr, nullptr);
        if (w > INT32_MAX || h > INT32_MAX) {
            *error = "the image is too large";
            return false;
        }
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        if (bitDepth == 16) png_set_strip_16(png_);  // the high byte of each channel
        const bool transparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        switch (colourType) {
            case PNG_COLOR_TYPE_GRAY:
                if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png_);
                if (transparency) {
                    png_set_tRNS_to_alpha(png_);
                    kind = PixelKind::GrayAlpha;
                } else {
                    kind = PixelKind::Gray;
                }
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                kind = PixelKind::GrayAlpha;
                break;
            case PNG_COLOR_TYPE_PALETTE:
                ReadPalette(transparency);
                break;
            case PNG_COLOR_TYPE_RGB:
                if (transparency) {
                    png_set_tRNS_to_alpha(png_);
                    kind = PixelKind::Rgba;
                } else {
                    kind = PixelKind::Rgb;
                }
                break;
            default:
                kind = PixelKind::Rgba;
                break;
        }
        if (colourType == PNG_COLOR_TYPE_PALETTE && bitDepth < 8) png_set_packing(png_);
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        if (png_get_rowbytes(png_, info_) !=
            static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel(kind))) {
            *error = "its pixel layout is not one this reader expects";
            return false;
        }
        png_uint_32 xPerMetre = 0, yPerMetre = 0;
        int unit = 0;
        if (png_get_pHYs(png_, info_, &xPerMetre, &yPerMetre, &unit) &&
            unit == PNG_RESOLUTION_METER) {
            hResolution = static_cast<int32_t>(xPerMetre * 0.0254 + 0.5);
            vResolution = static_cast<int32_t>(yPerMetre * 0.0254 + 0.5);
        }
        return true;
    }

    bool ReadRow(uint8_t* row) override {
        if (setjmp(png_jmpbuf(png_))) {
            error = "the PNG file is damaged (" + message_ + ")";
            return false;
        }
        if (passes_ > 1) return ReadInterlacedRow(row);
        png_read_row(png_, row, nullptr);
        return true;
    }

  private:
    // An interlaced image comes in passes over the whole image: it is read
    // whole at the first row and handed out from memory.
    bool ReadInterlacedRow(uint8_t* row) {
        const size_t bytes = static_cast<size_t>(width) * BytesPerPixel(kind);
        if (whole_.empty() && height > 0) {
            whole_.resize(bytes * static_cast<size_t>(height));
            rowPointers_.resize(static_cast<size_t>(height));
            for (int32_t y = 0; y < height; ++y) rowPointers_[y] = whole_.data() + bytes * y;
            png_read_image(png_, rowPointers_.data());
        }
        std::memcpy(row, whole_.data() + bytes * static_cast<size_t>(next_++), bytes);
        return true;
    }

    void ReadPalette(bool transparency) {
        kind = PixelKind::Indexed;
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png_, info_, &colours, &count);
        paletteCount = count;
        for (int i = 0; i < count && i < 256; ++i) {
            palette[i][0] = colours[i].red;
            palette[i][1] = colours[i].green;
            palette[i][2] = colours[i].blue;
            palette[i][3] = 255;
        }
        if (transparency) {
            png_bytep alpha = nullptr;
            int alphaCount = 0;
            png_get_tRNS(png_, info_, &alpha, &alphaCount, nullptr);
            for (int i = 0; i < alphaCount && i < 256; ++i) {
                palette[i][3] = alpha[i];
                if (alpha[i] != 255) paletteAlpha = true;
            }
        }
    }

    static void OnError(png_structp png, png_const_charp message) {
        static_cast<PngReader*>(png_get_error_ptr(png))->message_ = message;
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}

    std::FILE* file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int passes_ = 1;
    std::string message_;
    std::vector<uint8_t> whole_;
    std::vector<png_bytep> rowPointers_;  // a member: libpng's errors jump past locals
    int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> OpenPngReader(std::FILE* file, const uint8_t* firstTwo,
                                         std::string* error) {
    auto reader = std::make_unique<PngReader>();
    if (!reader->Open(file, firstTwo, error)) return nullptr;
    return reader;
}

}  // namespace bmpx
