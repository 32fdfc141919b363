// WebP input through libwebp: a still image, lossy or lossless, with or
// without alpha. libwebp decodes a whole image at once, so the file is read
// into memory and the image decoded at the first row into pages that are
// only reserved, so that a file whose data end early takes memory for the
// rows it has, not for the size it claims.
#include <sys/mman.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bmpx/io/pixel_input.h"

namespace bmpx {
namespace {

uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class WebpReader final : public RowReader {
  public:
    ~WebpReader() override {
        if (pixels_) munmap(pixels_, mapped_);
    }

    bool Open(std::FILE* file, const uint8_t* firstTwo, std::string* error) {
        data_.assign(firstTwo, firstTwo + 2);
        data_.resize(12);
        const bool headed = std::fread(data_.data() + 2, 1, 10, file) == 10 &&
                            std::memcmp(data_.data(), "RIFF", 4) == 0 &&
                            std::memcmp(data_.data() + 8, "WEBP", 4) == 0;
        if (!headed) {
            std::fclose(file);
            *error = "it is not a WebP file";
            return false;
        }
        // The container says how long it is; no more is read than that.
        const uint64_t total = uint64_t(LittleEndian32(data_.data() + 4)) + 8;
        uint8_t block[64 * 1024];
        size_t got = 0;
        while (data_.size() < total &&
               (got = std::fread(block, 1,
                                 size_t(std::min<uint64_t>(sizeof block, total - data_.size())),
                                 file)) > 0)
            data_.insert(data_.end(), block, block + got);
        std::fclose(file);
        if (data_.size() < total) {
            *error = "the file ends before its last row";
            return false;
        }
        WebPBitstreamFeatures features{};
        const VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features);
        if (status == VP8_STATUS_NOT_ENOUGH_DATA) {
            *error = "the file ends before its last row";
            return false;
        }
        if (status != VP8_STATUS_OK || features.width <= 0 || features.height <= 0) {
            *error = "the WebP file is damaged";
            return false;
        }
        if (features.has_animation) {
            *error = "it is an animated WebP file, which bmpx does not read";
            return false;
        }
        width = features.width;
        height = features.height;
        kind = features.has_alpha ? PixelKind::Rgba : PixelKind::Rgb;
        return true;
    }

    bool ReadRow(uint8_t* row) override {
        if (next_ >= height) {
            error = "no rows are left";
            return false;
        }
        if (!pixels_ && !Decode()) return false;
        const size_t stride = size_t(width) * size_t(BytesPerPixel(kind));
        std::memcpy(row, pixels_ + stride * size_t(next_++), stride);
        return true;
    }

  private:
    bool Decode() {
        const size_t stride = size_t(width) * size_t(BytesPerPixel(kind));
        mapped_ = stride * size_t(height);
        void* at = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED) {
            error = "there is not enough memory to read it";
            return false;
        }
        pixels_ = static_cast<uint8_t*>(at);
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) {
            error = "the WebP decoder cannot be set up";
            return false;
        }
        config.output.colorspace = kind == PixelKind::Rgba ? MODE_RGBA : MODE_RGB;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = pixels_;
        config.output.u.RGBA.stride = int(stride);
        config.output.u.RGBA.size = mapped_;
        const VP8StatusCode status = WebPDecode(data_.data(), data_.size(), &config);
        WebPFreeDecBuffer(&config.output);
        // The compressed data are not needed once the rows are out.
        std::vector<uint8_t>().swap(data_);
        if (status == VP8_STATUS_NOT_ENOUGH_DATA) {
            error = "the file ends before its last row";
            return false;
        }
        if (status == VP8_STATUS_OUT_OF_MEMORY) {
            error = "there is not enough memory to read it";
            return false;
        }
        if (status != VP8_STATUS_OK) {
            error = "the WebP file is damaged";
            return false;
        }
        return true;
    }

    std::vector<uint8_t> data_;
    uint8_t* pixels_ = nullptr;
    size_t mapped_ = 0;
    int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> OpenWebpReader(std::FILE* file, const uint8_t* firstTwo,
                                          std::string* error) {
    return OpenAs<WebpReader>(file, firstTwo, error);
}

}  // namespace bmpx
