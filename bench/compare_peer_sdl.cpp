// SDL2's BMP reader and writer: files of every depth and RLE8/RLE4 into a
// surface, then converted to RGB or RGBA bytes, as an application that
// wants those does; 24-bit surfaces written as 24-bit files.

#include <SDL.h>

#include "bench/compare_peers.h"

namespace compare {
namespace {

bool Decode(const Bytes& file, int32_t channels, Image* out) {
    SDL_Surface* loaded =
        SDL_LoadBMP_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
    if (!loaded) return false;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(
        loaded, channels == 4 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    if (!converted) return false;
    out->width = converted->w;
    out->height = converted->h;
    out->channels = channels;
    out->stride = static_cast<size_t>(converted->pitch);
    out->pixels = static_cast<uint8_t*>(converted->pixels);
    out->owner = std::shared_ptr<void>(converted, SDL_FreeSurface);
    return true;
}

bool Encode24(const Image& rgb, Bytes* out) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        rgb.pixels, rgb.width, rgb.height, 24, static_cast<int>(rgb.stride), SDL_PIXELFORMAT_RGB24);
    if (!surface) return false;
    // Room for the headers and the padded rows; SDL writes into memory it is given.
    const size_t capacity = 1024 + (rgb.rowBytes() + 3) / 4 * 4 * static_cast<size_t>(rgb.height);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    SDL_RWops* stream = SDL_RWFromMem(buffer.get(), static_cast<int>(capacity));
    const bool saved = stream && SDL_SaveBMP_RW(surface, stream, 0) == 0;
    const Sint64 size = stream ? SDL_RWtell(stream) : 0;
    if (stream) SDL_RWclose(stream);
    SDL_FreeSurface(surface);
    if (!saved || size <= 0) return false;
    if (out) out->assign(buffer.get(), buffer.get() + size);
    return true;
}

}  // namespace

Peer SdlPeer() {
    SDL_Init(0);
    return {"sdl2", &Decode, &Encode24, nullptr};
}

}  // namespace compare
