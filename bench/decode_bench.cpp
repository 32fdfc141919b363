// Decoding speed against the bound of memory: our module, through the
// runtime and the built library, reads 4096 x 4096 files made in code from a
// memory storage into a reused image, and a `memcpy` of that image's bytes
// is timed in the same run. The table after the runs gives memcpy's time over
// ours, the fraction of the copy's speed that the decode reaches, beside
// each case's target.
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "bench/compare_images.h"
#include "bench/compare_ours.h"
#include "bench/compare_report.h"

namespace {

using namespace compare;

constexpr int32_t kSide = 4096;

struct Case {
    const char* name;
    Encoding encoding;
    Source source;
    PixelLayout layout;
    double target;  // the least fraction of memcpy's speed
};

constexpr Case kCases[] = {
    {"rgb24", Encoding::kRgb24, Source::kPhoto, kLayoutRGB, 0.8},
    {"rgb32_to_rgba", Encoding::kRgb32, Source::kPhoto, kLayoutRGBA, 0.5},
    {"indexed8_to_rgb", Encoding::kIndexed8, Source::kDrawing256, kLayoutRGB, 0.65},
    {"indexed4_to_rgb", Encoding::kIndexed4, Source::kDrawing16, kLayoutRGB, 0.6},
    {"indexed1_to_rgb", Encoding::kIndexed1, Source::kDrawing2, kLayoutRGB, 0.35},
    {"bitfields32_to_rgba", Encoding::kBitfields32, Source::kPhoto, kLayoutRGBA, 0.35},
    {"rgb16_to_rgb", Encoding::kRgb16, Source::kPhoto, kLayoutRGB, 0.15},
    {"rle8_photo_to_rgb", Encoding::kRle8, Source::kScatter256, kLayoutRGB, 0.08},
    {"rle8_flat_to_rgb", Encoding::kRle8, Source::kFlat256, kLayoutRGB, 0.25},
    {"rle4_photo_to_rgb", Encoding::kRle4, Source::kScatter16, kLayoutRGB, 0.05},
    {"rle4_flat_to_rgb", Encoding::kRle4, Source::kFlat16, kLayoutRGB, 0.2},
};

// The image that a file made from `source` holds, in the decoded layout.
Image Expected(const Case& c, const Image& source) {
    if (source.channels == 1) return ToRgb(source);
    if (c.encoding == Encoding::kRgb16) return To555(source);
    return c.layout == kLayoutRGBA ? ToOpaqueRgba(source) : source;
}

void TimeOurDecode(benchmark::State& state, OurCodec* ours, StorageSpec storage,
                   PixelLayout layout) {
    for (auto _ : state) {
        const Image* out = nullptr;
        if (ours->DecodeReused(storage, layout, &out) != kOk) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out->pixels);
        benchmark::ClobberMemory();
    }
    CountPixels(state, int64_t{kSide} * kSide);
}

// The decoded image's bytes copied whole, between two buffers that stay.
void TimeMemcpy(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    CountPixels(state, int64_t{kSide} * kSide);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    KeepHeapPages();
    OurCodec ours;
    std::string error;
    if (!ours.Load(&error)) {
        std::fprintf(stderr, "decode_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> notes;
    std::map<std::string, double> targets;
    std::map<Source, Image> sources;
    for (const Case& c : kCases) {
        if (!sources.count(c.source)) sources[c.source] = Made(c.source, kSide);
        const Image& source = sources[c.source];
        const StorageSpec storage = ours.AddFile(BmpFile(source, c.encoding));
        const Image expected = Expected(c, source);
        const Image* decoded = nullptr;
        if (ours.DecodeReused(storage, c.layout, &decoded) != kOk ||
            !SamePixels(*decoded, expected)) {
            notes.push_back(std::string("ours reads ") + c.name + " wrongly: case left out");
            continue;
        }
        const std::string group = std::string("decode/") + c.name;
        targets[group] = c.target;
        Register(group + "/" + kOurs, &TimeOurDecode, &ours, storage, c.layout);
        Register(group + "/memcpy", &TimeMemcpy,
                 expected.rowBytes() * static_cast<size_t>(expected.height));
    }
    sources.clear();
    return RunAndReport(notes, "memcpy / ours, CPU time: the fraction of memcpy's speed", targets);
}
