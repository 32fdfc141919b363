// bmpx view FILE [--width N]: the image in the terminal, two pixels to a
// character cell (the upper half block in the foreground colour over the
// background colour, both in 24-bit colour), scaled down to the terminal's
// width by averaging, alpha over a checkerboard. Rows stream in; only the
// scaled picture is held.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmpx/args.h"
#include "bmpx/io/bmp_input.h"
#include "bmpx/io/convert.h"
#include "bmpx/progress.h"
#include "runtime/door/reading.h"
#include "runtime/door/shared_module.h"
#include "runtime/receptor_base.h"

namespace bmpx {

// This command's entry, with its help, at the end of the file.
extern const Command kViewCommand;

namespace {

const Option kOptions[] = {
    {"--width", "N", "draw N columns (default: the terminal's width); needed when not a terminal"},
    kMaxPixelsOption,
};

// Sums the pixels that fall into each cell of a `columns` wide picture.
class Shrink final : public zefrt::ReceptorPixelsBase {
  public:
    Shrink(int32_t columns, bool alpha) : columns_(columns), wantAlpha_(alpha) {}

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount, ImageSize*,
                           uint32_t, int32_t rowOrderCount, int32_t*) override {
        if (layoutCount < 1 || sizeCount < 1 || rowOrderCount < 1) return kErrInvalid;
        bool rgb = false, rgba = false;
        for (int32_t i = 0; i < layoutCount; ++i) {
            rgb = rgb || layouts[i] == kLayoutRGB;
            rgba = rgba || layouts[i] == kLayoutRGBA;
        }
        alpha_ = rgba && (wantAlpha_ || !rgb);
        if (!alpha_ && !rgb) return kErrInvalid;
        layouts[0] = alpha_ ? kLayoutRGBA : kLayoutRGB;
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        if (!d || d->width < 1 || d->height < 1) return kErrInvalid;
        width_ = d->width;
        height_ = d->height;
        outWidth = std::min(columns_, width_);
        // Square pixels: as many picture rows per column as the image has.
        outHeight = std::max<int32_t>(1, int32_t(int64_t(height_) * outWidth / width_));
        sums_.assign(size_t(outWidth) * size_t(outHeight) * 5, 0);
        return kOk;
    }
    ZefResult PutRow(int32_t row, const uint8_t* bytes, int32_t count) override {
        const int step = alpha_ ? 4 : 3;
        if (row < 0 || row >= height_ || count < width_ * step) return kErrInvalid;
        Add(row, bytes);
        return kOk;
    }
    ZefResult EndImage() override { return kOk; }

    // The same for a BMP file's RGBA rows from the one door.
    class Rows final : public zefrt::door::RowSink {
      public:
        explicit Rows(Shrink& shrink) : shrink_(shrink) {}
        zefrt::door::Failure Begin(const bmpt_image& image) override {
            ImageDescription d{};
            d.width = image.width;
            d.height = image.height;
            shrink_.alpha_ = true;
            if (shrink_.BeginImage(&d) != kOk)
                return zefrt::door::Usage("an image of no rows cannot be shown");
            return {};
        }
        zefrt::door::Failure Row(int32_t y, const uint8_t* pixels) override {
            shrink_.Add(y, pixels);
            return {};
        }

      private:
        Shrink& shrink_;
    };

  private:
    void Add(int32_t row, const uint8_t* bytes) {
        const int step = alpha_ ? 4 : 3;
        uint64_t* line = &sums_[size_t(int64_t(row) * outHeight / height_) * size_t(outWidth) * 5];
        for (int32_t x = 0; x < width_; ++x) {
            uint64_t* cell = line + size_t(int64_t(x) * outWidth / width_) * 5;
            const uint8_t* p = bytes + size_t(x) * step;
            const uint32_t a = alpha_ ? p[3] : 255;
            // Colours weighted by their alpha, so clear pixels add no colour.
            cell[0] += p[0] * a, cell[1] += p[1] * a, cell[2] += p[2] * a, cell[3] += a;
            cell[4] += 1;
        }
    }

  public:
    // The cell's colour over the checkerboard.
    void Colour(int32_t x, int32_t y, int rgb[3]) const {
        const uint64_t* cell = &sums_[(size_t(y) * size_t(outWidth) + size_t(x)) * 5];
        const int board = ((x / 4) + (y / 4)) % 2 ? 153 : 102;
        const uint64_t n = cell[4] ? cell[4] : 1;
        const double alpha = double(cell[3]) / (255.0 * n);
        for (int c = 0; c < 3; ++c) {
            const double colour = cell[3] ? double(cell[c]) / double(cell[3]) : 0;
            rgb[c] = int(colour * alpha + board * (1 - alpha) + 0.5);
        }
    }

