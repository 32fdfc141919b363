#include "runtime/door/writing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/alpha_header_stream.h"
#include "runtime/dict.h"
#include "runtime/door/output_target.h"
#include "runtime/door/reading.h"
#include "runtime/door/shared_module.h"
#include "runtime/file_stream.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/memory_stream.h"
#include "runtime/pixel_source_base.h"
#include "translator/format/output_depth.h"

namespace zefrt::door {
namespace {

// Asks the processor for the row at `row` ahead of its use, last line first.
// Bottom first, the rows go through memory backwards, a walk that the
// processor's own prefetch does not follow: a row asked for while the
// module converts the one before comes from memory at about the speed of a
// forward walk.
void AskForRow(const uint8_t* row, size_t bytes) {
    constexpr size_t kLine = 64;
    for (size_t at = bytes; at > 0; at = at > kLine ? at - kLine : 0)
        __builtin_prefetch(row + at - 1);
}

// Hands the rows of an image in memory in whichever order the writer asks:
// its own layout first, then RGB (indices looked up in the palette, alpha
// left out).
class ImageSource final : public PixelSourceBase {
  public:
    // `fileOrder` offers the rows bottom first, as a bottom-up file stores
    // them, so that the writes go forward and the stream gathers them.
    ImageSource(const bmpt_image& image, bool fileOrder, std::shared_ptr<Monitor> monitor)
        : PixelSourceBase(std::move(monitor)), image_(image), fileOrder_(fileOrder) {}

    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId*) override {
        if (!receptor) return kErrInvalid;
        PixelLayout layouts[2];
        int32_t layoutCount = 1;
        if (image_.layout == BMPT_LAYOUT_RGB) {
            layouts[0] = kLayoutRGB;
        } else {
            layouts[0] = image_.layout == BMPT_LAYOUT_RGBA ? kLayoutRGBA : kLayoutIndexed;
            layouts[1] = kLayoutRGB;
            layoutCount = 2;
        }
        ImageSize size{image_.height, image_.width};
        int32_t orders[2] = {kRowOrderTopDown, kRowOrderBottomUp};
        if (fileOrder_) std::swap(orders[0], orders[1]);
        if (ZefResult r = receptor->SelectFormat(layoutCount, layouts, 1, &size, 0, 2, orders))
            return r;
        ImageDescription d{};
        d.width = image_.width;
        d.height = image_.height;
        d.hResolution = image_.x_dpi > 0 ? image_.x_dpi : 72;
        d.vResolution = image_.y_dpi > 0 ? image_.y_dpi : 72;
        d.layout = layouts[0];
        d.components = d.layout == kLayoutRGBA ? 4 : d.layout == kLayoutRGB ? 3 : 1;
        d.componentBits = 8;
        const int64_t rowBytes = RowBytesFor(image_.width, d.components, 8);
        if (rowBytes > INT32_MAX) return kErrInvalid;
        d.rowBytes = int32_t(rowBytes);
        if (image_.layout == BMPT_LAYOUT_INDEXED) {
            d.paletteCount = d.paletteSize = image_.palette_count;
            for (int i = 0; i < 256; ++i)
                d.palette[i] = {0, uint16_t(image_.palette[i].r * 257),
                                uint16_t(image_.palette[i].g * 257),
                                uint16_t(image_.palette[i].b * 257)};
        }
        if (ZefResult r = receptor->BeginImage(&d)) return r;
        // The receptor may read a whole padded row: each goes through a row
        // of that length. Nothing may be thrown into the module that called.
        std::vector<uint8_t> row;
        try {
            row.resize(size_t(rowBytes));
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        const bool bottomUp = orders[0] == kRowOrderBottomUp;
        const bool lookUp = image_.layout == BMPT_LAYOUT_INDEXED && d.layout == kLayoutRGB;
        const bool dropAlpha = image_.layout == BMPT_LAYOUT_RGBA && d.layout == kLayoutRGB;
        const size_t width = size_t(image_.width);
        const size_t inBytes = size_t(LayoutRowBytes(image_.width, image_.layout));
        for (int32_t i = 0; i < image_.height; ++i) {
            const int32_t y = bottomUp ? image_.height - 1 - i : i;
            const uint8_t* in = image_.pixels + image_.stride * uint64_t(y);
            if (i + 1 < image_.height)
                AskForRow(image_.pixels + image_.stride * uint64_t(bottomUp ? y - 1 : y + 1),
                          inBytes);
            if (lookUp) {
                for (size_t x = 0; x < width; ++x) {
                    const bmpt_colour& c = image_.palette[in[x]];
                    row[3 * x] = c.r;
                    row[3 * x + 1] = c.g;
                    row[3 * x + 2] = c.b;
                }
            } else if (dropAlpha) {
                for (size_t x = 0; x < width; ++x) {
                    row[3 * x] = in[4 * x];
                    row[3 * x + 1] = in[4 * x + 1];
                    row[3 * x + 2] = in[4 * x + 2];
                }
            } else if (size_t(d.rowBytes) == width * size_t(d.components)) {
                // A row without padding is read where it lies.
                if (ZefResult r = receptor->PutRow(y, in, d.rowBytes)) return r;
                continue;
            } else {
                std::memcpy(row.data(), in, width * size_t(d.components));
            }
            if (ZefResult r = receptor->PutRow(y, row.data(), d.rowBytes)) return r;
        }
        return receptor->EndImage();
    }

  private:
    const bmpt_image& image_;
    const bool fileOrder_;
};

// One export into `stream` (not yet open), with the module's lock held.
Failure Export(Host& host, const bmpt_image& image, int32_t depth, bool header40,
               Ref<Stream> stream) {
    Failure failure;
    const Module* module = SharedModule(&failure);
    if (!module) return failure;
    Instance instance;
    Ref<IZefWriter> writer;
    ZefResult r = Instance::Create(*module, host, instance);
    if (r == kOk) r = instance.Get(writer);
    if (r != kOk) return EncodeFailure(r);
    const OutputDepth& chosen = DepthOf(depth);
    Ref<Dict> options = host.NewDict();
    options->SetInt32("PixelFormat_BitsPerPixel", chosen.bitsPerPixel);
    options->SetInt32("PixelFormat_Compression", int32_t(chosen.compression));
    if (ZefResult set = writer->SetOptions(options.get())) return EncodeFailure(set);
    // The fixed palette's dither carries on from row to row: its rows keep
    // coming top first, as from every other host.
    const bool dithered = chosen.bitsPerPixel == 8 && image.layout != BMPT_LAYOUT_INDEXED;
    auto source = MakeRef<ImageSource>(image, !dithered, host.sharedMonitor());  // borrowed
    if (ZefResult set = writer->SetSource(source.get())) return EncodeFailure(set);
    if (WritesAlphaHeader(chosen.bitsPerPixel, image.layout == BMPT_LAYOUT_RGBA, header40))
        stream = NewAlphaHeaderStream(std::move(stream), host.sharedMonitor());
    if (ZefResult opened = stream->Open(kStreamWrite, 0)) return EncodeFailure(opened);
    stream->AddRef();  // the reference that WriteToStream gives up
    const ZefResult written = writer->WriteToStream(stream.get());
    const ZefResult flushed = stream->Flush();
    const ZefResult closed = stream->Close();
    if (written != kOk) return EncodeFailure(written);
    if (flushed != kOk || closed != kOk) return EncodeFailure(flushed ? flushed : closed);
    return {};
}

// The file's bytes with every row stored as it is: its size at 8, 16, 24
// and 32 bits, and what an RLE8 file takes unless its rows grow by coding.
// No BMP file holds more than 4 GiB, the most this gives.
uint64_t FileBytesAtMost(const bmpt_image& image, int32_t depth, bool header40) {
    const OutputDepth& chosen = DepthOf(depth);
    const bool alphaHeader =
        WritesAlphaHeader(chosen.bitsPerPixel, image.layout == BMPT_LAYOUT_RGBA, header40);
    const uint64_t head =
        chosen.DataOffset() + (alphaHeader ? kV5HeaderBytes - kInfoHeaderBytes : 0);
    const uint64_t row = uint64_t(StoredRowBytes(chosen, image.width));
    const uint64_t rows = uint64_t(std::max(image.height, 0));
    if (rows && row > (UINT32_MAX - head) / rows) return UINT32_MAX;
    return head + row * rows;
}

// Asks for huge pages behind the `count` bytes at `bytes`, memory not yet
// written: a file of many megabytes written into fresh memory otherwise
// stops at a page fault every 4 KiB, which costs several times the writing.
// Memory too small for a huge page is left as it is.
void PreferHugePages(void* bytes, size_t count) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t start = (uintptr_t(bytes) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (uintptr_t(bytes) + count) & ~(kHuge - 1);
    // Advice only: where the kernel declines, the pages are the usual ones.
    if (bytes && end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)count;
#endif
}

// An empty vector with room for the whole file, so that a memory stream
// never moves what it holds to grow; an RLE8 file that compresses uses less.
std::vector<uint8_t> RoomFor(const bmpt_image& image, int32_t depth, bool header40) {
    std::vector<uint8_t> room;
    try {
        room.reserve(size_t(FileBytesAtMost(image, depth, header40)));
    } catch (const std::bad_alloc&) {
        // A file that compresses may still fit: the stream grows as it must.
    }
    PreferHugePages(room.data(), room.capacity());
    return room;
}

// Writes all of `bytes` to `fd`.
bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= size_t(n);
    }
    return true;
}

}  // namespace

