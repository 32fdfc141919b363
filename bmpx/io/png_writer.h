// A PNG file written on several threads. The rows are cut into bands whose
// size follows from the image alone; each band is filtered and deflated on
// its own by libdeflate, whose stream always ends in a final block: every
// band's but the last has that block made not final and is ended on a whole
// byte by an empty stored block, as a sync flush would, so the bands join
// into one zlib stream. The file is therefore the same whatever the number
// of threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace bmpx {

// The cores this process may run on (its affinity mask), at least 1.
int UsableCores();

struct PngLayout {
    int32_t width = 0, height = 0;
    int bitDepth = 8;    // bits of a sample: 1, 2, 4, 8
    int colourType = 2;  // 0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGBA
    int paletteEntries = 0;
    uint8_t palette[256][3] = {};
    uint32_t xPerMetre = 0, yPerMetre = 0;  // both 0: no pHYs chunk

    // Bytes of one row without its filter byte.
    size_t RowBytes() const;
    // Bytes of a whole pixel, at least 1: the distance the filters look left.
    int FilterStep() const;
};

class PngWriter {
  public:
    // Writes to `file`, which stays the caller's; `threads` below 1 means
    // UsableCores(). Nothing is written before Start.
    PngWriter(std::FILE* file, const PngLayout& layout, int threads);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // The signature and every chunk before the pixels.
    bool Start();
    // The next row, top row first, RowBytes() bytes.
    bool PutRow(const uint8_t* row);
    // The last band and the end of the file; all rows must have come.
    bool Finish();
    // Why a call returned false, in words.
    const std::string& error() const;

    // The rows of every band but perhaps the last; a function of the image only.
    static int32_t BandRows(const PngLayout& layout);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bmpx
