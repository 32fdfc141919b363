#include "bmpx/image_output.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>

#include "bmpx/bmp_input.h"
#include "bmpx/text.h"

namespace bmpx {

namespace {

bool Offered(const PixelLayout* layouts, int32_t count, PixelLayout layout) {
    for (int32_t i = 0; i < count; ++i)
        if (layouts[i] == layout) return true;
    return false;
}

}  // namespace

// libpng reports errors by a long jump: each call into it sits in a function
// of its own that sets the jump point and holds no C++ object.
struct ImageFileReceptor::Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {};

    ~Png() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }

    static void OnError(png_structp png, png_const_charp text) {
        auto* self = static_cast<Png*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}

    bool Create() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
        if (!png) return false;
        info = png_create_info_struct(png);
        return info != nullptr;
    }

    bool Begin(std::FILE* file, const ImageDescription& d) {
        if (setjmp(png_jmpbuf(png))) return false;
        png_init_io(png, file);
        const int colourType = d.layout == kLayoutIndexed ? PNG_COLOR_TYPE_PALETTE
                               : d.layout == kLayoutRGBA  ? PNG_COLOR_TYPE_RGB_ALPHA
                                                          : PNG_COLOR_TYPE_RGB;
        const int depth = d.layout == kLayoutIndexed ? d.componentBits : 8;
        png_set_IHDR(png, info, png_uint_32(d.width), png_uint_32(d.height), depth, colourType,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (d.layout == kLayoutIndexed) {
            // Every entry an index can reach: those past the file's table are black.
            png_color colours[256];
            const int entries = 1 << depth;
            for (int i = 0; i < entries; ++i) {
                colours[i].red = png_byte(d.palette[i].red >> 8);
                colours[i].green = png_byte(d.palette[i].green >> 8);
                colours[i].blue = png_byte(d.palette[i].blue >> 8);
            }
            png_set_PLTE(png, info, colours, entries);
        }
        if (d.hResolution > 0 && d.vResolution > 0) {
            png_set_pHYs(png, info, png_uint_32(std::lround(d.hResolution / 0.0254)),
                         png_uint_32(std::lround(d.vResolution / 0.0254)), PNG_RESOLUTION_METER);
        }
        png_write_info(png, info);
        return true;
    }

    bool Row(const uint8_t* row) {
        if (setjmp(png_jmpbuf(png))) return false;
        png_write_row(png, row);
        return true;
    }

    bool End() {
        if (setjmp(png_jmpbuf(png))) return false;
        png_write_end(png, info);
        return true;
    }
};

ImageFileReceptor::ImageFileReceptor(ImageFormat format, const OutputFile& out, bool keepAlpha)
    : format_(format), out_(out), keepAlpha_(keepAlpha) {}

ImageFileReceptor::~ImageFileReceptor() {
    png_.reset();
    if (file_) std::fclose(file_);
}

bool ImageFileReceptor::Fail(const std::string& reason) {
    if (error_.empty()) error_ = reason;
    return false;
}

ZefResult ImageFileReceptor::SelectFormat(int32_t layoutCount, PixelLayout* layouts,
                                          int32_t sizeCount, ImageSize*, uint32_t,
                                          int32_t rowOrderCount, int32_t* rowOrders) {
    if (layoutCount < 1 || sizeCount < 1 || rowOrderCount < 1) return kErrInvalid;
    const bool rgba = keepAlpha_ || !Offered(layouts, layoutCount, kLayoutRGB);
    PixelLayout preferred[3];
    int n = 0;
    if (format_ == ImageFormat::kPng) preferred[n++] = kLayoutIndexed;
    if (format_ != ImageFormat::kPpm && rgba) preferred[n++] = kLayoutRGBA;
    preferred[n++] = kLayoutRGB;
    for (int i = 0; i < n; ++i) {
        if (!Offered(layouts, layoutCount, preferred[i])) continue;
        layouts[0] = preferred[i];
        rowOrder_ = rowOrders[0];
        return rowOrder_ == kRowOrderTopDown || rowOrder_ == kRowOrderBottomUp ? kOk : kErrInvalid;
    }
    Fail(format_ == ImageFormat::kPpm ? "PPM holds only RGB, which the source does not offer"
                                      : "the source offers no layout this format can hold");
    return kErrInvalid;
}

bool ImageFileReceptor::WriteHeader(const ImageDescription& d) {
    if (format_ == ImageFormat::kPng) {
        png_ = std::make_unique<Png>();
        if (!png_->Create() || !png_->Begin(file_, d))
            return Fail(std::string("the PNG could not be written: ") + png_->message);
        return true;
    }
    char header[160];
    const int n =
        format_ == ImageFormat::kPpm
            ? std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", d.width, d.height)
            : std::snprintf(header, sizeof header,
                            "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                            d.width, d.height, layout_ == kLayoutRGBA ? 4 : 3,
                            layout_ == kLayoutRGBA ? "RGB_ALPHA" : "RGB");
    headerBytes_ = n;
    if (std::fwrite(header, 1, size_t(n), file_) != size_t(n))
        return Fail(std::string("writing failed: ") + std::strerror(errno));
    return true;
}

