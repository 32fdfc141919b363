// The nearest entry of a palette to a colour in plain RGB distance, exactly,
// for mapping pixels one at a time. The colour cube is cut into 32 x 32 x 32
// cells; a cell, when first met, keeps the entries that can be nearest to
// some colour inside it (those no farther from the cell than the cell's
// farthest point is from the best entry), and a search looks at those alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bmpx {

class NearestColour {
  public:
    // `count` entries (1 to 256) of red, green and blue. `wide`: cells are
    // filled with the widest instructions the processor has; false keeps to
    // the plain code, which finds the same.
    NearestColour(const uint8_t (*rgb)[3], int32_t count, bool wide = true);

    // The index of the nearest entry to a colour of components 0 to 255;
    // of entries equally near, the first.
    uint8_t Find(int r, int g, int b) {
        Cell& cell = cells_[size_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))];
        if (cell.count == 0) Fill(r >> 3, g >> 3, b >> 3, &cell);
        const uint8_t* candidate = candidates_.data() + cell.offset;
        int best = 1 << 30;
        uint8_t index = 0;
        for (uint32_t i = 0; i < cell.count; ++i) {
            const uint8_t* e = entries_[candidate[i]];
            const int dr = r - e[0], dg = g - e[1], db = b - e[2];
            const int d = dr * dr + dg * dg + db * db;
            if (d < best) best = d, index = candidate[i];
        }
        return index;
    }

  private:
    struct Cell {
        uint32_t offset = 0;
        uint32_t count = 0;  // 0 until the cell is first met
    };
    void Fill(int cr, int cg, int cb, Cell* cell);

    uint8_t entries_[256][3] = {};
    int32_t planes_[3][256] = {};  // the entries' reds, greens and blues, for Fill
    bool avx2_ = false;            // Fill may use AVX2
    int32_t count_ = 0;
    std::vector<Cell> cells_;
    std::vector<uint8_t> candidates_;  // each met cell's entries, in index order
};

}  // namespace bmpx
