// The one door for C++ hosts: the C API of <bmptranslator/bmpt.h> with an
// Image that owns its pixels and errors as values. Everything here is inline
// over the C calls, so the C++ face adds nothing to the library's exports.
//
//   zefrt::Image image;
//   if (zefrt::Error e = zefrt::ReadBmp("in.bmp", &image)) { print e.reason; }
//   zefrt::WriteBmp("out.bmp", image.view(), BMPT_DEPTH_8RLE);
#pragma once

#include <bmptranslator/bmpt.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zefrt {

// A failure: false when there is none. `reason` is one sentence without a
// final full stop, the same words `bmpx` shows.
struct Error {
    uint32_t code = 0;
    bmpt_error_kind kind = BMPT_ERROR_NONE;
    std::string reason;

    explicit operator bool() const { return kind != BMPT_ERROR_NONE; }

    static Error From(const bmpt_error& e) {
        return {e.code, static_cast<bmpt_error_kind>(e.kind), e.reason};
    }
};

// Read options; the defaults are the adapter, the pixel limit of 2^28 and
// a file read through a file stream.
struct ReadOptions {
    bool strict = false;
    uint64_t maxPixels = BMPT_DEFAULT_MAX_PIXELS;
    bool inMemory = false;

    bmpt_options ToC() const {
        bmpt_options o;
        bmpt_options_init(&o);
        o.strict = strict;
        o.max_pixels = maxPixels;
        o.in_memory = inMemory;
        return o;
    }
};

// An image whose pixels the runtime allocated; moves, does not copy.
class Image {
  public:
    Image() = default;
    Image(Image&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    Image& operator=(Image&& other) noexcept {
        std::swap(image_, other.image_);
        return *this;
    }
    ~Image() { bmpt_image_free(image_); }

    explicit operator bool() const { return image_ != nullptr; }
    int32_t width() const { return image_ ? image_->width : 0; }
    int32_t height() const { return image_ ? image_->height : 0; }
    bmpt_layout layout() const {
        return image_ ? static_cast<bmpt_layout>(image_->layout) : BMPT_LAYOUT_RGB;
    }
    uint64_t stride() const { return image_ ? image_->stride : 0; }
    const uint8_t* row(int32_t y) const { return image_->pixels + image_->stride * uint64_t(y); }
    uint8_t* row(int32_t y) { return image_->pixels + image_->stride * uint64_t(y); }
    std::span<const bmpt_colour> palette() const {
        return image_ ? std::span<const bmpt_colour>(image_->palette, size_t(image_->palette_count))
                      : std::span<const bmpt_colour>();
    }
    // The C description, for WriteBmp and for the C calls.
    const bmpt_image* view() const { return image_; }

    // Takes ownership of an image from bmpt_read_memory or bmpt_read_file.
    static Image Adopt(bmpt_image* image) {
        Image owned;
        owned.image_ = image;
        return owned;
    }

  private:
    bmpt_image* image_ = nullptr;
};

// A whole image from a file or from memory, in `layout`.
inline Error ReadBmp(const std::string& path, Image* out, bmpt_layout layout = BMPT_LAYOUT_STORED,
                     const ReadOptions& options = {}) {
    bmpt_error e{};
    bmpt_image* image = nullptr;
    const bmpt_options o = options.ToC();
    if (bmpt_read_file(path.c_str(), layout, &o, &image, &e) != BMPT_OK) return Error::From(e);
    *out = Image::Adopt(image);
    return {};
}
inline Error ReadBmp(std::span<const uint8_t> bytes, Image* out,
                     bmpt_layout layout = BMPT_LAYOUT_STORED, const ReadOptions& options = {}) {
    bmpt_error e{};
    bmpt_image* image = nullptr;
    const bmpt_options o = options.ToC();
    if (bmpt_read_memory(bytes.data(), bytes.size(), layout, &o, &image, &e) != BMPT_OK)
        return Error::From(e);
    *out = Image::Adopt(image);
    return {};
}

// Write options; by default an RGBA image at depth 32 gets a version-5 header
// with an alpha mask, which other readers read.
struct WriteOptions {
    bool header40 = false;  // the module's 40-byte header always

    bmpt_options ToC() const {
        bmpt_options o;
        bmpt_options_init(&o);
        o.header = header40 ? 40 : 0;
        return o;
    }
};

// Writes `image` (bmpt_image's rules) at `depth`: to a file by safe replace,
// or into `bytes`.
inline Error WriteBmp(const std::string& path, const bmpt_image& image,
                      bmpt_depth depth = BMPT_DEPTH_24, const WriteOptions& options = {}) {
    bmpt_error e{};
    const bmpt_options o = options.ToC();
    if (bmpt_write_file(path.c_str(), &image, depth, &o, &e) != BMPT_OK) return Error::From(e);
    return {};
}
inline Error WriteBmp(std::vector<uint8_t>* bytes, const bmpt_image& image,
                      bmpt_depth depth = BMPT_DEPTH_24, const WriteOptions& options = {}) {
    bmpt_error e{};
    uint8_t* data = nullptr;
    size_t count = 0;
    const bmpt_options o = options.ToC();
    if (bmpt_write_memory(&image, depth, &o, &data, &count, &e) != BMPT_OK) return Error::From(e);
    bytes->assign(data, data + count);
    bmpt_free(data);
    return {};
}

}  // namespace zefrt
