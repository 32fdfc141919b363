#include "bmpx/palette/palette_source.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bmpx/io/png_writer.h"
#include "bmpx/io/row_count.h"
#include "bmpx/io/spill_store.h"
#include "bmpx/palette/nearest_colour.h"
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

// The palette is made from a spread sample of the image's pixels: every
// pixel of a small image, every fourth or sparser pixel of a larger one, at
// most about this many. On photographs a sample four times as large came
// within a few hundredths of a decibel of this one's PSNR.
constexpr uint64_t kSampleTarget = uint64_t{1} << 18;
constexpr uint64_t kWholeSample = kSampleTarget / 4;
constexpr uint32_t kLeastStep = 4;  // of a sampled image
// libimagequant's speed (1 slowest to 10) on the sample; the refinement
// below makes up most of what its faster settings give away.
constexpr int kQuantiserSpeed = 6;
// Rounds of moving each palette colour to the mean of the sample's pixels
// nearest to it (k-means): each takes the palette closer to the image.
constexpr int kRefinements = 5;
// Rows mapped at a time: about this many bytes of RGB.
constexpr size_t kBandBytes = size_t{2} << 20;
// Pixels that make a thread's share worth its start.
constexpr uint64_t kPixelsPerThread = uint64_t{1} << 18;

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

// libimagequant, loaded the first time an image needs more than 256 colours
// made into a palette (and with it its OpenMP runtime), so that no other
// conversion starts with them: its functions bmpx calls, kept for the run.
struct Quantiser {
    decltype(&liq_attr_create) attr_create;
    decltype(&liq_attr_destroy) attr_destroy;
    decltype(&liq_set_max_colors) set_max_colors;
    decltype(&liq_set_speed) set_speed;
    decltype(&liq_histogram_create) histogram_create;
    decltype(&liq_histogram_destroy) histogram_destroy;
    decltype(&liq_histogram_add_colors) histogram_add_colors;
    decltype(&liq_histogram_quantize) histogram_quantize;
    decltype(&liq_get_palette) get_palette;
    decltype(&liq_result_destroy) result_destroy;
};
constexpr const char* kQuantiserLibrary = "libimagequant.so.0";

// The table, or null with `error` saying why the palette cannot be made.
const Quantiser* LoadQuantiser(std::string* error) {
    static std::once_flag once;
    static Quantiser table{};
    static std::string failure;
    std::call_once(once, [] {
        void* handle = dlopen(kQuantiserLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            failure = std::string("the palette could not be made: ") + kQuantiserLibrary +
                      " cannot be loaded (" + (why ? why : "unknown reason") + ")";
            return;
        }
        struct Entry {
            const char* name;
            void** slot;
        };
        const Entry entries[] = {
            {"liq_attr_create", reinterpret_cast<void**>(&table.attr_create)},
            {"liq_attr_destroy", reinterpret_cast<void**>(&table.attr_destroy)},
            {"liq_set_max_colors", reinterpret_cast<void**>(&table.set_max_colors)},
            {"liq_set_speed", reinterpret_cast<void**>(&table.set_speed)},
            {"liq_histogram_create", reinterpret_cast<void**>(&table.histogram_create)},
            {"liq_histogram_destroy", reinterpret_cast<void**>(&table.histogram_destroy)},
            {"liq_histogram_add_colors", reinterpret_cast<void**>(&table.histogram_add_colors)},
            {"liq_histogram_quantize", reinterpret_cast<void**>(&table.histogram_quantize)},
            {"liq_get_palette", reinterpret_cast<void**>(&table.get_palette)},
            {"liq_result_destroy", reinterpret_cast<void**>(&table.result_destroy)},
        };
        for (const Entry& entry : entries) {
            if (!(*entry.slot = dlsym(handle, entry.name))) {
                failure = std::string("the palette could not be made: ") + kQuantiserLibrary +
                          " lacks " + entry.name;
                table = Quantiser{};
                dlclose(handle);
                return;
            }
        }  // the library stays open for the run
    });
    if (!table.attr_create) {
        *error = failure;
        return nullptr;
    }
    return &table;
}

// libimagequant's objects, each freed by its owner.
struct LiqFree {
    const Quantiser* liq;
    void operator()(liq_attr* p) const { liq->attr_destroy(p); }
    void operator()(liq_result* p) const { liq->result_destroy(p); }
    void operator()(liq_histogram* p) const { liq->histogram_destroy(p); }
};
template <typename T>
using LiqPtr = std::unique_ptr<T, LiqFree>;

