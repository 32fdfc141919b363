#include "bmpx/palette/palette_source.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmpx/palette/nearest_colour.h"
#include "bmpx/io/row_count.h"
#include "bmpx/io/spill_store.h"
#include "bmpx/text.h"
#include "runtime/receptor_base.h"
#include "runtime/ref.h"

namespace bmpx {

uint64_t PaletteMemoryBudget() {
    if (const char* text = std::getenv("BMPX_MEMORY_BUDGET")) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (end != text && *end == '\0') return value;
    }
    return SpillStore::kDefaultBudget;
}

namespace {

// What one pixel costs in memory on the one-pass path: RGBA for the
// quantiser, an index, and the quantiser's own maps of the image (it keeps
// its float copy of large images to a fixed limit of its own).
constexpr uint64_t kBytesPerHeldPixel = 8;
// Rows handed to the histogram at a time on the two-pass path.
constexpr size_t kStripBytes = size_t{4} << 20;
// libimagequant's speed (1 slowest to 10): on photographs 6 is within about
// a decibel of its slowest settings in a fifth less time than 5.
constexpr int kQuantiserSpeed = 6;

struct Palette {
    int32_t count = 0;
    uint8_t rgb[256][3] = {};
};

// The distinct colours of an image while there are at most 256, each with
// its index in the palette once the palette is made from them.
class ColourSet {
  public:
    // False once a 257th colour came.
    bool Add(const uint8_t* rgb, size_t pixels) {
        for (size_t i = 0; i < pixels && !overflow_; ++i, rgb += 3) {
            const uint32_t key = Key(rgb);
            if (key == last_) continue;
            last_ = key;
            uint32_t& slot = slots_[Find(key)];
            if (slot != 0) continue;
            if (count_ == 256) {
                overflow_ = true;
                break;
            }
            slot = key;
            ++count_;
        }
        return !overflow_;
    }
    bool overflow() const { return overflow_; }

    // The colours in ascending order as the palette, and each slot's index.
    Palette MakePalette() {
        std::vector<uint32_t> keys;
        for (uint32_t k : slots_)
            if (k) keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        Palette palette;
        palette.count = int32_t(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            palette.rgb[i][0] = uint8_t(keys[i] >> 16);
            palette.rgb[i][1] = uint8_t(keys[i] >> 8);
            palette.rgb[i][2] = uint8_t(keys[i]);
            index_[Find(keys[i])] = uint8_t(i);
        }
        return palette;
    }
    // The index of a colour of the set, after MakePalette.
    void Map(const uint8_t* rgb, size_t pixels, uint8_t* out) const {
        for (size_t i = 0; i < pixels; ++i, rgb += 3) out[i] = index_[Find(Key(rgb))];
    }

  private:
    static constexpr size_t kSlots = 1024;  // a quarter full at most
    // The colour, with bit 24 set so that no key is 0, the empty slot.
    static uint32_t Key(const uint8_t* rgb) {
        return 1u << 24 | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    size_t Find(uint32_t key) const {
        size_t i = (key * 2654435761u) >> 22;
        while (slots_[i] != 0 && slots_[i] != key) i = (i + 1) % kSlots;
        return i;
    }

    uint32_t slots_[kSlots] = {};
    uint8_t index_[kSlots] = {};
    uint32_t last_ = 0;
    int32_t count_ = 0;
    bool overflow_ = false;
};

// Floyd-Steinberg error diffusion to a palette, one row at a time in
// whichever order the rows come, left to right and back in turn. Errors
// are kept in sixteenths.
class RowDiffuser {
  public:
    RowDiffuser(const Palette& palette, int32_t width)
        : nearest_(palette.rgb, palette.count),
          palette_(palette),
          width_(width),
          current_(size_t(width + 2) * 3),
          next_(size_t(width + 2) * 3) {}