Failure CheckImage(const bmpt_image* image, int32_t depth) {
    if (!image) return Usage("no image was given");
    if (depth < 0 || depth >= kOutputDepthCount)
        return Usage("the depth " + std::to_string(depth) + " is none of " +
                     DepthNameList(", ", " and "));
    if (image->layout < BMPT_LAYOUT_RGB || image->layout > BMPT_LAYOUT_INDEXED)
        return Usage("the image's layout " + std::to_string(image->layout) +
                     " is none of RGB, RGBA and indexed");
    if (image->width < 1 || image->height < 0)
        return Usage("an image of " + std::to_string(image->width) + " x " +
                     std::to_string(image->height) +
                     " pixels cannot be written: a BMP file holds at least one column");
    const uint64_t rowBytes = LayoutRowBytes(image->width, image->layout);
    if (image->height > 0 && !image->pixels) return Usage("the image's pixels are a null pointer");
    if (image->height > 0 && image->stride < rowBytes)
        return Usage("the image's stride of " + std::to_string(image->stride) +
                     " bytes is shorter than its rows of " + std::to_string(rowBytes));
    if (image->layout == BMPT_LAYOUT_INDEXED &&
        (image->palette_count < 1 || image->palette_count > 256))
        return Usage("an indexed image needs from 1 to 256 palette entries, not " +
                     std::to_string(image->palette_count));
    return {};
}