// The quantiser's other failures (a value out of range, an unsupported call)
// can only come from how bmpx calls it, and its number tells a user nothing.
std::string QuantiserFailure(liq_error e) {
    return e == LIQ_OUT_OF_MEMORY ? "there is not enough memory to make the palette"
                                  : "the palette could not be made";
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
// it begins so that the line never goes back: the one that maps and gives
// the rows. The palette comes from the sample, between them.
constexpr int64_t kPassesAfter = 1;

// The sample's step for an image of `pixels`: 1 takes every pixel.
uint32_t SampleStep(uint64_t pixels) {
    if (pixels <= kWholeSample) return 1;
    return uint32_t(
        std::max<uint64_t>(kLeastStep, (pixels + kSampleTarget - 1) / kSampleTarget));
}

// The first pixel of row `y` in the sample; then every step-th. The start
// moves from row to row, so that no column is always or never taken.
uint32_t SampleStart(int32_t y, uint32_t step) {
    return step == 1 ? 0 : (uint32_t(y) * 2654435761u >> 7) % step;
}

// Moves each entry to the mean of the sample's pixels nearest to it, round
// after round; an entry that no pixel is nearest to stays.
void Refine(const std::vector<liq_color>& sample, Palette* palette) {
    for (int round = 0; round < kRefinements; ++round) {
        NearestColour nearest(palette->rgb, palette->count);
        uint64_t sums[256][3] = {};
        uint32_t counts[256] = {};
        for (const liq_color& c : sample) {
            const uint8_t i = nearest.Find(c.r, c.g, c.b);
            sums[i][0] += c.r;
            sums[i][1] += c.g;
            sums[i][2] += c.b;
            ++counts[i];
        }
        for (int32_t i = 0; i < palette->count; ++i)
            if (counts[i])
                for (int k = 0; k < 3; ++k)
                    palette->rgb[i][k] = uint8_t((sums[i][k] + counts[i] / 2) / counts[i]);
    }
}

}  // namespace

struct PaletteSource::State {
    uint64_t budget = 0;
    int32_t width = 0, height = 0;
    int32_t hResolution = 0, vResolution = 0;
    int threads = 0;
    int32_t rowsPut = 0;
    // The image, width * 3 bytes a row: in memory when it fits in the
    // budget, else in a temporary file from the first row.
    std::unique_ptr<SpillStore> rows;
    ColourSet colours;
    uint32_t sampleStep = 1;
    std::vector<liq_color> sample;  // the pixels the palette is made from
    Palette palette;
    std::string problem;

    size_t RgbRowBytes() const { return size_t(width) * 3; }
    bool Quantise();
};