    void Map(const uint8_t* rgb, uint8_t* out) {
        std::fill(next_.begin(), next_.end(), 0);
        const bool backwards = (rows_++ & 1) != 0;
        const int32_t step = backwards ? -1 : 1;
        for (int32_t i = 0; i < width_; ++i) {
            const int32_t x = backwards ? width_ - 1 - i : i;
            const size_t at = size_t(x + 1) * 3;
            int c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = std::clamp(int(rgb[3 * x + k]) + ((current_[at + k] + 8) >> 4), 0, 255);
            const uint8_t index = nearest_.Find(c[0], c[1], c[2]);
            out[x] = index;
            const size_t ahead = size_t(int32_t(at) + 3 * step),
                         behind = size_t(int32_t(at) - 3 * step);
            for (int k = 0; k < 3; ++k) {
                const int e = c[k] - palette_.rgb[index][k];
                current_[ahead + k] += 7 * e;
                next_[behind + k] += 3 * e;
                next_[at + k] += 5 * e;
                next_[ahead + k] += e;
            }
        }
        std::swap(current_, next_);
    }

  private:
    NearestColour nearest_;
    const Palette& palette_;
    int32_t width_;
    std::vector<int32_t> current_, next_;
    uint32_t rows_ = 0;
};

// libimagequant's objects, each freed by its owner.
struct LiqFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};
template <typename T>
using LiqPtr = std::unique_ptr<T, LiqFree>;

std::string QuantiserFailure(liq_error e) {
    return e == LIQ_OUT_OF_MEMORY ? "there is not enough memory to make the palette"
                                  : "the palette could not be made (libimagequant error " +
                                        std::to_string(int(e)) + ")";
}

Palette PaletteOf(liq_result* result) {
    const liq_palette* p = liq_get_palette(result);
    Palette palette;
    palette.count = int32_t(p->count);
    for (unsigned i = 0; i < p->count; ++i) {
        palette.rgb[i][0] = p->entries[i].r;
        palette.rgb[i][1] = p->entries[i].g;
        palette.rgb[i][2] = p->entries[i].b;
    }
    return palette;
}

// libimagequant runs OpenMP threads of its own (through libgomp in Debian's
// build); bmpx keeps it to one, since a batch runs one bmpx per core and on
// a busy machine the waiting threads cost more than they give. The call goes
// to the runtime the library loaded, whatever bmpx was compiled with.
void OneQuantiserThread() {
    if (void* gomp = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        if (void* set = dlsym(gomp, "omp_set_num_threads")) reinterpret_cast<void (*)(int)>(set)(1);
        dlclose(gomp);
    }
}

// Passes over the image after the one that collects it, said to come when
// it begins so that the line never goes back: two to make the palette (or
// map the few colours) and one to give the rows.
constexpr int64_t kPassesAfter = 3;

// A pass over the image's rows that the quantiser reports in percent, told
// as rows; the rest at the end, whatever it reported.
class QuantiserPass {
  public:
    explicit QuantiserPass(int32_t rows) : rows_(rows) {}
    ~QuantiserPass() { To(100.0f); }
    QuantiserPass(const QuantiserPass&) = delete;
    QuantiserPass& operator=(const QuantiserPass&) = delete;

    static int Heard(float percent, void* pass) {
        static_cast<QuantiserPass*>(pass)->To(percent);
        return 1;  // go on
    }

  private:
    void To(float percent) {
        const int32_t done = int32_t(std::clamp(percent, 0.0f, 100.0f) / 100.0f * float(rows_));
        for (; counted_ < done; ++counted_) CountRow();
    }
    int32_t rows_;
    int32_t counted_ = 0;
};

LiqPtr<liq_attr> MakeAttributes() {
    OneQuantiserThread();
    LiqPtr<liq_attr> attr(liq_attr_create());
    if (attr) {
        liq_set_max_colors(attr.get(), 256);
        liq_set_speed(attr.get(), kQuantiserSpeed);
    }
    return attr;
}

}  // namespace

