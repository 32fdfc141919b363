// Rows turned as an EXIF orientation says. 1 and 2 stream (2 mirrors each
// row); 3 and 4 hold the rows and give them from the bottom; 5 to 8 swap
// width and height and hold the image transposed, each stored row a column
// of the file, written a band of rows at a time so that each store write is
// a run of pixels rather than one.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bmpx/io/pixel_input.h"
#include "bmpx/io/row_count.h"

namespace bmpx {
namespace {

class OrientedRows final : public RowReader {
  public:
    OrientedRows(std::unique_ptr<RowReader> inner, int orientation)
        : inner_(std::move(inner)), transposed_(orientation >= 5) {
        // (rows from the bottom, each row mirrored) for orientations 1 to 8.
        static constexpr bool kFromBottom[9] = {false, false, false, true, true,
                                                false, false, true,  true};
        static constexpr bool kMirror[9] = {false, false, true, true, false,
                                            false, true,  true, false};
        fromBottom_ = kFromBottom[orientation];
        mirror_ = kMirror[orientation];
        width = transposed_ ? inner_->height : inner_->width;
        height = transposed_ ? inner_->width : inner_->height;
        kind = inner_->kind;
        std::memcpy(palette, inner_->palette, sizeof palette);
        paletteCount = inner_->paletteCount;
        paletteAlpha = inner_->paletteAlpha;
        hResolution = transposed_ ? inner_->vResolution : inner_->hResolution;
        vResolution = transposed_ ? inner_->hResolution : inner_->vResolution;
        warning = inner_->warning;
        pixel_ = size_t(BytesPerPixel(kind));
    }

    bool ReadRow(uint8_t* row) override {
        if (next_ >= height) {
            error = "no rows are left";
            return false;
        }
        const int32_t y = fromBottom_ ? height - 1 - next_ : next_;
        ++next_;
        if (!fromBottom_ && !transposed_) {
            if (!inner_->ReadRow(row)) return Failed(inner_->error);
        } else {
            if (!held_ && !Hold()) return false;
            if (!held_->Get(y, row)) return Failed(held_->error);
        }
        if (mirror_) Mirror(row);
        return true;
    }

  private:
    bool Failed(const std::string& why) {
        error = why;
        return false;
    }

    void Mirror(uint8_t* row) const {
        for (int32_t a = 0, b = width - 1; a < b; ++a, --b)
            std::swap_ranges(row + size_t(a) * pixel_, row + size_t(a + 1) * pixel_,
                             row + size_t(b) * pixel_);
    }

    // Reads the whole file into the store, turned when transposed.
    bool Hold() {
        held_ = std::make_unique<HeldRows>();
        held_->width = width;
        held_->height = height;
        held_->kind = kind;
        const size_t inRow = size_t(inner_->width) * pixel_;
        CountPass(inner_->height);
        if (!transposed_) {
            std::vector<uint8_t> row(inRow);
            for (int32_t y = 0; y < inner_->height; ++y, CountRow()) {
                if (!inner_->ReadRow(row.data())) return Failed(inner_->error);
                if (!held_->Put(y, row.data())) return Failed(held_->error);
            }
            return true;
        }
        // A band of the file's rows, then a run of each of its columns into
        // the stored row that column becomes.
        constexpr int32_t kBand = 64;
        std::vector<uint8_t> band(inRow * kBand), run(pixel_ * kBand);
        auto store = StoreFor(uint64_t(inRow) * uint64_t(inner_->height));
        const uint64_t outRow = uint64_t(width) * pixel_;
        for (int32_t y0 = 0; y0 < inner_->height; y0 += kBand) {
            const int32_t rows = std::min(kBand, inner_->height - y0);
            for (int32_t r = 0; r < rows; ++r, CountRow())
                if (!inner_->ReadRow(band.data() + size_t(r) * inRow)) return Failed(inner_->error);
            for (int32_t x = 0; x < inner_->width; ++x) {
                for (int32_t r = 0; r < rows; ++r)
                    std::memcpy(run.data() + size_t(r) * pixel_,
                                band.data() + size_t(r) * inRow + size_t(x) * pixel_, pixel_);
                if (!store->Write(uint64_t(x) * outRow + uint64_t(y0) * pixel_, run.data(),
                                  size_t(rows) * pixel_))
                    return Failed("the rows could not be held: " + store->error());
            }
        }
        held_->Adopt(std::move(store));
        return true;
    }

    std::unique_ptr<RowReader> inner_;
    std::unique_ptr<HeldRows> held_;
    bool transposed_;
    bool fromBottom_ = false;
    bool mirror_ = false;
    size_t pixel_ = 1;
    int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> Oriented(std::unique_ptr<RowReader> reader, int orientation) {
    if (orientation < 2 || orientation > 8) return reader;
    return std::make_unique<OrientedRows>(std::move(reader), orientation);
}

}  // namespace bmpx
