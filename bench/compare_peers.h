// A peer codec of the comparison: what it can do, as plain functions over
// whole images in memory; a null function is something the peer lacks. Each
// peer lives in its own compare_peer_*.cpp, compiled in when this build
// finds it (see compare_peers.cmake).
#pragma once

#include <vector>

#include "bench/compare_images.h"

namespace compare {

struct Peer {
    const char* name;
    // A BMP file into a fresh whole image of 3 (RGB) or 4 (RGBA) channels.
    bool (*decode)(const Bytes& file, int32_t channels, Image* out);
    // RGB into a 24-bit file; `out` gets the file when not null.
    bool (*encode24)(const Image& rgb, Bytes* out);
    // 8-bit indices and their palette into an RLE8 file.
    bool (*encodeRle8)(const Image& indexed, Bytes* out);
};

Peer StbPeer();
Peer SdlPeer();
Peer MagickPeer();

inline std::vector<Peer> Peers() {
    std::vector<Peer> peers;
#ifdef COMPARE_WITH_STB
    peers.push_back(StbPeer());
#endif
#ifdef COMPARE_WITH_SDL2
    peers.push_back(SdlPeer());
#endif
#ifdef COMPARE_WITH_MAGICK
    peers.push_back(MagickPeer());
#endif
    return peers;
}

}  // namespace compare