struct PaletteSource::State {
    uint64_t budget = 0;
    int32_t width = 0, height = 0;
    int32_t hResolution = 0, vResolution = 0;
    bool inMemory = true;
    int32_t rowsPut = 0;
    std::vector<uint8_t> rgba;     // in memory: the image, width * 4 bytes a row
    std::vector<uint8_t> indices;  // in memory: the mapped image
    SpillStore spill{0};           // beyond the budget: the image, width * 3 bytes a row
    ColourSet colours;
    Palette palette;
    std::string problem;

    size_t RgbRowBytes() const { return size_t(width) * 3; }

    bool ReadRgbRow(int32_t y, uint8_t* out) const {
        if (!inMemory) return spill.Read(uint64_t(y) * RgbRowBytes(), out, RgbRowBytes());
        const uint8_t* p = rgba.data() + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, p + 4 * x, 3);
        return true;
    }
    bool Quantise();
    bool QuantiseInStrips();
};

namespace {

// The first pass: takes the inner source's rows as RGB (RGBA when that is
// all it offers, its alpha dropped) in the order it gives them, and keeps them.
class Collector final : public zefrt::ReceptorPixelsBase {
  public:
    explicit Collector(PaletteSource::State* state) : s_(state) {}

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t, ImageSize*, uint32_t,
                           int32_t rowOrderCount, int32_t*) override {
        if (layoutCount < 1 || rowOrderCount < 1) return kErrInvalid;
        bool rgb = false, rgba = false;
        for (int32_t i = 0; i < layoutCount; ++i) {
            rgb = rgb || layouts[i] == kLayoutRGB;
            rgba = rgba || layouts[i] == kLayoutRGBA;
        }
        if (!rgb && !rgba) return kErrInvalid;
        layouts[0] = rgb ? kLayoutRGB : kLayoutRGBA;
        return kOk;
    }

    ZefResult BeginImage(const ImageDescription* d) override {
        if (!d || d->width < 1 || d->height < 1) return kErrInvalid;
        s_->width = d->width;
        s_->height = d->height;
        s_->hResolution = d->hResolution;
        s_->vResolution = d->vResolution;
        step_ = d->layout == kLayoutRGBA ? 4 : 3;
        const uint64_t pixels = uint64_t(d->width) * uint64_t(d->height);
        s_->inMemory = pixels <= s_->budget / kBytesPerHeldPixel;
        rgb_.resize(s_->RgbRowBytes());
        CountPass(kPassesAfter * d->height);
        if (s_->inMemory) {
            try {
                s_->rgba.resize(size_t(pixels) * 4);
            } catch (const std::bad_alloc&) {
                s_->problem = "there is not enough memory to hold the image";
                return kErrNoMemory;
            }
        }
        return kOk;
    }

    ZefResult PutRow(int32_t y, const uint8_t* bytes, int32_t) override {
        if (!bytes || y < 0 || y >= s_->height) return kErrInvalid;
        const int32_t w = s_->width;
        for (int32_t x = 0; x < w; ++x) std::memcpy(&rgb_[size_t(3 * x)], bytes + step_ * x, 3);
        s_->colours.Add(rgb_.data(), size_t(w));
        if (s_->inMemory) {
            uint8_t* p = s_->rgba.data() + size_t(y) * size_t(w) * 4;
            for (int32_t x = 0; x < w; ++x) {
                std::memcpy(p + 4 * x, &rgb_[size_t(3 * x)], 3);
                p[4 * x + 3] = 255;
            }
        } else if (!s_->spill.Write(uint64_t(y) * s_->RgbRowBytes(), rgb_.data(), rgb_.size())) {
            s_->problem = s_->spill.error();
            return kErrInvalid;
        }
        ++s_->rowsPut;
        return kOk;
    }

    ZefResult EndImage() override { return s_->rowsPut == s_->height ? kOk : kErrInvalid; }

  private:
    PaletteSource::State* s_;
    int step_ = 3;
    std::vector<uint8_t> rgb_;
};

}  // namespace

