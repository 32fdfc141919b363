#include "bmpx/image_output.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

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

ImageFileReceptor::ImageFileReceptor(ImageFormat format, const OutputFile& out, bool keepAlpha,
                                     int threads)
    : format_(format), out_(out), keepAlpha_(keepAlpha), threads_(threads) {}

// The PNG writer was built on file_, so it goes while the stream is still open. file_ is still set
// here when an image broke off before FinishFile closed it.
ImageFileReceptor::~ImageFileReceptor() {
    png_.reset();
    if (file_) std::fclose(file_);
}

// Keeps the first reason, so a later failure that follows from it cannot hide it. Returns false so
// that a caller can chain it after a failed step with ||.
bool ImageFileReceptor::Fail(const std::string& reason) {
    if (error_.empty()) error_ = reason;
    return false;
}

ZefResult ImageFileReceptor::SelectFormat(int32_t layoutCount, PixelLayout* layouts,
                                          int32_t sizeCount, ImageSize*, uint32_t,
                                          int32_t rowOrderCount, int32_t* rowOrders) {
    if (layoutCount < 1 || sizeCount < 1 || rowOrderCount < 1) return kErrInvalid;
    // Without keepAlpha, RGBA is still acceptable when the source has no RGB to give; the alpha is
    // then written after all. With both on offer, a PNG's list is indices, then RGB.
    const bool rgba = keepAlpha_ || !Offered(layouts, layoutCount, kLayoutRGB);
    PixelLayout preferred[3];
    int n = 0;
    if (format_ == ImageFormat::kPng) preferred[n++] = kLayoutIndexed;
    if (format_ != ImageFormat::kPpm && rgba) preferred[n++] = kLayoutRGBA;
    preferred[n++] = kLayoutRGB;
    for (int i = 0; i < n; ++i) {
        if (!Offered(layouts, layoutCount, preferred[i])) continue;
        // The choice goes back to the source in the first slot. The row order is the source's own
        // first one, kept because PutRow derives from it which row must come next.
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
        PngLayout png;
        png.width = d.width;
        png.height = d.height;
        // Colour types of the PNG standard: 3 is palette, 6 is RGB with alpha, 2 is RGB.
        png.colourType = d.layout == kLayoutIndexed ? 3 : d.layout == kLayoutRGBA ? 6 : 2;
        png.bitDepth = d.layout == kLayoutIndexed ? d.componentBits : 8;
        if (d.layout == kLayoutIndexed) {
            // Every entry an index can reach: those past the file's table are black.
            png.paletteEntries = 1 << png.bitDepth;
            for (int i = 0; i < png.paletteEntries; ++i) {
                png.palette[i][0] = uint8_t(d.palette[i].red >> 8);
                png.palette[i][1] = uint8_t(d.palette[i].green >> 8);
                png.palette[i][2] = uint8_t(d.palette[i].blue >> 8);
            }
        }
        // Dots per inch become dots per metre: 300 / 0.0254 is 11811.02, stored as 11811.
        if (d.hResolution > 0 && d.vResolution > 0) {
            png.xPerMetre = uint32_t(std::lround(d.hResolution / 0.0254));
            png.yPerMetre = uint32_t(std::lround(d.vResolution / 0.0254));
        }
        png_ = std::make_unique<PngWriter>(file_, png, threads_);
        return png_->Start() || Fail("the PNG could not be written: " + png_->error());
    }
    char header[160];
    const int n =
        format_ == ImageFormat::kPpm
            ? std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", d.width, d.height)
            : std::snprintf(header, sizeof header,
                            "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                            d.width, d.height, layout_ == kLayoutRGBA ? 4 : 3,
                            layout_ == kLayoutRGBA ? "RGB_ALPHA" : "RGB");
    // Where the first row starts, for the seek in WriteRowAt. A 4 by 2 PPM has an 11-byte header
    // and 12-byte rows, so bottom-up row 1 goes to offset 23, then row 0 to 11.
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
    // Indices are packed and the row rounded up to whole bytes: 5 pixels of 4 bits take (20 + 7) /
    // 8 = 3 bytes.
    rowBytes_ = layout_ == kLayoutIndexed ? (w * size_t(d->componentBits) + 7) / 8
                                          : w * (layout_ == kLayoutRGBA ? 4 : 3);

    // The stream gets a descriptor of its own, so that closing it leaves out_.fd open for its
    // owner.
    const int fd = dup(out_.fd);
    file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!file_) {
        if (fd >= 0) close(fd);
        Fail(std::string("cannot write it: ") + std::strerror(errno));
        return kErrInvalid;
    }
    // PNG is stored top row first, and a pipe cannot seek: there a bottom-up
    // source waits until its end.
    if (rowOrder_ == kRowOrderBottomUp && (format_ == ImageFormat::kPng || !out_.seekable))
        waiting_ = std::make_unique<SpillStore>();
    return WriteHeader(*d) ? kOk : kErrInvalid;
}

