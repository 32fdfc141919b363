// Adaptive palettes for 8-bit BMP output. A PaletteSource reads an RGB
// source once, makes a palette of up to 256 colours for that image, and
// offers the writer indices and that palette in place of RGB rows:
//
// - an image of 256 colours or fewer gets exactly its colours;
// - else libimagequant makes a palette from a spread sample of the pixels,
//   taken as the rows come; rounds of k-means on the sample refine it, and
//   every pixel gets its nearest entry (no dither: the closest image), in
//   bands of rows mapped on several threads as the writer takes them.
// The rows wait in memory within the budget, beyond it in an unnamed
// temporary file; either way, and at every thread count, the bytes are the
// same.
//
// libimagequant is GPL-3.0-or-later: it is linked into bmpx alone, never
// into the module or the runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/pixel_source_base.h"

namespace bmpx {

// The palette choice of 8-bit output from RGB input.
enum class PaletteChoice {
    kAdaptive,  // a palette made for the image, here
    kFixed,     // RGB rows to the module, which dithers to its 3-3-2 table
};

// Bytes an image may hold in memory while its palette is made; above it,
// its rows wait in a temporary file. BMPX_MEMORY_BUDGET (bytes) sets another.
uint64_t PaletteMemoryBudget();

class PaletteSource final : public zefrt::PixelSourceBase {
  public:
    // `threads` map the rows; below 1, every core the process may use.
    PaletteSource(IZefReader* inner, uint64_t budget, int threads,
                  std::shared_ptr<zefrt::Monitor> monitor);
    ~PaletteSource() override;

    // Reads the inner source, keeps its rows and makes the palette. False
    // with `error` set.
    bool Prepare(std::string* error);
    // After Prepare failed: the inner source's code when the failure was on
    // its side, else kOk.
    ZefResult sourceFailure() const { return sourceFailure_; }
    // Offers indices (8 bits) with the palette, bottom row first or from the top.
    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId* receptorType) override;

    struct State;  // the kept image and its palette, in the source file

  private:
    IZefReader* inner_;
    ZefResult sourceFailure_ = kOk;
    std::unique_ptr<State> state_;
};

}  // namespace bmpx