// The whole image at once: the palette, then the indices with error diffusion.
bool PaletteSource::State::Quantise() {
    LiqPtr<liq_attr> attr = MakeAttributes();
    if (!attr) return problem = QuantiserFailure(LIQ_OUT_OF_MEMORY), false;
    LiqPtr<liq_image> image(liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
    if (!image) return problem = QuantiserFailure(LIQ_OUT_OF_MEMORY), false;
    liq_result* made = nullptr;
    {
        QuantiserPass pass(height);
        liq_attr_set_progress_callback(attr.get(), &QuantiserPass::Heard, &pass);
        const liq_error e = liq_image_quantize(image.get(), attr.get(), &made);
        liq_attr_set_progress_callback(attr.get(), nullptr, nullptr);
        if (e) return problem = QuantiserFailure(e), false;
    }
    LiqPtr<liq_result> result(made);
    liq_set_dithering_level(result.get(), 1.0f);
    indices.resize(size_t(width) * size_t(height));
    QuantiserPass mapping(height);
    liq_result_set_progress_callback(result.get(), &QuantiserPass::Heard, &mapping);
    if (liq_error e =
            liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()))
        return problem = QuantiserFailure(e), false;
    // The mapping refines the palette: it is read after it.
    palette = PaletteOf(result.get());
    return true;
}

// The palette from a histogram fed a strip of rows at a time; the rows are
// mapped later, one at a time.
bool PaletteSource::State::QuantiseInStrips() {
    LiqPtr<liq_attr> attr = MakeAttributes();
    if (!attr) return problem = QuantiserFailure(LIQ_OUT_OF_MEMORY), false;
    LiqPtr<liq_histogram> histogram(liq_histogram_create(attr.get()));
    if (!histogram) return problem = QuantiserFailure(LIQ_OUT_OF_MEMORY), false;
    const size_t rowBytes = size_t(width) * 4;
    const int32_t stripRows =
        int32_t(std::clamp<size_t>(kStripBytes / rowBytes, 1, size_t(height)));
    std::vector<uint8_t> strip(rowBytes * size_t(stripRows));
    std::vector<uint8_t> rgb(RgbRowBytes());
    // The rows read back for the histogram.
    for (int32_t top = 0; top < height; top += stripRows) {
        const int32_t rows = std::min(stripRows, height - top);
        for (int32_t y = 0; y < rows; ++y, CountRow()) {
            if (!ReadRgbRow(top + y, rgb.data())) return problem = spill.error(), false;
            uint8_t* p = strip.data() + size_t(y) * rowBytes;
            for (int32_t x = 0; x < width; ++x) {
                std::memcpy(p + 4 * x, &rgb[size_t(3 * x)], 3);
                p[4 * x + 3] = 255;
            }
        }
        LiqPtr<liq_image> image(liq_image_create_rgba(attr.get(), strip.data(), width, rows, 0));
        if (!image) return problem = QuantiserFailure(LIQ_OUT_OF_MEMORY), false;
        if (liq_error e = liq_histogram_add_image(histogram.get(), attr.get(), image.get()))
            return problem = QuantiserFailure(e), false;
    }
    liq_result* made = nullptr;
    {
        QuantiserPass pass(height);
        liq_attr_set_progress_callback(attr.get(), &QuantiserPass::Heard, &pass);
        const liq_error e = liq_histogram_quantize(histogram.get(), attr.get(), &made);
        liq_attr_set_progress_callback(attr.get(), nullptr, nullptr);
        if (e) return problem = QuantiserFailure(e), false;
    }
    LiqPtr<liq_result> result(made);
    palette = PaletteOf(result.get());
    return true;
}

PaletteSource::PaletteSource(IZefReader* inner, uint64_t budget,
                             std::shared_ptr<zefrt::Monitor> monitor)
    : PixelSourceBase(std::move(monitor)), inner_(inner), state_(std::make_unique<State>()) {
    state_->budget = budget;
}

PaletteSource::~PaletteSource() = default;