// waiting_ is tested first because a bottom-up PNG has png_ as well, which must not see a row
// before FinishFile can give it the top one. Storing by index puts the rows in top-down order.
bool ImageFileReceptor::WriteRowAt(int32_t index, const uint8_t* row) {
    if (waiting_) {
        return waiting_->Write(uint64_t(index) * rowBytes_, row, rowBytes_) ||
               Fail(waiting_->error());
    }
    if (png_) return png_->PutRow(row) || Fail("the PNG could not be written: " + png_->error());
    // PAM and PPM rows have one length: a bottom-up row goes to its place.
    if (rowOrder_ == kRowOrderBottomUp &&
        ::fseeko(file_, off_t(headerBytes_) + off_t(index) * off_t(rowBytes_), SEEK_SET) != 0)
        return Fail(std::string("writing failed: ") + std::strerror(errno));
    if (std::fwrite(row, 1, rowBytes_, file_) != rowBytes_)
        return Fail(std::string("writing failed: ") + std::strerror(errno));
    return true;
}

ZefResult ImageFileReceptor::PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) {
    if (!file_ || ended_ || rowsWritten_ >= height_ || !bytes) return kErrInvalid;
    // Rows must come without gaps or repeats: for a height of 3, bottom-up means 2, 1, 0.
    const int32_t expected =
        rowOrder_ == kRowOrderBottomUp ? height_ - 1 - rowsWritten_ : rowsWritten_;
    // A source may hand over a longer row, whose tail is ignored; a shorter one would be read past
    // its end.
    if (rowIndex != expected || byteCount < 0 || size_t(byteCount) < rowBytes_) return kErrInvalid;
    if (!WriteRowAt(rowIndex, bytes)) return kErrInvalid;
    ++rowsWritten_;
    return kOk;
}

bool ImageFileReceptor::FinishFile() {
    if (waiting_) {
        std::vector<uint8_t> row(rowBytes_);
        for (int32_t y = 0; y < height_; ++y) {
            if (!waiting_->Read(uint64_t(y) * rowBytes_, row.data(), rowBytes_))
                return Fail(waiting_->error());
            if (png_) {
                if (!png_->PutRow(row.data()))
                    return Fail("the PNG could not be written: " + png_->error());
            } else if (std::fwrite(row.data(), 1, rowBytes_, file_) != rowBytes_) {
                return Fail(std::string("writing failed: ") + std::strerror(errno));
            }
        }
        waiting_.reset();
    }
    if (png_) {
        if (!png_->Finish()) return Fail("the PNG could not be written: " + png_->error());
        png_.reset();
    }
    // The bytes are out; the target decides whether they must reach the disk
    // before it takes its name.
    const bool flushed = std::fflush(file_) == 0;
    const int savedErrno = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed)
        return Fail(std::string("writing failed: ") + std::strerror(flushed ? errno : savedErrno));
    return true;
}

// ended_ is set before the file is finished, so complete() says that all rows came, not that they
// were stored. WriteImageOutput therefore asks for kOk as well.
ZefResult ImageFileReceptor::EndImage() {
    if (!file_ || ended_ || rowsWritten_ != height_) return kErrInvalid;
    ended_ = true;
    return FinishFile() ? kOk : kErrInvalid;
}

namespace {

bool WriteImageOutput(ImageFormat format, ConvertInput& input, const ConvertRequest& request,
                      const OutputFile& out, std::string* error) {
    const BmpProbe& probe = input.probe();
    // A 32-bit file whose alpha bytes are all 0 was written without alpha in mind.
    const bool keepAlpha = !input.isBmp() || !AlphaAllZero(input.source(), probe);
    auto receptor = zefrt::MakeRef<ImageFileReceptor>(format, out, keepAlpha, request.threads);
    const uint32_t result = input.source()->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
    if (result == kOk && receptor->complete()) return true;
    // The order decides which cause is named: a refusal found in the BMP headers, then the
    // receptor's own error, then what the result code means for a BMP or what the decoder
    // reported.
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

bool WritePngOutput(ModuleSession&, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPng, input, request, out, error);
}

bool WritePamOutput(ModuleSession&, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPam, input, request, out, error);
}

// RGBA is not on the PPM list, so a source that offers no RGB fails in SelectFormat.
bool WritePpmOutput(ModuleSession&, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPpm, input, request, out, error);
}

}  // namespace bmpx
