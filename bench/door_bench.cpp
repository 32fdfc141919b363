// The one call against what it is built on: bmpt_read_into reads 4096 x 4096
// files made in code from memory into a caller's buffer that stays from one
// call to the next, and in the same run the component path (a host, an
// instance and a reader made once, a receptor copying each row into an image
// it keeps, the same bytes read in place) and the independent decoders this
// build found read the same files. The table after the runs gives the door's
// time over the component path's, which should be at most 1.03, the same
// from the two called in turn, and each peer's time over the door's.
#include <bmptranslator/bmpt.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <string>

#include "bench/compare_images.h"
#include "bench/compare_ours.h"
#include "bench/compare_peers.h"
#include "bench/compare_report.h"

namespace {

using namespace compare;

constexpr int32_t kSide = 4096;
constexpr char kDoor[] = "door";
constexpr char kComponent[] = "component";
// The most the one call may cost over the component path.
constexpr double kMostOverComponent = 1.03;

enum class Source { kPhoto, kDrawing256, kDrawing16 };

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

Image Made(Source source) {
    switch (source) {
        case Source::kPhoto:
            return Photo(kSide, kSide);
        case Source::kDrawing256:
            return Drawing(kSide, kSide, 256);
        case Source::kDrawing16:
            return Drawing(kSide, kSide, 16);
    }
    return {};
}

// The image that a file made from `source` holds, in the decoded layout.
Image Expected(const Case& c, const Image& source) {
    if (source.channels == 1) return ToRgb(source);
    return c.layout == kLayoutRGBA ? ToOpaqueRgba(source) : source;
}

// One case's file and the caller's memory the door reads it into.
struct DoorTarget {
    Bytes file;
    Image image;
    PixelLayout layout = kLayoutRGB;
};

bool ReadThroughDoor(DoorTarget* target, bmpt_error* error) {
    const bmpt_input input{nullptr, target->file.data(), target->file.size()};
    bmpt_image out{};
    out.layout = target->layout == kLayoutRGBA ? BMPT_LAYOUT_RGBA : BMPT_LAYOUT_RGB;
    out.pixels = target->image.pixels;
    out.stride = target->image.stride;
    const uint64_t capacity = target->image.stride * static_cast<uint64_t>(target->image.height);
    return bmpt_read_into(&input, &out, capacity, nullptr, error) == BMPT_OK;
}

void TimeDoor(benchmark::State& state, DoorTarget* target) {
    for (auto _ : state) {
        bmpt_error error;
        if (!ReadThroughDoor(target, &error)) state.SkipWithError(error.reason);
        benchmark::DoNotOptimize(target->image.pixels);
        benchmark::ClobberMemory();
    }
    CountPixels(state, int64_t{kSide} * kSide);
}

void TimeComponent(benchmark::State& state, OurCodec* ours, StorageSpec storage,
                   PixelLayout layout) {
    for (auto _ : state) {
        const Image* out = nullptr;
        if (ours->DecodeReused(storage, layout, &out) != kOk) state.SkipWithError("decode failed");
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

// Each repetition's median of the paired ratios, by the case's group.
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

// The door and the component path in turn, one call of each an iteration,
// the first of the two alternating, so that the machine's drift and the
// caches' state fall on both alike: the median of the iterations' ratios.
void TimePaired(benchmark::State& state, std::string testCase, DoorTarget* target, OurCodec* ours,
                StorageSpec storage) {
    std::vector<double> ratios;
    bool doorFirst = true;
    for (auto _ : state) {
        double door = 0, component = 0;
        for (int k = 0; k < 2; ++k) {
            const bool throughDoor = (k == 0) == doorFirst;
            const double start = ThreadCpuSeconds();
            if (throughDoor) {
                bmpt_error error;
                if (!ReadThroughDoor(target, &error)) state.SkipWithError(error.reason);
            } else {
                const Image* out = nullptr;
                if (ours->DecodeReused(storage, target->layout, &out) != kOk)
                    state.SkipWithError("decode failed");
            }
            benchmark::ClobberMemory();
            (throughDoor ? door : component) = ThreadCpuSeconds() - start;
        }
        doorFirst = !doorFirst;
        if (component > 0) ratios.push_back(door / component);
    }
    const double median = Median(ratios);
    state.counters["door/component"] = median;
    PairedRatios()[testCase].push_back(median);
    CountPixels(state, 2 * int64_t{kSide} * kSide);
}

void TimePeerDecode(benchmark::State& state, const Bytes* file, Peer peer, int32_t channels) {
    for (auto _ : state) {
        Image out;
        if (!peer.decode(*file, channels, &out)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.pixels);
    }
    CountPixels(state, int64_t{kSide} * kSide);
}

// `over` / `under` as text, "-" where either did not run.
std::string Ratio(double over, double under) {
    if (over <= 0 || under <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", over / under);
    return text;
}

// door / component, then each peer over the door, per case.
void PrintTable(const RatioReporter& reporter, const std::vector<std::string>& cases,
                const std::vector<Peer>& peers) {
    std::printf("\ndoor / component and peer / door, CPU time (door / component at most %.2f)\n",
                kMostOverComponent);
    std::printf("%-28s%16s%10s", "", "door/component", "paired");
    for (const Peer& peer : peers) std::printf("%12s", (std::string(peer.name) + "/door").c_str());
    std::printf("\n");
    for (const std::string& c : cases) {
        const double door = reporter.CpuTime(c, kDoor);
        std::printf("%-28s%16s%10s", c.c_str(),
                    Ratio(door, reporter.CpuTime(c, kComponent)).c_str(),
                    Ratio(PairedRatios().count(c) ? Median(PairedRatios().at(c)) : 0, 1).c_str());
        for (const Peer& peer : peers)
            std::printf("%12s", Ratio(reporter.CpuTime(c, peer.name), door).c_str());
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
    OurCodec ours;
    std::string loadError;
    if (!ours.Load(&loadError)) {
        std::fprintf(stderr, "door_bench: %s\n", loadError.c_str());
        return 1;
    }
    const std::vector<Peer> peers = Peers();
    std::vector<std::string> notes, cases;
    std::map<Source, Image> sources;
    std::deque<DoorTarget> targets;  // stable addresses for the benchmarks
    for (const Case& c : kCases) {
        if (!sources.count(c.source)) sources[c.source] = Made(c.source);
        const Image& source = sources[c.source];
        const Image expected = Expected(c, source);
        const int32_t channels = c.layout == kLayoutRGBA ? 4 : 3;
        const std::string group = std::string("decode/") + c.name;

        DoorTarget& target = targets.emplace_back();
        target.file = BmpFile(source, c.encoding);
        target.layout = c.layout;
        target.image.Allocate(kSide, kSide, channels);
        if (!ReadThroughDoor(&target, &error) || !SamePixels(target.image, expected)) {
            notes.push_back(std::string("the door reads ") + c.name + " wrongly: case left out");
            targets.pop_back();
            continue;
        }
        const StorageSpec storage = ours.AddBorrowedFile(target.file);
        const Image* decoded = nullptr;
        if (ours.DecodeReused(storage, c.layout, &decoded) != kOk ||
            !SamePixels(*decoded, expected)) {
            notes.push_back(std::string("the component path reads ") + c.name +
                            " wrongly: case left out");
            targets.pop_back();
            continue;
        }
        cases.push_back(group);
        Register(group + "/" + kDoor, &TimeDoor, &target);
        Register(group + "/" + kComponent, &TimeComponent, &ours, storage, c.layout);
        // Its own group, so that no ratio to the door is put beside it.
        Register(std::string("paired/") + c.name, &TimePaired, group, &target, &ours, storage);

        for (const Peer& peer : peers) {
            Image out;
            if (!peer.decode(target.file, channels, &out)) {
                notes.push_back(std::string(peer.name) + " does not read " + c.name);
                continue;
            }
            if (!SameColours(out, expected)) {
                notes.push_back(std::string(peer.name) + " reads " + c.name +
                                " differently: left out");
                continue;
            }
            if (!SamePixels(out, expected))
                notes.push_back(std::string(peer.name) + " reads " + c.name +
                                " with another alpha: timed all the same");
            Register(group + "/" + peer.name, &TimePeerDecode, &target.file, peer, channels);
        }
    }
    sources.clear();

    for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
    RatioReporter reporter(kDoor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter, cases, peers);
    benchmark::Shutdown();
    return 0;
}
