// The input side of `convert`: a decoded file (PNG, PAM/PPM/PGM) read row by
// row from the top, and the pixel source that offers its rows to a receptor
// in whatever layouts the file can give. Rows stream through; only a
// receptor that wants the bottom row first makes the source hold the image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bmpx/io/spill_store.h"
#include "runtime/pixel_source_base.h"

namespace bmpx {

// What one pixel of a decoded row holds.
enum class PixelKind {
    Gray,       // 1 byte
    GrayAlpha,  // 2 bytes
    Indexed,    // 1 byte, an index into `palette`
    Rgb,        // 3 bytes
    Rgba,       // 4 bytes
};
int BytesPerPixel(PixelKind kind);

// A decoded file, read from the top down.
class RowReader {
  public:
    virtual ~RowReader() = default;
    // The next row in `kind` form into `row` (width * BytesPerPixel bytes);
    // false with error() set when the file fails.
    virtual bool ReadRow(uint8_t* row) = 0;

    int32_t width = 0;
    int32_t height = 0;
    PixelKind kind = PixelKind::Rgb;
    // For Indexed: red, green, blue, alpha of each entry; `paletteCount` used.
    uint8_t palette[256][4] = {};
    int32_t paletteCount = 0;
    bool paletteAlpha = false;  // some palette entry is not opaque
    int32_t hResolution = 0;    // dots per inch, 0 when the file gives none
    int32_t vResolution = 0;
    std::string error;
    // Something the output does not carry, said once the file is open (the
    // frames of a GIF after the first); empty when there is nothing to say.
    std::string warning;

    bool HasAlpha() const {
        return kind == PixelKind::GrayAlpha || kind == PixelKind::Rgba || paletteAlpha;
    }
};

// A reader of a PNG (libpng) or a PNM file (PAM, PPM, PGM, PBM), from `file`
// whose first two bytes the caller has read to tell the kind; the reader
// owns the file from then on. Null with `error` set when the file is damaged.
// From a regular file, a PNG whose rows take no more than `wholeBudget` bytes,
// and its compressed data no more than half that, is inflated whole; a larger
// one is streamed a stretch of rows at a time. Both are faster than libpng's
// own reading, which a budget of 0 leaves every file to; the rows are the
// same on every path.
constexpr size_t kPngWholeBudget = size_t(64) << 20;
std::unique_ptr<RowReader> OpenPngReader(std::FILE* file, const uint8_t* firstTwo,
                                         std::string* error, size_t wholeBudget = kPngWholeBudget);
std::unique_ptr<RowReader> OpenPnmReader(std::FILE* file, const uint8_t* firstTwo,
                                         std::string* error);
// JPEG (libjpeg), TIFF (libtiff), WebP (libwebp) and GIF (giflib) readers, in
// the same manner. None takes memory for the whole image before its first
// row is asked for, so that the caller's pixel limit comes first.
std::unique_ptr<RowReader> OpenJpegReader(std::FILE* file, const uint8_t* firstTwo,
                                          std::string* error);
std::unique_ptr<RowReader> OpenTiffReader(std::FILE* file, const uint8_t* firstTwo,
                                          std::string* error);
std::unique_ptr<RowReader> OpenWebpReader(std::FILE* file, const uint8_t* firstTwo,
                                          std::string* error);
std::unique_ptr<RowReader> OpenGifReader(std::FILE* file, const uint8_t* firstTwo,
                                         std::string* error);

// How a reader is opened; a reader's shared object (bmpx-jpeg.so and the
// others) exports extern "C" bmpx_reader_opener, which gives its own.
using ReaderOpener = std::unique_ptr<RowReader> (*)(std::FILE* file, const uint8_t* firstTwo,
                                                    std::string* error);

// A reader of type `Reader` (whose Open takes the same arguments) opened on
// `file`, or null with `error` set.
template <typename Reader>
std::unique_ptr<RowReader> OpenAs(std::FILE* file, const uint8_t* firstTwo, std::string* error) {
    auto reader = std::make_unique<Reader>();
    if (!reader->Open(file, firstTwo, error)) return nullptr;
    return reader;
}

// The reader for a file whose first two bytes are `firstTwo`, by the kind
// they name; null with `error` set when they name none that bmpx reads (or
// whose library this build leaves out) or the file is damaged.
std::unique_ptr<RowReader> OpenImageReader(std::FILE* file, const uint8_t* firstTwo,
                                           std::string* error);

// The rows of `reader` turned as an EXIF orientation (2 to 8) says: 2 mirrors
// each row as it streams; the others hold the rows (in memory up to the
// store's budget, beyond it in an unnamed file) and give them turned.
std::unique_ptr<RowReader> Oriented(std::unique_ptr<RowReader> reader, int orientation);

// A row reader over an image already in memory, rows from the top.
class HeldImage final : public RowReader {
  public:
    std::vector<uint8_t> pixels;  // height rows of width * BytesPerPixel(kind)
    bool ReadRow(uint8_t* row) override;

  private:
    int32_t next_ = 0;
};

// A store for `size` bytes: one beyond the memory budget goes to its file at
// once, instead of filling the budget first and then copying it out.
std::unique_ptr<SpillStore> StoreFor(uint64_t size);

// Rows that wait for the order a receptor wants: each stored at its place,
// in memory up to the store's budget and beyond it in an unnamed temporary
// file, so that a large image is never held in memory whole.
class HeldRows final : public RowReader {
  public:
    // Row `y` (width * BytesPerPixel(kind) bytes); false with error set.
    bool Put(int32_t y, const uint8_t* row);
    bool Get(int32_t y, uint8_t* row);
    // Takes `store`, already filled with the rows, as the held rows.
    void Adopt(std::unique_ptr<SpillStore> store) { store_ = std::move(store); }
    bool ReadRow(uint8_t* row) override;  // the next from the top

  private:
    size_t RowBytes() const { return size_t(width) * size_t(BytesPerPixel(kind)); }
    std::unique_ptr<SpillStore> store_;
    int32_t next_ = 0;
};

// The pixel source over a row reader. It offers the layouts the file can give
// (indices with their palette, gray as indices of a gray palette, RGB, RGBA,
// and RGB for RGBA input too) and the row orders top-down, then bottom-up.
class RowSource final : public zefrt::PixelSourceBase {
  public:
    RowSource(std::unique_ptr<RowReader> reader, std::shared_ptr<zefrt::Monitor> monitor = {});
    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId* receptorType) override;

    // After ReadImage: the layout the receptor chose, and why it failed when
    // the file was at fault (empty when the receptor refused).
    PixelLayout chosenLayout() const { return chosen_; }
    const std::string& readError() const { return readError_; }
    const RowReader& reader() const { return *reader_; }

  private:
    void ConvertRow(const uint8_t* native, uint8_t* out) const;
    bool HoldImage(HeldRows* held);

    std::unique_ptr<RowReader> reader_;
    PixelLayout chosen_ = kLayoutRGB;
    std::string readError_;
};

}  // namespace bmpx
