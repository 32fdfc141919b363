#include "bmpx/palette/nearest_colour.h"

#include <algorithm>
#include <cstring>

namespace bmpx {

NearestColour::NearestColour(const uint8_t (*rgb)[3], int32_t count)
    : count_(std::clamp(count, 1, 256)), cells_(size_t{1} << 15) {
    std::memcpy(entries_, rgb, size_t(std::clamp(count, 0, 256)) * 3);
}

void NearestColour::Fill(int cr, int cg, int cb, Cell* cell) {
    const int low[3] = {cr << 3, cg << 3, cb << 3};
    int nearest[256], farthest[256];
    int bound = 1 << 30;
    for (int32_t i = 0; i < count_; ++i) {
        nearest[i] = farthest[i] = 0;
        for (int k = 0; k < 3; ++k) {
            const int v = entries_[i][k], lo = low[k], hi = low[k] + 7;
            const int inside = v < lo ? lo - v : v > hi ? v - hi : 0;
            const int across = std::max(v - lo, hi - v);
            nearest[i] += inside * inside;
            farthest[i] += across * across;
        }
        bound = std::min(bound, farthest[i]);
    }
    cell->offset = uint32_t(candidates_.size());
    for (int32_t i = 0; i < count_; ++i)
        if (nearest[i] <= bound) candidates_.push_back(uint8_t(i));
    cell->count = uint32_t(candidates_.size()) - cell->offset;
}

}  // namespace bmpx