    int32_t outWidth = 0, outHeight = 0;

  private:
    int32_t columns_;
    bool wantAlpha_;
    bool alpha_ = false;
    int32_t width_ = 0, height_ = 0;
    std::vector<uint64_t> sums_;  // red, green, blue (alpha-weighted), alpha, count
};

void Draw(const Shrink& picture) {
    std::string out;
    for (int32_t y = 0; y < picture.outHeight; y += 2) {
        for (int32_t x = 0; x < picture.outWidth; ++x) {
            int top[3], bottom[3];
            picture.Colour(x, y, top);
            if (y + 1 < picture.outHeight) {
                picture.Colour(x, y + 1, bottom);
            }
            char cell[64];
            if (y + 1 < picture.outHeight) {
                std::snprintf(cell, sizeof cell, "\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dm\u2580",
                              top[0], top[1], top[2], bottom[0], bottom[1], bottom[2]);
            } else {
                std::snprintf(cell, sizeof cell, "\x1b[0m\x1b[38;2;%d;%d;%dm\u2580", top[0], top[1],
                              top[2]);
            }
            out += cell;
        }
        out += "\x1b[0m\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

int RunView(const Invocation& invocation) {
    ArgParser args(invocation, kViewCommand);
    if (!args.error().empty()) return UsageError(args.error());
    if (args.positional().size() != 1) return UsageError("view needs one image file.");
    uint64_t maxPixels = 0;
    std::string error;
    if (!ParseMaxPixels(args, &maxPixels, &error)) return UsageError(error);
    int32_t columns = 0;
    if (std::optional<std::string> width = args.Value("--width")) {
        char* end = nullptr;
        const long n = std::strtol(width->c_str(), &end, 10);
        if (width->empty() || *end != '\0' || n < 1 || n > 10000)
            return UsageError("--width takes a number of columns from 1 to 10000.");
        columns = int32_t(n);
    } else {
        winsize size{};
        if (!isatty(STDOUT_FILENO))
            return UsageError(
                "view draws in a terminal, and standard output is not one; give --width N to "
                "draw N columns anyway.");
        columns =
            ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    }

    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    const std::string& path = args.positional()[0];
    ConvertInput input;
    if (!input.Open(session, path, maxPixels, &error))
        return Failure(error.rfind(ShowName(path) + ":", 0) == 0
                           ? error
                           : "cannot read " + ShowName(path) + ": " + error + ".");
    // Alpha kept, but for a BMP outside the door whose alpha bytes are all 0
    // (the door sees to its own).
    const bool alpha =
        input.inPlace() || !input.isBmp() || !AlphaAllZero(input.source(), input.probe());
    auto picture = zefrt::MakeRef<Shrink>(columns, alpha);
    if (input.inPlace()) {
        // A BMP file through the one door, which also reads a 32-bit file whose
        // alpha bytes are all 0 as opaque: it was written without alpha in mind.
        if (zefrt::door::Failure f = zefrt::door::LoadSharedModule(session.module.path()))
            return Failure(f.reason);
        zefrt::door::ReadOptions options;
        options.strict = session.strict;
        options.maxPixels = maxPixels;
        zefrt::door::Input file;
        file.path = path;
        Shrink::Rows rows(*picture);
        if (zefrt::door::Failure f = zefrt::door::ReadImage(file, BMPT_LAYOUT_RGBA, options, rows))
            return Failure(ShowName(path) + ": " + f.reason + ".");
    } else {
        const ZefResult r = input.source()->ReadImage(picture.get(), &kIdIZefReceptorPixels);
        if (r != kOk) {
            const std::string problem =
                input.isBmp() ? FailureReason(input.probe(), r) : input.Problem();
            return Failure(ShowName(path) + ": " +
                           (problem.empty() ? "it cannot be read: " + DescribeResult(r) : problem) +
                           ".");
        }
    }
    Progress::Line().Clear();
    Draw(*picture);
    FlushStandardOutput();
    return kExitOk;
}

}  // namespace

extern const Command kViewCommand = {
    "view",
    "FILE",
    "show an image in the terminal",
    kOptions,
    "Any file convert reads. Two pixels to a character cell in 24-bit colour, scaled down to\n"
    "the terminal's width (or --width N), alpha over a checkerboard. Standard output must\n"
    "be a terminal unless --width is given.",
    "bmpx view photo.bmp\nbmpx view icon.bmp --width 32 | less -R",
    &RunView};

}  // namespace bmpx
