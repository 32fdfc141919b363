#include "bmpx/io/image_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "bmpx/io/bmp_input.h"
#include "bmpx/io/row_count.h"
#include "bmpx/text.h"

namespace bmpx {

namespace {

bool Offered(const PixelLayout* layouts, int32_t count, PixelLayout layout) {
    for (int32_t i = 0; i < count; ++i)
        if (layouts[i] == layout) return true;
    return false;
}

// The luma of an sRGB colour, as netpbm's ppmtopgm weighs it.
uint8_t Luma(const uint8_t* rgb) {
    return uint8_t((299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2] + 500u) / 1000u);
}

bool Grey(ImageFormat format) {
    return format == ImageFormat::kPgm || format == ImageFormat::kPbm;
}

}  // namespace

ImageFileReceptor::ImageFileReceptor(ImageFormat format, const OutputFile& out, bool keepAlpha,
                                     int threads)
    : format_(format), out_(out), keepAlpha_(keepAlpha), threads_(threads) {}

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
    const bool indices = !avoidIndices_;
    if (indices && (format_ == ImageFormat::kPng || Grey(format_))) preferred[n++] = kLayoutIndexed;
    if (format_ != ImageFormat::kPpm && !Grey(format_) && rgba) preferred[n++] = kLayoutRGBA;
    if (indices && format_ == ImageFormat::kPam) preferred[n++] = kLayoutIndexed;
    preferred[n++] = kLayoutRGB;
    if (indices && format_ == ImageFormat::kPpm) preferred[n++] = kLayoutIndexed;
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
        PngLayout png;
        png.width = d.width;
        png.height = d.height;
        png.colourType = d.layout == kLayoutIndexed ? (expand_ ? 0 : 3)
                         : d.layout == kLayoutRGBA  ? 6
                                                    : 2;
        png.bitDepth = png.colourType == 3 ? d.componentBits : 8;
        if (png.colourType == 3) {
            // Every entry an index can reach: those past the file's table are black.
            png.paletteEntries = 1 << png.bitDepth;
            for (int i = 0; i < png.paletteEntries; ++i) {
                png.palette[i][0] = uint8_t(d.palette[i].red >> 8);
                png.palette[i][1] = uint8_t(d.palette[i].green >> 8);
                png.palette[i][2] = uint8_t(d.palette[i].blue >> 8);
            }
        }
        if (d.hResolution > 0 && d.vResolution > 0) {
            png.xPerMetre = uint32_t(std::lround(d.hResolution / 0.0254));
            png.yPerMetre = uint32_t(std::lround(d.vResolution / 0.0254));
        }
        png_ = std::make_unique<PngWriter>(file_, png, threads_);
        return png_->Start() || Fail("the PNG could not be written: " + png_->error());
    }
    char header[160];
    const char* magic = format_ == ImageFormat::kPpm   ? "P6"
                        : format_ == ImageFormat::kPgm ? "P5"
                                                       : "P4";
    const int n =
        format_ == ImageFormat::kPam
            ? std::snprintf(header, sizeof header,
                            "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                            d.width, d.height, channels_,
                            channels_ == 4   ? "RGB_ALPHA"
                            : channels_ == 1 ? "GRAYSCALE"
                                             : "RGB")
        : format_ == ImageFormat::kPbm
            ? std::snprintf(header, sizeof header, "%s\n%d %d\n", magic, d.width, d.height)
            : std::snprintf(header, sizeof header, "%s\n%d %d\n255\n", magic, d.width, d.height);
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
    const bool indexed = layout_ == kLayoutIndexed;
    indexBits_ = indexed ? d->componentBits : 8;
    if (indexed && indexBits_ != 1 && indexBits_ != 2 && indexBits_ != 4 && indexBits_ != 8) {
        Fail("the source gives indices of a size this writer does not take");
        return kErrInvalid;
    }
    inRowBytes_ = indexed ? (w * size_t(indexBits_) + 7) / 8 : w * (layout_ == kLayoutRGBA ? 4 : 3);
    grey_ = indexed;
    for (int i = 0; indexed && i < (1 << indexBits_); ++i) {
        colours_[i][0] = uint8_t(d->palette[i].red >> 8);
        colours_[i][1] = uint8_t(d->palette[i].green >> 8);
        colours_[i][2] = uint8_t(d->palette[i].blue >> 8);
        grey_ = grey_ && colours_[i][0] == colours_[i][1] && colours_[i][1] == colours_[i][2];
    }
    // What the file holds a pixel: indices stay indices only in a PNG whose
    // palette is not all grey (or whose indices are below 8 bits).
    expand_ = indexed && (format_ != ImageFormat::kPng || (grey_ && indexBits_ == 8));
    channels_ = Grey(format_) || (expand_ && grey_ && format_ != ImageFormat::kPpm) ? 1
                : layout_ == kLayoutRGBA                                            ? 4
                                                                                    : 3;
    rowBytes_ = format_ == ImageFormat::kPbm ? (w + 7) / 8
                : indexed && !expand_        ? inRowBytes_
                                             : w * size_t(channels_);
    row_.assign(rowBytes_, 0);

    const int fd = dup(out_.fd);
    file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!file_) {
        if (fd >= 0) close(fd);
        Fail(std::string("cannot write it: ") + std::strerror(errno));
        return kErrInvalid;
    }
    // Rows go out in writes of a buffer's worth, not of a disk block's.
    fileBuffer_.resize(size_t{1} << 18);
    std::setvbuf(file_, fileBuffer_.data(), _IOFBF, fileBuffer_.size());
    // PNG is stored top row first, and a pipe cannot seek: there a bottom-up
    // source waits until its end.
    if (rowOrder_ == kRowOrderBottomUp && (format_ == ImageFormat::kPng || !out_.seekable)) {
        waiting_ = std::make_unique<SpillStore>();
        CountPass(height_);  // written out (and compressed) at the end
    }
    return WriteHeader(*d) ? kOk : kErrInvalid;
}

