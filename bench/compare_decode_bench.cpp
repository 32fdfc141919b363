// Decoding side by side: our module, through the runtime and the built
// library, against the independent BMP decoders that this build found, on
// 2048 x 2048 files made in code and read from memory. Every codec returns a
// fresh whole image in the same layout (RGB, or RGBA for 32 bits), and each
// is checked against the image the file was made from before it is timed.
#include <cstdio>
#include <deque>
#include <string>

#include "bench/compare_images.h"
#include "bench/compare_ours.h"
#include "bench/compare_peer_decode.h"
#include "bench/compare_peers.h"
#include "bench/compare_report.h"

namespace {

using namespace compare;

constexpr int32_t kSide = 2048;

struct Case {
    const char* name;
    Encoding encoding;
    PixelLayout layout;  // what the receptor takes: RGB, or RGBA for 32 bits
};

constexpr Case kCases[] = {
    {"rgb24", Encoding::kRgb24, kLayoutRGB},
    {"indexed8_to_rgb", Encoding::kIndexed8, kLayoutRGB},
    {"bitfields32_to_rgba", Encoding::kBitfields32, kLayoutRGBA},
    {"rle8_to_rgb", Encoding::kRle8, kLayoutRGB},
    {"rle4_to_rgb", Encoding::kRle4, kLayoutRGB},
};

// The image a file holds, in the layout that the decoders return.
Image Expected(const Case& c, const Image& photo, const Image& drawing256, const Image& drawing16) {
    switch (c.encoding) {
        case Encoding::kRgb24:
            return photo;
        case Encoding::kBitfields32:
            return ToOpaqueRgba(photo);
        case Encoding::kIndexed8:
        case Encoding::kRle8:
            return ToRgb(drawing256);
        case Encoding::kRle4:
            return ToRgb(drawing16);
        default:  // files of the other bench only
            break;
    }
    return {};
}

void TimeOurDecode(benchmark::State& state, OurCodec* ours, StorageSpec storage,
                   PixelLayout layout) {
    for (auto _ : state) {
        Image out;
        if (ours->Decode(storage, layout, &out) != kOk) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.pixels);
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
        std::fprintf(stderr, "compare_decode_bench: %s\n", error.c_str());
        return 1;
    }
    const std::vector<Peer> peers = Peers();
    const Image photo = Photo(kSide, kSide);
    const Image drawing256 = Drawing(kSide, kSide, 256);
    const Image drawing16 = Drawing(kSide, kSide, 16);

    std::vector<std::string> notes;
    std::deque<Bytes> files;  // stable addresses for the benchmarks
    for (const Case& c : kCases) {
        const Image& source = c.encoding == Encoding::kRgb24 || c.encoding == Encoding::kBitfields32
                                  ? photo
                              : c.encoding == Encoding::kRle4 ? drawing16
                                                              : drawing256;
        const Bytes& file = files.emplace_back(BmpFile(source, c.encoding));
        const Image expected = Expected(c, photo, drawing256, drawing16);
        const int32_t channels = c.layout == kLayoutRGBA ? 4 : 3;
        const std::string group = std::string("decode/") + c.name;

        const StorageSpec storage = ours.AddFile(file);
        Image decoded;
        if (ours.Decode(storage, c.layout, &decoded) != kOk || !SamePixels(decoded, expected)) {
            notes.push_back(std::string("ours reads ") + c.name + " wrongly: case left out");
            continue;
        }
        Register(group + "/" + kOurs, &TimeOurDecode, &ours, storage, c.layout);

        RegisterPeerDecodes(group, c.name, &file, channels, expected, peers, &notes);
    }
    return RunAndReport(notes);
}
