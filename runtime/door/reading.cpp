#include "runtime/door/reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "runtime/bmp_adapter.h"
#include "runtime/door/shared_module.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/receptor_base.h"
#include "runtime/row_copy.h"
#include "translator/format/little_endian.h"

namespace zefrt::door {
namespace {

// Stops a first import at the first pixel that is not fully transparent.
class AlphaScan final : public ReceptorPixelsBase {
  public:
    using ReceptorPixelsBase::ReceptorPixelsBase;
    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t, ImageSize*, uint32_t,
                           int32_t, int32_t*) override {
        for (int32_t i = 0; i < layoutCount; ++i)
            if (layouts[i] == kLayoutRGBA) {
                layouts[0] = kLayoutRGBA;
                return kOk;
            }
        return kErrInvalid;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        width_ = d->width;
        return kOk;
    }
    ZefResult PutRow(int32_t, const uint8_t* bytes, int32_t byteCount) override {
        if (byteCount < 4 * width_) return kErrInvalid;
        uint8_t any = 0;
        for (int32_t x = 0; x < width_; ++x) any |= bytes[4 * x + 3];
        return any ? kAlphaSeen : kOk;
    }
    ZefResult EndImage() override { return kOk; }

  private:
    int32_t width_ = 0;
};

// A sink's failure stops the module's read with this code.
constexpr ZefResult kSinkStopped = 0x8004D001;

// Closes a file descriptor on every path.
struct FileCloser {
    int fd = -1;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

Failure CannotRead(const std::string& what) {
    return InputOutput("cannot be read: " + what);
}

// Fills `buffer` from `fd` at `offset` until `count` bytes or the file's end.
bool ReadFully(int fd, uint8_t* buffer, size_t count, uint64_t offset, size_t* got) {
    *got = 0;
    while (*got < count) {
        const ssize_t n = ::pread(fd, buffer + *got, count - *got, off_t(offset + *got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        *got += size_t(n);
    }
    return true;
}

Failure StartFailure(ZefResult r) {
    if (r == kErrNoMemory) return NoMemory("there is not enough memory to start the read");
    return {r, BMPT_ERROR_IO, "the module could not start the read"};
}

enum class Conversion { kCopy, kRgbToRgba, kRgbaToRgb, kUnpack };

// Takes the module's rows in the layout nearest to the one asked for and
// passes them on in that one.
class DoorReceptor final : public ReceptorPixelsBase {
  public:
    DoorReceptor(const BmpHeader& header, int32_t want, bool strict, bool opaque, RowSink& sink,
                 std::shared_ptr<Monitor> monitor)
        : ReceptorPixelsBase(std::move(monitor)),
          header_(header),
          want_(want == BMPT_LAYOUT_STORED ? StoredLayout(header, strict) : bmpt_layout(want)),
          alpha_(ReadsAlpha(header, strict)),
          opaque_(opaque),
          sink_(sink) {}

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount, ImageSize*,
                           uint32_t, int32_t rowOrderCount, int32_t*) override {
        if (layoutCount <= 0 || sizeCount <= 0 || rowOrderCount <= 0) return kErrInvalid;
        auto offered = [&](PixelLayout l) {
            return std::find(layouts, layouts + layoutCount, l) != layouts + layoutCount;
        };
        PixelLayout take;
        // RGBA from the module only where its fourth byte is the file's alpha.
        const bool alpha = alpha_ && !opaque_ && offered(kLayoutRGBA);
        if (want_ == BMPT_LAYOUT_INDEXED) {
            if (!offered(kLayoutIndexed)) {
                failure_ = Usage("a " + std::to_string(header_.bits) +
                                 "-bit file has no colour table, so it cannot be read as indices");
                return kErrInvalid;
            }
            take = kLayoutIndexed;
        } else if (want_ == BMPT_LAYOUT_RGBA && alpha) {
            take = kLayoutRGBA;
        } else if (offered(kLayoutRGB)) {
            take = kLayoutRGB;
        } else if (offered(kLayoutRGBA)) {
            take = kLayoutRGBA;
        } else {
            return kErrInvalid;
        }
        layouts[0] = take;
        return kOk;
    }

    ZefResult BeginImage(const ImageDescription* d) override {
        if (!d || d->width < 0 || d->height < 0) return kErrInvalid;
        image_ = bmpt_image{};
        image_.width = d->width;
        image_.height = d->height;
        image_.layout = want_;
        image_.stride = LayoutRowBytes(d->width, want_);
        image_.x_dpi = d->hResolution;
        image_.y_dpi = d->vResolution;
        image_.palette_count = std::clamp(d->paletteSize, 0, 256);
        for (int i = 0; i < 256; ++i)
            image_.palette[i] = {uint8_t(d->palette[i].red >> 8), uint8_t(d->palette[i].green >> 8),
                                 uint8_t(d->palette[i].blue >> 8), 255};
        componentBits_ = d->componentBits;
        if (d->layout == kLayoutIndexed) {
            conversion_ = componentBits_ == 8 ? Conversion::kCopy : Conversion::kUnpack;
            sourceBytes_ = (uint64_t(d->width) * uint64_t(componentBits_) + 7) / 8;
        } else {
            const int from = d->layout == kLayoutRGBA ? 4 : 3;
            const int to = want_ == BMPT_LAYOUT_RGBA ? 4 : 3;
            conversion_ = from == to  ? Conversion::kCopy
                          : from == 3 ? Conversion::kRgbToRgba
                                      : Conversion::kRgbaToRgb;
            sourceBytes_ = uint64_t(d->width) * uint64_t(from);
        }
        if (Failure f = sink_.Begin(image_)) return Stop(std::move(f));
        streaming_ = StreamsRows(uint64_t(image_.stride) * uint64_t(image_.height));
        if (conversion_ != Conversion::kCopy) {
            try {
                scratch_.resize(size_t(image_.stride));
            } catch (const std::bad_alloc&) {
                return Stop(NoMemory());
            }
        }
        begun_ = true;
        return kOk;
    }

    ZefResult PutRow(int32_t y, const uint8_t* bytes, int32_t byteCount) override {
        if (!begun_ || y < 0 || y >= image_.height || !bytes || byteCount < 0 ||
            uint64_t(byteCount) < sourceBytes_)
            return kErrInvalid;
        uint8_t* target = sink_.RowMemory(y);
        if (!target && conversion_ == Conversion::kCopy) {
            if (Failure f = sink_.Row(y, bytes)) return Stop(std::move(f));
            return kOk;
        }
        // A streamed image's converted rows are made in the scratch row and
        // then streamed, since the conversions write with ordinary stores;
        // the scratch row itself is read at once and never streamed.
        const bool viaScratch = target && streaming_ && conversion_ != Conversion::kCopy;
        uint8_t* out = target && !viaScratch ? target : scratch_.data();
        Convert(bytes, out, target && streaming_);
        if (viaScratch) {
            CopyRow(target, out, size_t(image_.stride), true);
        } else if (!target) {
            if (Failure f = sink_.Row(y, out)) return Stop(std::move(f));
        }
        return kOk;
    }

    ZefResult EndImage() override {
        ended_ = true;
        return kOk;
    }

    const Failure& failure() const { return failure_; }
    bool begun() const { return begun_; }
    bool ended() const { return ended_; }
    const bmpt_image& image() const { return image_; }

  private:
    ZefResult Stop(Failure f) {
        failure_ = std::move(f);
        return kSinkStopped;
    }

    void Convert(const uint8_t* in, uint8_t* out, bool streaming) const {
        const size_t width = size_t(image_.width);
        switch (conversion_) {
            case Conversion::kCopy:
                CopyRow(out, in, size_t(image_.stride), streaming);
                break;
            case Conversion::kRgbToRgba:
                for (size_t x = 0; x < width; ++x) {
                    out[4 * x] = in[3 * x];
                    out[4 * x + 1] = in[3 * x + 1];
                    out[4 * x + 2] = in[3 * x + 2];
                    out[4 * x + 3] = 255;
                }
                break;
            case Conversion::kRgbaToRgb:
                for (size_t x = 0; x < width; ++x) {
                    out[3 * x] = in[4 * x];
                    out[3 * x + 1] = in[4 * x + 1];
                    out[3 * x + 2] = in[4 * x + 2];
                }
                break;
            case Conversion::kUnpack: {
                // Packed indices, the leftmost pixel in the high bits.
                const unsigned bits = unsigned(componentBits_), perByte = 8 / bits;
                const unsigned mask = (1u << bits) - 1;
                for (size_t x = 0; x < width; ++x) {
                    const unsigned shift = 8 - bits * unsigned(x % perByte + 1);
                    out[x] = uint8_t((in[x / perByte] >> shift) & mask);
                }
                break;
            }
        }
    }

    const BmpHeader& header_;
    bmpt_layout want_;
    bool alpha_;
    bool opaque_;
    RowSink& sink_;
    bmpt_image image_{};
    Conversion conversion_ = Conversion::kCopy;
    int32_t componentBits_ = 8;
    bool streaming_ = false;  // the image's rows are copied past the caches
    uint64_t sourceBytes_ = 0;
    std::vector<uint8_t> scratch_;
    bool begun_ = false;
    bool ended_ = false;
    Failure failure_;
};

// Many writers leave the fourth byte of 32-bit pixels 0 where they mean no
// alpha: where a file states no alpha mask and every alpha byte is 0, the
// image is read opaque.
bool MayMeanOpaque(const BmpHeader& header, bool strict) {
    return ReadsAlpha(header, strict) && !header.AlphaStated();
}

// Sets the alpha of an RGBA image in memory to 255 when every alpha is 0.
void OpaqueWhenAlphaAllZero(const bmpt_image& image, RowSink& sink) {
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = sink.RowMemory(y);
        for (int32_t x = 0; x < image.width; ++x)
            if (row[4 * x + 3] != 0) return;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = sink.RowMemory(y);
        for (int32_t x = 0; x < image.width; ++x) row[4 * x + 3] = 255;
    }
}

// The import itself, with the module's lock held.
Failure Import(const Input& input, std::vector<uint8_t> whole, const BmpHeader& h, int32_t layout,
               const ReadOptions& options, bool mayMeanOpaque, RowSink& sink, bmpt_image* image) {
    Failure failure;
    const Module* module = SharedModule(&failure);
    if (!module) return failure;
    // A host of its own, so that its storages and counts go with the call.
    Host host;
    ObserveHost(host);
    StorageSpec storage = !whole.empty() ? host.AddMemory(std::move(whole))
                          : !input.path.empty()
                              ? host.AddFile(input.path)
                              : host.AddBorrowedMemory(input.bytes.data(), input.bytes.size());
    bool rgbOnly = false;
    if (!options.strict) {
        BmpAdaptation adaptation;
        if (ZefResult r = AdaptBmp(host, storage, &adaptation); r != kOk)
            return r == kErrNoMemory ? NoMemory() : Failure{r, BMPT_ERROR_IO, "cannot be read"};
        storage = adaptation.storage;
        rgbOnly = adaptation.adapted && adaptation.RgbOnly();
    }
    Instance instance;
    Ref<IZefReader> reader;
    ZefResult r = Instance::Create(*module, host, instance);
    if (r == kOk) r = instance.Get(reader);
    if (r == kOk) r = reader->SetStorage(&storage);
    if (r != kOk) return StartFailure(r);
    Ref<IZefReader> source = rgbOnly ? RgbRowsOnly(reader, host.sharedMonitor()) : reader;

    // An RGBA image streamed row by row cannot be made opaque afterwards: a
    // first import looks at its alpha instead.
    bool opaque = false;
    if (mayMeanOpaque && !sink.HoldsImage()) {
        const ZefResult scanned = ScanAlpha(source.get(), host.sharedMonitor());
        if (scanned != kOk && scanned != kAlphaSeen) return DecodeFailure(h, scanned);
        opaque = scanned == kOk;
        if (ZefResult again = reader->SetStorage(&storage)) return StartFailure(again);
    }

    auto receptor =
        MakeRef<DoorReceptor>(h, layout, options.strict, opaque, sink, host.sharedMonitor());
    r = source->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
    if (receptor->failure()) return receptor->failure();
    if (r != kOk) return DecodeFailure(h, r, receptor->begun());
    if (!receptor->ended()) return {kErrInvalid, BMPT_ERROR_IO, "the module ended the read early"};
    *image = receptor->image();
    return {};
}

}  // namespace

ZefResult ScanAlpha(IZefReader* source, std::shared_ptr<Monitor> monitor) {
    auto scan = MakeRef<AlphaScan>(std::move(monitor));
    return source->ReadImage(scan.get(), &kIdIZefReceptorPixels);
}

void ClaimStoredRows(uint8_t* file, const bmpt_info& info, int32_t rows) {
    uint8_t* header = file + kFileHeaderBytes;
    if (info.header_kind == BMPT_HEADER_CORE) {
        Store16(header + 6, uint32_t(rows));  // after the size and a 16-bit width
    } else {
        Store32(header + kHeightField, uint32_t(info.top_down ? -rows : rows));
    }
}

Failure OptionsOf(const bmpt_options* options, ReadOptions* out) {
    *out = ReadOptions{};
    if (!options) return {};
    // Fields past the caller's size keep their defaults.
    const uint32_t size = options->size;
    auto has = [size](size_t offset, size_t bytes) { return size >= offset + bytes; };
    if (!has(offsetof(bmpt_options, strict), sizeof options->strict))
        return Usage(
            "the options' size field does not hold its own size (set it with "
            "bmpt_options_init)");
    out->strict = options->strict != 0;
    if (has(offsetof(bmpt_options, max_pixels), sizeof options->max_pixels))
        out->maxPixels = options->max_pixels;
    if (has(offsetof(bmpt_options, in_memory), sizeof options->in_memory))
        out->inMemory = options->in_memory != 0;
    if (has(offsetof(bmpt_options, header), sizeof options->header)) {
        if (options->header != 0 && options->header != 40)
            return Usage("the header option " + std::to_string(options->header) +
                         " is neither 0 (a version-5 header for alpha) nor 40");
        out->header40 = options->header == 40;
    }
    return {};
}

bool ReadsAlpha(const BmpHeader& header, bool strict) {
    return strict ? header.AlphaFromFile() : AdaptedAlpha(header);
}

bool ReadsAdapted(const BmpHeader& header, bool strict) {
    return !strict && (!ReaderReadsHeaderSize(header.headerSize) || header.tableCut ||
                       MaskReadingOf(header) == MaskReading::kTranscoded);
}

bmpt_layout StoredLayout(const BmpHeader& header, bool strict) {
    if (header.bits <= 8) return BMPT_LAYOUT_INDEXED;
    return ReadsAlpha(header, strict) ? BMPT_LAYOUT_RGBA : BMPT_LAYOUT_RGB;
}

uint64_t LayoutRowBytes(int64_t width, int32_t layout) {
    const uint64_t w = uint64_t(std::max<int64_t>(width, 0));
    switch (layout) {
        case BMPT_LAYOUT_RGB:
            return 3 * w;
        case BMPT_LAYOUT_RGBA:
            return 4 * w;
        case BMPT_LAYOUT_INDEXED:
            return w;
        default:
            return 0;
    }
}

void FillInfo(const BmpHeader& h, bool strict, bmpt_info* info) {
    *info = bmpt_info{};
    info->width = h.width;
    info->height = h.height;
    info->bits = h.bits;
    info->compression = h.compression;
    info->header_kind = int32_t(HeaderKindOf(h.headerSize));
    info->header_size = h.headerSize;
    info->top_down = h.rowOrder == kRowOrderTopDown;
    info->palette_size = h.bits <= 8 ? h.paletteSize : 0;
    info->layout = StoredLayout(h, strict);
    info->has_alpha = info->layout == BMPT_LAYOUT_RGBA;
    info->adapted = ReadsAdapted(h, strict);
    info->x_dpi = h.hResolution;
    info->y_dpi = h.vResolution;
    info->data_offset = h.dataStart;
}

Failure InputOf(const bmpt_input* input, Input* out) {
    if (!input) return Usage("no input was given");
    if (input->path) {
        out->path = input->path;
        if (out->path.empty()) return Usage("the input's path is empty");
        return {};
    }
    if (!input->bytes && input->count > 0) return Usage("the input's bytes are a null pointer");
    out->bytes = {static_cast<const uint8_t*>(input->bytes), input->count};
    return {};
}

Failure ParseInput(const Input& input, const ReadOptions& options, ParsedInput* parsed) {
    std::vector<uint8_t> head;
    std::span<const uint8_t> bytes = input.bytes;
    if (!input.path.empty()) {
        // Not blocking: a FIFO without a writer is refused below, not waited on.
        FileCloser file{::open(input.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
        struct stat st {};
        if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return CannotRead(std::strerror(errno));
        if (!S_ISREG(st.st_mode)) return InputOutput("is not a regular file");
        parsed->fileSize = uint64_t(st.st_size);
        const size_t want = options.inMemory ? size_t(parsed->fileSize) : kBmpHeadBytes;
        try {
            head.resize(std::min<uint64_t>(want, parsed->fileSize));
        } catch (const std::bad_alloc&) {
            return NoMemory("there is not enough memory to hold the file");
        }
        size_t got = 0;
        if (!ReadFully(file.fd, head.data(), head.size(), 0, &got))
            return CannotRead(std::strerror(errno));
        head.resize(got);
        if (options.inMemory) parsed->fileSize = got;
        bytes = head;
    } else {
        parsed->fileSize = bytes.size();
    }
    const BmpReading reading = options.strict ? BmpReading::kModule : BmpReading::kAdapted;
    parsed->refusal =
        ParseBmp(bytes.data(), bytes.size(), parsed->fileSize, &parsed->header, nullptr, reading);
    if (options.inMemory) parsed->whole = std::move(head);
    // A huge image is named as such, before the bytes it lacks.
    const bool sized =
        parsed->refusal == BmpRefusal::kNone || parsed->refusal == BmpRefusal::kEndsInPixelData;
    if (sized) {
        if (Failure f = PixelLimit(parsed->header, options.maxPixels)) return f;
    }
    if (parsed->refusal != BmpRefusal::kNone) return Refusal(parsed->refusal, parsed->header);
    return {};
}

namespace {

Failure LayoutFailure(int32_t layout) {
    if (layout >= BMPT_LAYOUT_STORED && layout <= BMPT_LAYOUT_INDEXED) return {};
    return Usage("the layout " + std::to_string(layout) + " is none of stored, RGB, RGBA " +
                 "and indexed");
}

}  // namespace

Failure ReadImage(const Input& input, int32_t layout, const ReadOptions& options, RowSink& sink,
                  BmpHeader* header) {
    if (Failure f = LayoutFailure(layout)) return f;
    ParsedInput parsed;
    Failure parseFailure = ParseInput(input, options, &parsed);
    if (header) *header = parsed.header;
    if (parseFailure) return parseFailure;
    return ReadParsed(input, std::move(parsed), layout, options, sink);
}

Failure ReadParsed(const Input& input, ParsedInput parsed, int32_t layout,
                   const ReadOptions& options, RowSink& sink) {
    if (Failure f = LayoutFailure(layout)) return f;
    const BmpHeader& h = parsed.header;
    const bmpt_layout resolved =
        layout == BMPT_LAYOUT_STORED ? StoredLayout(h, options.strict) : bmpt_layout(layout);

    const bool mayMeanOpaque = resolved == BMPT_LAYOUT_RGBA && MayMeanOpaque(h, options.strict);
    bmpt_image image{};
    {
        // Every object of the module, the instance included, goes before the lock.
        std::lock_guard hold(ModuleLock());
        if (Failure f = Import(input, std::move(parsed.whole), h, layout, options, mayMeanOpaque,
                               sink, &image))
            return f;
    }
    if (mayMeanOpaque && sink.HoldsImage()) OpaqueWhenAlphaAllZero(image, sink);
    return sink.End();
}

}  // namespace zefrt::door