bool ImageFileReceptor::WriteRowAt(int32_t index, const uint8_t* row) {
    if (waiting_) {
        return waiting_->Write(uint64_t(index) * rowBytes_, row, rowBytes_) ||
               Fail(waiting_->error());
    }
    if (png_) return png_->PutRow(row) || Fail("the PNG could not be written: " + png_->error());
    if (rowOrder_ != kRowOrderBottomUp) {
        if (std::fwrite(row, 1, rowBytes_, file_) != rowBytes_)
            return Fail(std::string("writing failed: ") + std::strerror(errno));
        return true;
    }
    // PAM and PPM rows have one length: a band of bottom-up rows, filled
    // from its end, goes to its place once full or at the top row.
    if (band_.empty()) {
        bandRows_ = std::clamp<size_t>((size_t{1} << 20) / rowBytes_, 1, size_t(height_));
        band_.resize(bandRows_ * rowBytes_);
    }
    ++bandHeld_;
    uint8_t* slot = band_.data() + (bandRows_ - bandHeld_) * rowBytes_;
    std::memcpy(slot, row, rowBytes_);
    if (bandHeld_ < bandRows_ && index > 0) return true;
    const size_t bytes = bandHeld_ * rowBytes_;
    bandHeld_ = 0;
    if (::fseeko(file_, off_t(headerBytes_) + off_t(index) * off_t(rowBytes_), SEEK_SET) != 0 ||
        std::fwrite(slot, 1, bytes, file_) != bytes)
        return Fail(std::string("writing failed: ") + std::strerror(errno));
    return true;
}

ZefResult ImageFileReceptor::PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) {
    if (!file_ || ended_ || rowsWritten_ >= height_ || !bytes) return kErrInvalid;
    const int32_t expected =
        rowOrder_ == kRowOrderBottomUp ? height_ - 1 - rowsWritten_ : rowsWritten_;
    if (rowIndex != expected || byteCount < 0 || size_t(byteCount) < inRowBytes_)
        return kErrInvalid;
    if (!WriteRowAt(rowIndex, OutputRow(bytes))) return kErrInvalid;
    ++rowsWritten_;
    return kOk;
}

const uint8_t* ImageFileReceptor::OutputRow(const uint8_t* in) {
    const bool indexed = layout_ == kLayoutIndexed;
    if (!Grey(format_) && (indexed ? !expand_ : true)) return in;  // the file's form already
    const size_t step = layout_ == kLayoutRGBA ? 4 : 3;
    const unsigned mask = (1u << indexBits_) - 1, perByte = 8u / unsigned(indexBits_);
    uint8_t* out = row_.data();
    if (format_ == ImageFormat::kPbm) std::memset(out, 0, rowBytes_);
    for (size_t x = 0; x < size_t(width_); ++x) {
        const uint8_t* rgb = in + x * step;
        if (indexed) {
            const unsigned shift = 8 - unsigned(indexBits_) * (1 + unsigned(x % perByte));
            rgb = colours_[(in[x / perByte] >> shift) & mask];
        }
        if (channels_ != 1) {
            std::memcpy(out + x * 3, rgb, 3);
            continue;
        }
        const uint8_t grey = indexed && grey_ ? rgb[0] : Luma(rgb);
        if (format_ != ImageFormat::kPbm)
            out[x] = grey;
        else if (grey < 128)
            out[x / 8] |= uint8_t(0x80 >> (x % 8));  // 1 is black
    }
    return out;
}

bool ImageFileReceptor::FinishFile() {
    if (waiting_) {
        std::vector<uint8_t> row(rowBytes_);
        for (int32_t y = 0; y < height_; ++y, CountRow()) {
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
    // A decoded palette with alpha (a GIF's transparent index, a PNG's tRNS)
    // reaches the file as RGBA.
    if (input.decoded() && input.HasAlpha() && keepAlpha && !Grey(format)) receptor->AvoidIndices();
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

bool WritePngOutput(ModuleSession&, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPng, input, request, out, error);
}

bool WritePamOutput(ModuleSession&, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPam, input, request, out, error);
}

bool WritePpmOutput(ModuleSession&, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPpm, input, request, out, error);
}

bool WritePgmOutput(ModuleSession&, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPgm, input, request, out, error);
}

bool WritePbmOutput(ModuleSession&, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error) {
    return WriteImageOutput(ImageFormat::kPbm, input, request, out, error);
}

}  // namespace bmpx
