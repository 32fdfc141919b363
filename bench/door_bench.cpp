// The one call against what it is built on: bmpt_read_into reads 4096 x 4096
// files made in code from memory into a caller's buffer that stays from one
// call to the next, and in the same run the component path (a host, an
// instance and a reader made once, a receptor copying each row into an image
// it keeps, the same bytes read in place) and the independent decoders this
// build found read the same files. The table after the runs gives the door's
// time over the component path's, which should be at most 1.03, the same
// from the two called in turn, the component path called in turn with a
// second copy of itself whose buffers fall elsewhere (what placement alone
// gives), and each peer's time over the door's.
#include <bmptranslator/bmpt.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/compare_images.h"
#include "bench/compare_ours.h"
#include "bench/compare_peer_decode.h"
#include "bench/compare_peers.h"
#include "bench/compare_report.h"

namespace {

using namespace compare;

constexpr int32_t kSide = 4096;
constexpr char kDoor[] = "door";
constexpr char kComponent[] = "component";
// The most the one call may cost over the component path.
constexpr double kMostOverComponent = 1.03;
// What the component path's twin holds while it reads (see main).
constexpr size_t kTwinHeldBytes = 64 * 1024;

struct Case {
    const char* name;
    Encoding encoding;
    Source source;
    PixelLayout layout;
};

constexpr Case kCases[] = {
    {"rgb24", Encoding::kRgb24, Source::kPhoto, kLayoutRGB},
    {"rgb32_to_rgba", Encoding::kRgb32, Source::kPhoto, kLayoutRGBA},
    {"indexed8_to_rgb", Encoding::kIndexed8, Source::kDrawing256, kLayoutRGB},
    {"rle8_to_rgb", Encoding::kRle8, Source::kDrawing256, kLayoutRGB},
    {"indexed4_to_rgb", Encoding::kIndexed4, Source::kDrawing16, kLayoutRGB},
};

// The image that a file made from `source` holds, in the decoded layout.
Image Expected(const Case& c, const Image& source) {
    if (source.channels == 1) return ToRgb(source);
    return c.layout == kLayoutRGBA ? ToOpaqueRgba(source) : source;
}

// A component path of its own: host, instance, reader and the image its
// receptor keeps, so that no other case's image replaces it between runs.
struct Component {
    OurCodec codec;
    StorageSpec file{};
};

// One case: its file, the caller's memory the door reads it into, and the
// component path with a twin of it, both reading the file in place.
struct Subject {
    Bytes file;
    PixelLayout layout = kLayoutRGB;
    Image image;
    Component component, twin;
};

bool ThroughDoor(Subject* s, bmpt_error* error) {
    const bmpt_input input{nullptr, s->file.data(), s->file.size()};
    bmpt_image out{};
    out.layout = s->layout == kLayoutRGBA ? BMPT_LAYOUT_RGBA : BMPT_LAYOUT_RGB;
    out.pixels = s->image.pixels;
    out.stride = s->image.stride;
    const uint64_t capacity = s->image.stride * static_cast<uint64_t>(s->image.height);
    return bmpt_read_into(&input, &out, capacity, nullptr, error) == BMPT_OK;
}

bool ThroughComponent(Component* c, PixelLayout layout, const Image** out) {
    return c->codec.DecodeReused(c->file, layout, out) == kOk;
}

void TimeDoor(benchmark::State& state, Subject* s) {
    for (auto _ : state) {
        bmpt_error error;
        if (!ThroughDoor(s, &error)) state.SkipWithError(error.reason);
        benchmark::DoNotOptimize(s->image.pixels);
        benchmark::ClobberMemory();
    }
    CountPixels(state, int64_t{kSide} * kSide);
}

void TimeComponent(benchmark::State& state, Subject* s) {
    for (auto _ : state) {
        const Image* out = nullptr;
        if (!ThroughComponent(&s->component, s->layout, &out)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out->pixels);
        benchmark::ClobberMemory();
    }
    CountPixels(state, int64_t{kSide} * kSide);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// One decode of a case's file into memory that stays; false when it fails.
using Decode = std::function<bool()>;

// Each repetition's median of the ratios of a pairing, by its name.
std::map<std::string, std::vector<double>>& PairedRatios() {
    static std::map<std::string, std::vector<double>> ratios;
    return ratios;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Two decodes in turn, one call of each an iteration, the first of the two
// alternating, so that the machine's drift and the caches' state fall on
// both alike: the median of the iterations' ratios, first over second.
void TimePaired(benchmark::State& state, std::string name, Decode first, Decode second) {
    std::vector<double> ratios;
    bool firstFirst = true;
    for (auto _ : state) {
        double times[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int which = firstFirst ? k : 1 - k;
            const double start = ThreadCpuSeconds();
            if (!(which == 0 ? first : second)()) state.SkipWithError("decode failed");
            benchmark::ClobberMemory();
            times[which] = ThreadCpuSeconds() - start;
        }
        firstFirst = !firstFirst;
        if (times[1] > 0) ratios.push_back(times[0] / times[1]);
    }
    const double median = Median(ratios);
    state.counters["first/second"] = median;
    PairedRatios()[name].push_back(median);
    CountPixels(state, 2 * int64_t{kSide} * kSide);
}

// The median over repetitions of the pairing `name`, 0 when it did not run.
double PairedRatio(const std::string& name) {
    auto it = PairedRatios().find(name);
    return it == PairedRatios().end() ? 0 : Median(it->second);
}

// `over` / `under` as text, "-" where either did not run.
std::string Ratio(double over, double under) {
    if (over <= 0 || under <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", over / under);
    return text;
}

// Per case: door / component from their own runs and called in turn, the
// component path over its twin called in turn, then each peer over the door.
void PrintTable(const RatioReporter& reporter, const std::vector<std::string>& cases,
                const std::vector<Peer>& peers) {
    std::printf("\ndoor / component and peer / door, CPU time (door / component at most %.2f)\n",
                kMostOverComponent);
    std::printf("%-24s%16s%10s%10s", "", "door/component", "paired", "twin");
    for (const Peer& peer : peers) std::printf("%12s", (std::string(peer.name) + "/door").c_str());
    std::printf("\n");
    for (const std::string& c : cases) {
        const double door = reporter.CpuTime("decode/" + c, kDoor);
        std::printf("%-24s%16s%10s%10s", c.c_str(),
                    Ratio(door, reporter.CpuTime("decode/" + c, kComponent)).c_str(),
                    Ratio(PairedRatio("paired/" + c), 1).c_str(),
                    Ratio(PairedRatio("twin/" + c), 1).c_str());
        for (const Peer& peer : peers)
            std::printf("%12s", Ratio(reporter.CpuTime("decode/" + c, peer.name), door).c_str());
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    KeepHeapPages();
    bmpt_error error;
    if (bmpt_load_module(nullptr, &error) != BMPT_OK) {
        std::fprintf(stderr, "door_bench: %s\n", error.reason);
        return 1;
    }
    const std::vector<Peer> peers = Peers();
    std::vector<std::string> notes, cases;
    std::map<Source, Image> sources;
    std::deque<Subject> subjects;  // stable addresses for the benchmarks
    for (const Case& c : kCases) {
        if (!sources.count(c.source)) sources[c.source] = Made(c.source, kSide);
        const Image& source = sources[c.source];
        const Image expected = Expected(c, source);
        const int32_t channels = c.layout == kLayoutRGBA ? 4 : 3;

        Subject& s = subjects.emplace_back();
        s.file = BmpFile(source, c.encoding);
        s.layout = c.layout;
        s.image.Allocate(kSide, kSide, channels);
        if (!ThroughDoor(&s, &error) || !SamePixels(s.image, expected)) {
            notes.push_back(std::string("the door reads ") + c.name + " wrongly: case left out");
            subjects.pop_back();
            continue;
        }
        bool right = true;
        for (Component* component : {&s.component, &s.twin}) {
            std::string loadError;
            if (!component->codec.Load(&loadError)) {
                std::fprintf(stderr, "door_bench: %s\n", loadError.c_str());
                return 1;
            }
            component->file = component->codec.AddBorrowedFile(s.file);
            // The first decode also makes the image that the timed ones reuse.
            const Image* decoded = nullptr;
            right = right && ThroughComponent(component, c.layout, &decoded) &&
                    SamePixels(*decoded, expected);
        }
        if (!right) {
            notes.push_back(std::string("the component path reads ") + c.name +
                            " wrongly: case left out");
            subjects.pop_back();
            continue;
        }
        cases.push_back(c.name);
        const std::string group = std::string("decode/") + c.name;
        Register(group + "/" + kDoor, &TimeDoor, &s);
        Register(group + "/" + kComponent, &TimeComponent, &s);
        Subject* p = &s;
        const Decode door = [p] {
            bmpt_error e;
            return ThroughDoor(p, &e);
        };
        const Decode component = [p] {
            const Image* out = nullptr;
            return ThroughComponent(&p->component, p->layout, &out);
        };
        // The twin holds a block while it reads, so that the module's row
        // buffers fall elsewhere in the heap than the component path's, as
        // the door's do behind the objects it makes for each call: where
        // they fall moves a decode's time by several percent.
        const Decode twin = [p] {
            std::unique_ptr<uint8_t[]> elsewhere(new uint8_t[kTwinHeldBytes]);
            benchmark::DoNotOptimize(elsewhere.get());
            const Image* out = nullptr;
            return ThroughComponent(&p->twin, p->layout, &out);
        };
        // Groups of their own, so that no ratio to the door is put beside them.
        Register(std::string("paired/") + c.name, &TimePaired, std::string("paired/") + c.name,
                 door, component);
        Register(std::string("twin/") + c.name, &TimePaired, std::string("twin/") + c.name,
                 component, twin);

        RegisterPeerDecodes(group, c.name, &s.file, channels, expected, peers, &notes);
    }
    sources.clear();

    for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
    RatioReporter reporter(kDoor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter, cases, peers);
    benchmark::Shutdown();
    return 0;
}
