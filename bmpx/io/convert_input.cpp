#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bmpx/io/bmp_input.h"
#include "bmpx/io/convert.h"
#include "bmpx/progress.h"
#include "bmpx/text.h"
#include "runtime/bmp_adapter.h"
#include "runtime/receptor_base.h"

namespace bmpx {
namespace {

// A BMP file that is not a regular file (a pipe) is read whole into memory,
// but no further than its headers say the pixel data can reach: uncompressed
// rows exactly, run-length data at most twice the indices plus a code a row.
uint64_t MostBytesNeeded(const BmpProbe& probe) {
    const uint64_t rows = probe.Rows();
    const uint64_t stored = probe.StoredRowBytes();
    const uint64_t pixelBytes = probe.Rle() ? 2 * stored * rows + 4 * rows + 2 : stored * rows;
    return probe.dataStart + pixelBytes;
}

// `read(size)` hears of the bytes held after each block.
template <typename Read>
bool ReadUpTo(std::FILE* file, std::vector<uint8_t>* bytes, uint64_t limit, Read read) {
    uint8_t block[64 * 1024];
    while (bytes->size() < limit) {
        const size_t want = size_t(std::min<uint64_t>(sizeof block, limit - bytes->size()));
        const size_t got = std::fread(block, 1, want, file);
        bytes->insert(bytes->end(), block, block + got);
        read(bytes->size());
        if (got < want) return !std::ferror(file);
    }
    return true;
}

bool ReadUpTo(std::FILE* file, std::vector<uint8_t>* bytes, uint64_t limit) {
    return ReadUpTo(file, bytes, limit, [](size_t) {});
}

// Takes the whole image from a producer, as indices where it offers them and
// as RGB otherwise, into HeldRows.
class HoldingReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    explicit HoldingReceptor(HeldRows* image) : image_(image) {}
    std::string problem;

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t, ImageSize*, uint32_t,
                           int32_t rowOrderCount, int32_t* rowOrders) override {
        if (layoutCount <= 0 || rowOrderCount <= 0) return kErrInvalid;
        bool indexed = false, rgb = false;
        for (int32_t i = 0; i < layoutCount; ++i) {
            indexed = indexed || layouts[i] == kLayoutIndexed;
            rgb = rgb || layouts[i] == kLayoutRGB;
        }
        if (!indexed && !rgb) return kErrInvalid;
        layouts[0] = indexed ? kLayoutIndexed : kLayoutRGB;
        order_ = rowOrders[0];
        return kOk;
    }

    ZefResult BeginImage(const ImageDescription* d) override {
        if (!d || d->width < 0 || d->height < 0) return kErrInvalid;
        image_->width = d->width;
        image_->height = d->height;
        image_->hResolution = d->hResolution;
        image_->vResolution = d->vResolution;
        if (d->layout == kLayoutIndexed) {
            if (d->componentBits != 8) return kErrInvalid;
            image_->kind = PixelKind::Indexed;
            image_->paletteCount = std::max(d->paletteCount, d->paletteSize);
            image_->paletteCount = std::min(std::max(image_->paletteCount, 0), 256);
            if (image_->paletteCount == 0) image_->paletteCount = 256;
            for (int i = 0; i < 256; ++i) {
                image_->palette[i][0] = static_cast<uint8_t>(d->palette[i].red >> 8);
                image_->palette[i][1] = static_cast<uint8_t>(d->palette[i].green >> 8);
                image_->palette[i][2] = static_cast<uint8_t>(d->palette[i].blue >> 8);
                image_->palette[i][3] = 255;
            }
        } else {
            image_->kind = PixelKind::Rgb;
        }
        return kOk;
    }

    ZefResult PutRow(int32_t row, const uint8_t* bytes, int32_t) override {
        if (row < 0 || row >= image_->height || !bytes) return kErrInvalid;
        if (image_->Put(row, bytes)) return kOk;
        problem = image_->error;
        return kErrInvalid;
    }
    ZefResult EndImage() override { return kOk; }

  private:
    HeldRows* image_;
    int32_t order_ = 0;
};

}  // namespace

ConvertInput::~ConvertInput() {
    source_.reset();
    readerInstance_.Reset();
    if (fd_ >= 0) close(fd_);
}

bool ConvertInput::Open(ModuleSession& session, const std::string& path, uint64_t maxPixels,
                        std::string* error) {
    name_ = path;
    Progress::Line().StartInput(path);
    std::FILE* file =
        path == "-" ? fdopen(dup(STDIN_FILENO), "rb") : std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    fileBuffer_.resize(size_t{1} << 18);
    std::setvbuf(file, fileBuffer_.data(), _IOFBF, fileBuffer_.size());
    // Two bytes tell the kind, read from the one open file so that a pipe works too.
    uint8_t head[2] = {};
    const size_t got = std::fread(head, 1, 2, file);
    // Nothing to tell the kind by: say why, rather than name the kinds it is not.
    if (got == 0) {
        const int failure = errno;
        const bool unread = std::ferror(file);
        std::fclose(file);
        *error = !unread             ? "it is empty"
                 : failure == EISDIR ? "it is a folder"
                                     : std::string("reading it failed: ") + std::strerror(failure);
        return false;
    }
    std::unique_ptr<RowReader> reader;
    if (got == 2 && head[0] == 'B' && head[1] == 'M') {
        const bool opened = OpenBmp(session, file, path, maxPixels, error);
        std::fclose(file);
        return opened;
    }
    // Fewer than two bytes leave zeros, which name no kind.
    reader = OpenImageReader(file, head, error);
    if (!reader) return false;
    if (std::string refusal =
            PixelLimitRefusal(ShowName(path), reader->width, uint64_t(reader->height), maxPixels);
        !refusal.empty()) {
        *error = refusal;
        return false;
    }
    if (!reader->warning.empty()) Warn(ShowName(path) + ": " + reader->warning + ".");
    auto rows = zefrt::MakeRef<RowSource>(std::move(reader), session.host.sharedMonitor());
    rows_ = rows.get();
    source_ = rows;
    return true;
}