bool PaletteSource::Prepare(std::string* error) {
    State& s = *state_;
    auto collector = zefrt::MakeRef<Collector>(&s);
    if (ZefResult r = inner_->ReadImage(collector.get(), &kIdIZefReceptorPixels)) {
        if (!s.problem.empty()) return *error = s.problem, false;
        sourceFailure_ = r;
        *error = "the image could not be read: " + DescribeResult(r);
        return false;
    }
    if (!s.colours.overflow()) {
        s.palette = s.colours.MakePalette();
        if (s.inMemory) {
            // The rows are mapped now; the image's copy is no longer needed.
            s.indices.resize(size_t(s.width) * size_t(s.height));
            std::vector<uint8_t> rgb(s.RgbRowBytes());
            CountFewer(s.height);  // no palette to make
            for (int32_t y = 0; y < s.height; ++y, CountRow()) {
                s.ReadRgbRow(y, rgb.data());
                s.colours.Map(rgb.data(), size_t(s.width),
                              s.indices.data() + size_t(y) * size_t(s.width));
            }
        } else {
            CountFewer(2 * int64_t(s.height));  // mapped as they are given
        }
    } else if (!(s.inMemory ? s.Quantise() : s.QuantiseInStrips())) {
        *error = s.problem;
        return false;
    }
    std::vector<uint8_t>().swap(s.rgba);
    return true;
}

ZefResult PaletteSource::ReadImage(IZefReceptorPixels* receptor, const ZefId*) {
    State& s = *state_;
    if (!receptor || s.rowsPut != s.height || s.height == 0) return kErrInvalid;
    PixelLayout layout = kLayoutIndexed;
    ImageSize size{s.height, s.width};
    // Bottom row first is the file's order: the writer need not seek.
    int32_t orders[2] = {kRowOrderBottomUp, kRowOrderTopDown};
    if (ZefResult r = receptor->SelectFormat(1, &layout, 1, &size, 0, 2, orders)) return r;
    if (layout != kLayoutIndexed) return kErrInvalid;
    const bool bottomUp = orders[0] == kRowOrderBottomUp;

    ImageDescription d{};
    d.width = s.width;
    d.height = s.height;
    d.hResolution = s.hResolution;
    d.vResolution = s.vResolution;
    d.layout = kLayoutIndexed;
    d.components = 1;
    d.componentBits = 8;
    d.rowBytes = int32_t(RowBytesFor(s.width, 1, 8));
    d.paletteCount = d.paletteSize = s.palette.count;
    for (int32_t i = 0; i < s.palette.count; ++i)
        d.palette[i] = {0, uint16_t(s.palette.rgb[i][0] * 257), uint16_t(s.palette.rgb[i][1] * 257),
                        uint16_t(s.palette.rgb[i][2] * 257)};
    if (ZefResult r = receptor->BeginImage(&d)) return r;

    std::vector<uint8_t> row(size_t(d.rowBytes), 0);
    std::vector<uint8_t> rgb;
    std::unique_ptr<RowDiffuser> diffuser;
    if (!s.inMemory) {
        rgb.resize(s.RgbRowBytes());
        if (s.colours.overflow()) diffuser = std::make_unique<RowDiffuser>(s.palette, s.width);
    }
    // The rows given (mapped here on the larger path): the image's last pass.
    for (int32_t i = 0; i < s.height; ++i, CountRow()) {
        const int32_t y = bottomUp ? s.height - 1 - i : i;
        if (s.inMemory) {
            std::memcpy(row.data(), s.indices.data() + size_t(y) * size_t(s.width),
                        size_t(s.width));
        } else {
            if (!s.ReadRgbRow(y, rgb.data())) {
                s.problem = s.spill.error();
                return kErrInvalid;
            }
            if (diffuser) {
                diffuser->Map(rgb.data(), row.data());
            } else {
                s.colours.Map(rgb.data(), size_t(s.width), row.data());
            }
        }
        if (ZefResult r = receptor->PutRow(y, row.data(), d.rowBytes)) return r;
    }
    return receptor->EndImage();
}

}  // namespace bmpx