ZefResult ImageFileReceptor::BeginImage(const ImageDescription* d) {
    if (!d || file_) return kErrInvalid;
    layout_ = d->layout;
    width_ = d->width;
    height_ = d->height;
    if (width_ < 1 || height_ < 1) {
        Fail("an image without pixels cannot be written");
        return kErrInvalid;
    }
    const size_t w = size_t(width_);
    rowBytes_ = layout_ == kLayoutIndexed ? (w * size_t(d->componentBits) + 7) / 8
                                          : w * (layout_ == kLayoutRGBA ? 4 : 3);

    const int fd = dup(out_.fd);
    file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!file_) {
        if (fd >= 0) close(fd);
        Fail(std::string("cannot write it: ") + std::strerror(errno));
        return kErrInvalid;
    }
    if (format_ == ImageFormat::kPng && rowOrder_ == kRowOrderBottomUp) {
        // PNG is stored top row first: a bottom-up source is held until its end.
        try {
            held_.resize(rowBytes_ * size_t(height_));
        } catch (const std::bad_alloc&) {
            Fail("there is not enough memory to hold the image");
            return kErrNoMemory;
        }
    } else if (rowOrder_ == kRowOrderBottomUp && !out_.seekable) {
        waiting_ = std::make_unique<SpillStore>();
    }
    return WriteHeader(*d) ? kOk : kErrInvalid;
}

bool ImageFileReceptor::WriteRowAt(int32_t index, const uint8_t* row) {
    if (png_) {
        if (!held_.empty()) {
            std::memcpy(held_.data() + size_t(index) * rowBytes_, row, rowBytes_);
            return true;
        }
        return png_->Row(row) ||
               Fail(std::string("the PNG could not be written: ") + png_->message);
    }
    // PAM and PPM rows have one length: a bottom-up row goes to its place.
    if (waiting_) {
        return waiting_->Write(uint64_t(index) * rowBytes_, row, rowBytes_) ||
               Fail(waiting_->error());
    }
    if (rowOrder_ == kRowOrderBottomUp &&
        ::fseeko(file_, off_t(headerBytes_) + off_t(index) * off_t(rowBytes_), SEEK_SET) != 0)
        return Fail(std::string("writing failed: ") + std::strerror(errno));
    if (std::fwrite(row, 1, rowBytes_, file_) != rowBytes_)
        return Fail(std::string("writing failed: ") + std::strerror(errno));
    return true;
}

ZefResult ImageFileReceptor::PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) {
    if (!file_ || ended_ || rowsWritten_ >= height_ || !bytes) return kErrInvalid;
    const int32_t expected =
        rowOrder_ == kRowOrderBottomUp ? height_ - 1 - rowsWritten_ : rowsWritten_;
    if (rowIndex != expected || byteCount < 0 || size_t(byteCount) < rowBytes_) return kErrInvalid;
    if (!WriteRowAt(rowIndex, bytes)) return kErrInvalid;
    ++rowsWritten_;
    return kOk;
}

bool ImageFileReceptor::FinishFile() {
    if (png_) {
        for (int32_t y = 0; !held_.empty() && y < height_; ++y)
            if (!png_->Row(held_.data() + size_t(y) * rowBytes_))
                return Fail(std::string("the PNG could not be written: ") + png_->message);
        if (!png_->End())
            return Fail(std::string("the PNG could not be written: ") + png_->message);
        png_.reset();
    }
    if (waiting_) {
        std::vector<uint8_t> row(rowBytes_);
        for (int32_t y = 0; y < height_; ++y) {
            if (!waiting_->Read(uint64_t(y) * rowBytes_, row.data(), rowBytes_))
                return Fail(waiting_->error());
            if (std::fwrite(row.data(), 1, rowBytes_, file_) != rowBytes_)
                return Fail(std::string("writing failed: ") + std::strerror(errno));
        }
        waiting_.reset();
    }
    // A file is complete only once on disk; a pipe once its bytes are out.
    const bool flushed =
        std::fflush(file_) == 0 && (!out_.seekable || ::fsync(::fileno(file_)) == 0);
    const int savedErrno = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed)
        return Fail(std::string("writing failed: ") + std::strerror(flushed ? errno : savedErrno));
    return true;
}

ZefResult ImageFileReceptor::EndImage() {
    if (!file_ || ended_ || rowsWritten_ != height_) return kErrInvalid;
    ended_ = true;
    return FinishFile() ? kOk : kErrInvalid;
}

namespace {

bool WriteImageOutput(ImageFormat format, ConvertInput& input, const OutputFile& out,
                      std::string* error) {
    const BmpProbe& probe = input.probe();
    // A 32-bit file whose alpha bytes are all 0 was written without alpha in mind.
    const bool keepAlpha = !input.isBmp() || !AlphaAllZero(input.source(), probe);
    auto receptor = zefrt::MakeRef<ImageFileReceptor>(format, out, keepAlpha);
    const uint32_t result = input.source()->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
    if (result == kOk && receptor->complete()) return true;
    if (input.isBmp() && !RefusalReason(probe).empty()) {
        *error = RefusalReason(probe);
    } else if (!receptor->error().empty()) {
        *error = receptor->error();
    } else if (input.isBmp()) {
        *error = FailureReason(probe, result);
    } else if (!input.Problem().empty()) {
        *error = input.Problem();
    } else {
        *error = "the conversion failed: " + DescribeResult(result);
    }
    return false;
}

}  // namespace

bool WritePngOutput(ModuleSession&, ConvertInput& input, const ConvertRequest&,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPng, input, out, error);
}

bool WritePamOutput(ModuleSession&, ConvertInput& input, const ConvertRequest&,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPam, input, out, error);
}

bool WritePpmOutput(ModuleSession&, ConvertInput& input, const ConvertRequest&,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPpm, input, out, error);
}

}  // namespace bmpx
