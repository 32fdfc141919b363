// The loader's calls into the translator module, all through the one door,
// whose lock covers every one of them: a decode straight into a pixbuf's
// memory, a read that only judges a file, and an encode of a pixbuf at a
// chosen depth. None calls back into the application.
#pragma once

#include <bmptranslator/bmpt.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <span>

namespace bmppixbuf {

// Decodes the whole `file` into `pixbuf`'s rows from `firstRow` on, RGBA or
// RGB as the pixbuf holds them. False with the door's failure in `error`;
// `begun` says whether the image had begun, so that rows may have come.
bool DecodeInto(std::span<const uint8_t> file, GdkPixbuf* pixbuf, int firstRow, bmpt_error* error,
                bool* begun);

// Reads `file` row by row into nothing, for a file that has brought no row:
// false with why it cannot be read, and no image memory taken.
bool Readable(std::span<const uint8_t> file, bmpt_error* error);

// A BMP file's bytes from the door, freed with bmpt_free.
struct FreeBytes {
    void operator()(uint8_t* bytes) const { bmpt_free(bytes); }
};
struct EncodedFile {
    std::unique_ptr<uint8_t, FreeBytes> bytes;
    size_t count = 0;
};

// Encodes `pixbuf` (8-bit RGB or RGBA) at `depth` (a bmpt_depth) with the
// pixbuf's resolution where it has one, else 72 dots per inch. RGBA keeps its
// alpha at 32 bits, in a version-5 header that other readers read; the door
// drops it at the other depths.
bool EncodeBmp(const GdkPixbuf* pixbuf, int32_t depth, EncodedFile* out, bmpt_error* error);

}  // namespace bmppixbuf
