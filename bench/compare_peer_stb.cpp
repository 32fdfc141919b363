// stb_image and stb_image_write: decoders of 24-, 8- and 32-bit files (no
// RLE), a 24-bit writer.

#include <stb_image.h>
#include <stb_image_write.h>

#include "bench/compare_peers.h"

namespace compare {
namespace {

bool Decode(const Bytes& file, int32_t channels, Image* out) {
    int w = 0, h = 0, n = 0;
    uint8_t* p =
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, channels);
    if (!p) return false;
    out->width = w;
    out->height = h;
    out->channels = channels;
    // stb packs its rows, so the stride is just the row's length.
    out->stride = out->rowBytes();
    out->pixels = p;
    // `pixels` is a bare pointer into stb's allocation, valid only while some copy of `owner`
    // lives; the last copy frees it.
    out->owner = std::shared_ptr<void>(p, stbi_image_free);
    return true;
}

bool Encode24(const Image& rgb, Bytes* out) {
    Bytes file;
    // stb delivers the file in pieces, so each call appends; it takes a plain function pointer,
    // hence no captures and `file` passed as `context`.
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<Bytes*>(context);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + size);
    };
    // stb takes rows without gaps only.
    if (rgb.stride != rgb.rowBytes()) return false;
    if (!stbi_write_bmp_to_func(append, &file, rgb.width, rgb.height, 3, rgb.pixels)) return false;
    // Reached only on success, so a failed write leaves `out` untouched.
    if (out) *out = std::move(file);
    return true;
}

}  // namespace

Peer StbPeer() {
    return {"stb", &Decode, &Encode24, nullptr};
}

}  // namespace compare