// `file` has given the two signature bytes. A regular file is read by the
// module in place; anything else is held in a memory storage.
bool ConvertInput::OpenBmp(ModuleSession& session, std::FILE* file, const std::string& path,
                           uint64_t maxPixels, std::string* error) {
    bmp_ = true;
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) {
        *error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes = {'B', 'M'};
    if (S_ISREG(st.st_mode)) {
        fd_ = dup(fileno(file));
        bytes.resize(kProbeBytes);
        const ssize_t got = fd_ < 0 ? -1 : pread(fd_, bytes.data(), bytes.size(), 0);
        if (got < 0) {
            *error = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        bytes.resize(size_t(got));
        probe_ = ProbeBmp(bytes, uint64_t(st.st_size), ReadingOf(session));
        // The module finds the file by a path of its own: this one is short
        // whatever the name, and stays valid when the output replaces it.
        storage_ = session.host.AddFile("/proc/self/fd/" + std::to_string(fd_));
    } else {
        if (!ReadUpTo(file, &bytes, kProbeBytes)) {
            *error = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        probe_ = ProbeBmp(bytes, UINT64_MAX, ReadingOf(session));
    }
    // A tiny file may claim a huge image: refused from its header, before any row.
    if (std::string refusal = PixelLimitRefusal(ShowName(path), probe_, maxPixels);
        !refusal.empty()) {
        *error = refusal;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // The rows' worth of pixel data come in on the line before the rows pass.
        const uint64_t limit = MostBytesNeeded(probe_), start = probe_.dataStart;
        const int64_t rows = int64_t(probe_.Rows());
        Progress::Line().StartReading(path, rows);
        const auto read = [&](uint64_t held) {
            if (held > start && limit > start)
                Progress::Line().ReadRows(
                    int64_t((held - start) * uint64_t(rows) / (limit - start)));
        };
        if (!ReadUpTo(file, &bytes, limit, read)) {
            *error = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        probe_ = ProbeBmp(bytes, bytes.size(), ReadingOf(session));
        storage_ = session.host.AddMemory(std::move(bytes));
    }
    // Pixel data that the headers promise past the end of the input: refused
    // from them, before anything is made for the whole image (a 100-byte
    // file may claim gigabytes), in the words the reader's parser gives.
    if (probe_.refusal == BmpRefusal::kEndsInPixelData) {
        *error = RefusalReason(probe_);
        return false;
    }
    bool rgbOnly = false;
    if (!AdaptInput(session, &storage_, &probe_, &rgbOnly, error)) return false;
    if (rgbOnly && !probe_.transcoded && probe_.alphaMask != 0) {
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%08X", probe_.alphaMask);
        Warn(ShowName(path) + ": the alpha mask " + mask + " is not read; the image is opaque.");
    }
    if (!session.NewInstance(readerInstance_)) {
        *error = session.error;
        return false;
    }
    zefrt::Ref<IZefReader> reader;
    if (ZefResult r = readerInstance_.Get(reader)) {
        *error = "the module offers no reader: " + DescribeResult(r);
        return false;
    }
    reader->SetStorage(&storage_);
    // A header whose alpha mask names no alpha the module delivers: RGB rows,
    // so that no receptor takes the fourth byte as alpha.
    source_ = rgbOnly ? zefrt::RgbRowsOnly(reader, session.host.sharedMonitor()) : reader;
    return true;
}

bool ConvertInput::Prepare(ModuleSession& session, bool wantBottomUp, std::string* error) {
    if (!bmp_ || probe_.rowOrder != kRowOrderTopDown || !wantBottomUp) return true;
    // The module reads a top-down file from the top; the receptor wants the
    // bottom row first. The rows wait between the two.
    auto held = std::make_unique<HeldRows>();
    auto holder = zefrt::MakeRef<HoldingReceptor>(held.get());
    // Read on the progress line, as the rows given afterwards are.
    const ZefResult r = WatchRows(source_, name_)->ReadImage(holder.get(), &kIdIZefReceptorPixels);
    if (r != kOk) {
        *error = holder->problem.empty() ? "the module cannot read it: " + DescribeResult(r)
                                         : holder->problem;
        return false;
    }
    auto rows = zefrt::MakeRef<RowSource>(std::move(held), session.host.sharedMonitor());
    rows_ = rows.get();
    source_ = rows;
    return true;
}

IZefReader* ConvertInput::source() {
    if (watchedOf_ != source_.get()) {
        watched_ = WatchRows(source_, name_);
        watchedOf_ = source_.get();
    }
    return watched_.get();
}

bool ConvertInput::ColoursOnly() const {
    if (bmp_) return probe_.bits > 8;
    if (!rows_) return false;
    const PixelKind kind = rows_->reader().kind;
    return kind == PixelKind::Rgb || kind == PixelKind::Rgba || kind == PixelKind::GrayAlpha;
}

bool ConvertInput::HasAlpha() const {
    return (bmp_ && probe_.ReadsAlpha()) || (rows_ && rows_->reader().HasAlpha());
}

bool ConvertInput::TookAlpha() const {
    return rows_ && rows_->chosenLayout() == kLayoutRGBA;
}

std::string ConvertInput::Problem() const {
    return rows_ ? rows_->readError() : heldProblem_;
}

}  // namespace bmpx
