// The peers' side of a decoding comparison: each peer that reads a case's
// file as the image it was made from is timed on it, and the rest are said
// in a note and left out.
#pragma once

#include <string>
#include <vector>

#include "bench/compare_images.h"
#include "bench/compare_peers.h"
#include "bench/compare_report.h"

namespace compare {

// `peer` decoding `file` into a fresh image of `pixels` pixels.
inline void TimePeerDecode(benchmark::State& state, const Bytes* file, Peer peer,
                           int32_t channels, int64_t pixels) {
    for (auto _ : state) {
        Image out;
        if (!peer.decode(*file, channels, &out)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.pixels);
    }
    CountPixels(state, pixels);
}

// Registers "<group>/<peer>" for every peer whose decode of `file` (which
// must outlive the runs) into `channels` has `expected`'s colours; one whose
// alpha differs is timed all the same, with a note.
inline void RegisterPeerDecodes(const std::string& group, const char* caseName,
                                const Bytes* file, int32_t channels, const Image& expected,
                                const std::vector<Peer>& peers,
                                std::vector<std::string>* notes) {
    const int64_t pixels = int64_t{expected.width} * expected.height;
    for (const Peer& peer : peers) {
        Image out;
        if (!peer.decode(*file, channels, &out)) {
            notes->push_back(std::string(peer.name) + " does not read " + caseName);
            continue;
        }
        if (!SameColours(out, expected)) {
            notes->push_back(std::string(peer.name) + " reads " + caseName +
                             " differently: left out");
            continue;
        }
        if (!SamePixels(out, expected))
            notes->push_back(std::string(peer.name) + " reads " + caseName +
                             " with another alpha: timed all the same");
        Register(group + "/" + peer.name, &TimePeerDecode, file, peer, channels, pixels);
    }
}

}  // namespace compare
