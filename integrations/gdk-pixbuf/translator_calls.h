// The loader's calls into the translator module: one process-wide lock around
// every one of them, since the module runs one call at a time per process.
// Reading decodes gathered bytes into a pixbuf; writing encodes a pixbuf at a
// chosen depth. Neither calls back into the application.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bmppixbuf {

// A tiny file may claim a huge image: above this it is refused, from the
// header where the loader can read it, else when the module describes it.
inline constexpr uint64_t kMostPixels = uint64_t{1} << 28;
std::string TooManyPixels(uint64_t pixels);
// A result code as the sentences show it: 0x80040001.
std::string CodeText(uint32_t result);

struct Decoded {
    GdkPixbuf* pixbuf = nullptr;  // owned by the caller; null when no image began
    std::vector<bool> rows;       // the rows the module handed over, from the top
    bool complete = false;
    uint32_t result = 0;  // the module's code when ReadImage failed
    std::string error;    // why nothing could be read (the module missing, too many pixels)
};

// Decodes a whole BMP file held in `bytes`.
Decoded DecodeBmp(std::vector<uint8_t> bytes);

// Encodes `pixbuf` (8-bit RGB or RGBA) as a BMP file at `depth` (8, 8rle, 16,
// 24, 32) into `out`; false with `error` set to a sentence.
bool EncodeBmp(const GdkPixbuf* pixbuf, const std::string& depth, std::vector<uint8_t>* out,
               std::string* error);

}  // namespace bmppixbuf
