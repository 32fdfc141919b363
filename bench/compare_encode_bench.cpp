// Encoding side by side: our module's writer, fed row by row by a host pixel
// source through the runtime and writing into a memory stream, against the
// independent BMP writers that this build found, which take the whole image
// in memory. 2048 x 2048 images made in code: a photograph-like RGB image
// written as a 24-bit file, and a 256-colour drawing written as RLE8. Every
// file is checked (its headers, and its pixels read back through our
// decoder) before it is timed.
#include <cstdio>
#include <string>

#include "bench/compare_images.h"
#include "bench/compare_ours.h"
#include "bench/compare_peers.h"
#include "bench/compare_report.h"

namespace {

using namespace compare;

constexpr int32_t kSide = 2048;

struct Case {
    const char* name;
    int32_t bits;
    int32_t compression;  // 1: RLE8
};

constexpr Case kCases[] = {
    {"rgb24", 24, 0},
    {"indexed8_rle8", 8, 1},
};

// Whether `file` is a BMP of the case's depth holding `expected` (RGB).
bool Holds(OurCodec& reader, const Bytes& file, const Case& c, const Image& expected) {
    const BmpFacts facts = ReadFacts(file.data(), file.size());
    if (facts.bits != static_cast<uint32_t>(c.bits) ||
        facts.compression != static_cast<uint32_t>(c.compression))
        return false;
    Image decoded;
    return reader.Decode(reader.AddFile(file), kLayoutRGB, &decoded) == kOk &&
           SamePixels(decoded, expected);
}

// Time per pixel, and the size of the file written.
void CountFile(benchmark::State& state, size_t bytes) {
    CountPixels(state, int64_t{kSide} * kSide);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes));
}

void TimeOurEncode(benchmark::State& state, OurCodec* ours, const Image* source, Case c,
                   size_t bytes) {
    for (auto _ : state)
        if (ours->Encode(*source, c.bits, c.compression, nullptr) != kOk)
            state.SkipWithError("encode failed");
    CountFile(state, bytes);
}

void TimePeerEncode(benchmark::State& state, bool (*encode)(const Image&, Bytes*),
                    const Image* source, size_t bytes) {
    for (auto _ : state)
        if (!encode(*source, nullptr)) state.SkipWithError("encode failed");
    CountFile(state, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    KeepHeapPages();
    // One codec to time, another to read the files back.
    OurCodec ours, reader;
    std::string error;
    if (!ours.Load(&error) || !reader.Load(&error)) {
        std::fprintf(stderr, "compare_encode_bench: %s\n", error.c_str());
        return 1;
    }
    const std::vector<Peer> peers = Peers();
    const Image photo = Photo(kSide, kSide);
    const Image drawing = Drawing(kSide, kSide, 256);
    const Image drawingRgb = ToRgb(drawing);

    std::vector<std::string> notes;
    for (const Case& c : kCases) {
        const bool rle = c.compression == 1;
        const Image& source = rle ? drawing : photo;
        const Image& expected = rle ? drawingRgb : photo;
        const std::string group = std::string("encode/") + c.name + "/";

        Bytes file;
        if (ours.Encode(source, c.bits, c.compression, &file) != kOk ||
            !Holds(reader, file, c, expected)) {
            notes.push_back(std::string("ours writes ") + c.name + " wrongly: case left out");
            continue;
        }
        Register(group + kOurs, &TimeOurEncode, &ours, &source, c, file.size());

        for (const Peer& peer : peers) {
            const auto encode = rle ? peer.encodeRle8 : peer.encode24;
            Bytes peerFile;
            if (!encode || !encode(source, &peerFile)) {
                notes.push_back(std::string(peer.name) + " does not write " + c.name);
                continue;
            }
            if (!Holds(reader, peerFile, c, expected)) {
                notes.push_back(std::string(peer.name) + " writes " + c.name +
                                " differently: left out");
                continue;
            }
            Register(group + peer.name, &TimePeerEncode, encode, &source, peerFile.size());
        }
    }
    return RunAndReport(notes);
}