namespace {

// The first pass: takes the inner source's rows as RGB (RGBA when that is
// all it offers, its alpha dropped) in the order it gives them, keeps them
// and takes the sample from them.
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
        s_->sampleStep = SampleStep(pixels);
        s_->rows = std::make_unique<SpillStore>(pixels <= s_->budget / 3 ? s_->budget : 0);
        rgb_.resize(s_->RgbRowBytes());
        CountPass(kPassesAfter * d->height);
        try {
            s_->sample.reserve(size_t(pixels / s_->sampleStep + uint64_t(d->height)));
        } catch (const std::bad_alloc&) {
            s_->problem = "there is not enough memory to make the palette";
            return kErrNoMemory;
        }
        return kOk;
    }

    ZefResult PutRow(int32_t y, const uint8_t* bytes, int32_t) override {
        if (!bytes || y < 0 || y >= s_->height) return kErrInvalid;
        const int32_t w = s_->width;
        const uint8_t* rgb = bytes;
        if (step_ != 3) {
            for (int32_t x = 0; x < w; ++x) std::memcpy(&rgb_[size_t(3 * x)], bytes + 4 * x, 3);
            rgb = rgb_.data();
        }
        s_->colours.Add(rgb, size_t(w));
        for (uint32_t x = SampleStart(y, s_->sampleStep); x < uint32_t(w); x += s_->sampleStep)
            s_->sample.push_back({rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], 255});
        if (!s_->rows->Write(uint64_t(y) * s_->RgbRowBytes(), rgb, s_->RgbRowBytes())) {
            s_->problem = s_->rows->error();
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

// The palette from the sample: libimagequant's, then refined on the sample.
bool PaletteSource::State::Quantise() {
    const Quantiser* liq = LoadQuantiser(&problem);
    if (!liq) return false;
    OneQuantiserThread();
    LiqPtr<liq_attr> attr(liq->attr_create(), {liq});
    if (!attr) return problem = QuantiserFailure(LIQ_OUT_OF_MEMORY), false;
    liq->set_max_colors(attr.get(), 256);
    liq->set_speed(attr.get(), kQuantiserSpeed);
    LiqPtr<liq_histogram> histogram(liq->histogram_create(attr.get()), {liq});
    if (!histogram) return problem = QuantiserFailure(LIQ_OUT_OF_MEMORY), false;
    // Fed in pieces: the library counts the entries of one call in an int.
    constexpr size_t kPiece = size_t{1} << 16;
    std::vector<liq_histogram_entry> entries;
    for (size_t at = 0; at < sample.size(); at += kPiece) {
        const size_t n = std::min(kPiece, sample.size() - at);
        entries.assign(n, liq_histogram_entry{});
        for (size_t i = 0; i < n; ++i) entries[i] = {sample[at + i], 1};
        if (liq_error e =
                liq->histogram_add_colors(histogram.get(), attr.get(), entries.data(), int(n), 0))
            return problem = QuantiserFailure(e), false;
    }
    liq_result* made = nullptr;
    if (liq_error e = liq->histogram_quantize(histogram.get(), attr.get(), &made))
        return problem = QuantiserFailure(e), false;
    LiqPtr<liq_result> result(made, {liq});
    const liq_palette* p = liq->get_palette(result.get());
    palette.count = int32_t(p->count);
    for (unsigned i = 0; i < p->count; ++i) {
        palette.rgb[i][0] = p->entries[i].r;
        palette.rgb[i][1] = p->entries[i].g;
        palette.rgb[i][2] = p->entries[i].b;
    }
    Refine(sample, &palette);
    return true;
}

PaletteSource::PaletteSource(IZefReader* inner, uint64_t budget, int threads,
                             std::shared_ptr<zefrt::Monitor> monitor)
    : PixelSourceBase(std::move(monitor)), inner_(inner), state_(std::make_unique<State>()) {
    state_->budget = budget;
    state_->threads = threads;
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
    } else if (!s.Quantise()) {
        *error = s.problem;
        return false;
    }
    std::vector<liq_color>().swap(s.sample);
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

    // The rows go a band at a time: read in one piece, mapped in slices on
    // threads of their own (each pixel to its nearest entry alone, so the
    // bytes are the same at every thread count), then given one by one.
    const size_t rgbRow = s.RgbRowBytes(), indexRow = size_t(d.rowBytes);
    const int32_t bandRows = int32_t(std::clamp<size_t>(kBandBytes / rgbRow, 1, size_t(s.height)));
    const uint64_t pixels = uint64_t(s.width) * uint64_t(s.height);
    const int threads = int(std::clamp<uint64_t>(
        pixels / kPixelsPerThread, 1, uint64_t(s.threads > 0 ? s.threads : UsableCores())));
    std::vector<uint8_t> rgb, indices;
    std::vector<NearestColour> nearest;
    try {
        rgb.resize(rgbRow * size_t(bandRows));
        indices.resize(indexRow * size_t(bandRows), 0);
        if (s.colours.overflow())
            nearest.assign(size_t(threads), NearestColour(s.palette.rgb, s.palette.count));
    } catch (const std::bad_alloc&) {
        s.problem = "there is not enough memory to give the rows";
        return kErrNoMemory;
    }
    auto mapSlice = [&](int t, int used, int32_t rows) {
        const int32_t first = int32_t(int64_t(rows) * t / used),
                      last = int32_t(int64_t(rows) * (t + 1) / used);
        for (int32_t y = first; y < last; ++y) {
            const uint8_t* in = rgb.data() + size_t(y) * rgbRow;
            uint8_t* out = indices.data() + size_t(y) * indexRow;
            if (nearest.empty()) {
                s.colours.Map(in, size_t(s.width), out);
                continue;
            }
            NearestColour& n = nearest[size_t(t)];
            for (int32_t x = 0; x < s.width; ++x, in += 3) out[x] = n.Find(in[0], in[1], in[2]);
        }
    };
    for (int32_t band = 0; band < s.height; band += bandRows) {
        const int32_t rows = std::min(bandRows, s.height - band);
        // The band's rows from the top of the image, whichever order they go in.
        const int32_t top = bottomUp ? s.height - band - rows : band;
        if (!s.rows->Read(uint64_t(top) * rgbRow, rgb.data(), rgbRow * size_t(rows))) {
            s.problem = s.rows->error();
            return kErrInvalid;
        }
        const int used = std::min(threads, int(rows));
        std::vector<std::thread> helpers;
        for (int t = 1; t < used; ++t) helpers.emplace_back(mapSlice, t, used, rows);
        mapSlice(0, used, rows);
        for (std::thread& helper : helpers) helper.join();
        for (int32_t i = 0; i < rows; ++i, CountRow()) {
            const int32_t y = bottomUp ? rows - 1 - i : i;
            if (ZefResult r =
                    receptor->PutRow(top + y, indices.data() + size_t(y) * indexRow, d.rowBytes))
                return r;
        }
    }
    return receptor->EndImage();
}

}  // namespace bmpx