Failure WriteToMemory(const bmpt_image& image, int32_t depth, bool header40,
                      std::vector<uint8_t>* out) {
    std::vector<uint8_t> room = RoomFor(image, depth, header40);
    std::lock_guard hold(ModuleLock());
    Host host;
    ObserveHost(host);
    Ref<MemoryStream> stream = host.NewMemoryStream(std::move(room));
    if (Failure f = Export(host, image, depth, header40, stream)) return f;
    *out = stream->TakeBytes();
    return {};
}

Failure WriteToFile(const std::string& path, const bmpt_image& image, int32_t depth,
                    bool header40) {
    OutputTarget target;
    std::string error;
    if (!target.Open(path, &error)) return InputOutput(error);
    // A replacement is a regular file, written with its rows at their
    // place; a FIFO or device gets the file once it is complete.
    size_t count = 0;
    if (Failure f = WriteToDescriptor(target.file().fd, image, depth, header40, &count)) return f;
    if (!target.Commit(&error)) return InputOutput(error);
    return {};
}

Failure WriteToDescriptor(int fd, const bmpt_image& image, int32_t depth, bool header40,
                          size_t* count) {
    const auto cannot = [] {
        return InputOutput(std::string("cannot be written: ") + std::strerror(errno));
    };
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fstat(fd, &st) != 0) return cannot();
    // Appending, every write lands at the end whatever its offset, so rows
    // cannot go to their place.
    const off_t base = S_ISREG(st.st_mode) && !(flags & O_APPEND) ? ::lseek(fd, 0, SEEK_CUR) : -1;
    std::lock_guard hold(ModuleLock());
    Host host;
    ObserveHost(host);
    if (base >= 0) {
        auto file = MakeRef<FileStream>(fd, uint64_t(base), host.sharedMonitor());
        if (Failure f = Export(host, image, depth, header40, file)) {
            if (f.kind == BMPT_ERROR_IO && !file->lastError().empty())
                f.reason = "cannot be written: " + file->lastError();
            return f;
        }
        *count = size_t(file->writtenEnd());
        if (::lseek(fd, base + off_t(*count), SEEK_SET) < 0) return cannot();
        return {};
    }
    // The writer seeks: anything else gets the file once it is complete.
    Ref<MemoryStream> memory = host.NewMemoryStream(RoomFor(image, depth, header40));
    if (Failure f = Export(host, image, depth, header40, memory)) return f;
    if (!WriteAll(fd, memory->bytes().data(), memory->bytes().size())) return cannot();
    *count = memory->bytes().size();
    return {};
}

}  // namespace zefrt::door
