#include "bmpx/palette/nearest_colour.h"

#include <algorithm>
#include <cstring>

namespace bmpx {

NearestColour::NearestColour(const uint8_t (*rgb)[3], int32_t count, bool wide)
    : count_(std::clamp(count, 1, 256)), cells_(size_t{1} << 15) {
    std::memcpy(entries_, rgb, size_t(std::clamp(count, 0, 256)) * 3);
    for (int32_t i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) planes_[k][i] = entries_[i][k];
#if defined(__x86_64__)
    __builtin_cpu_init();
    avx2_ = wide && __builtin_cpu_supports("avx2");
#else
    (void)wide;
#endif
}

namespace {

// Every entry's nearest and farthest squared distance to the cell whose
// least corner is `low`, branch-free over planes of components so that the
// compiler does several entries at once.
__attribute__((always_inline)) inline void Distances(const int32_t (*planes)[256],
                                                     const int32_t* low, int32_t* nearest,
                                                     int32_t* farthest) {
    for (int32_t i = 0; i < 256; ++i) nearest[i] = farthest[i] = 0;
    for (int k = 0; k < 3; ++k) {
        const int32_t lo = low[k], hi = low[k] + 7;
        const int32_t* v = planes[k];
        for (int32_t i = 0; i < 256; ++i) {
            const int32_t inside = std::max(std::max(lo - v[i], v[i] - hi), 0);
            const int32_t across = std::max(v[i] - lo, hi - v[i]);
            nearest[i] += inside * inside;
            farthest[i] += across * across;
        }
    }
}

void DistancesPlain(const int32_t (*planes)[256], const int32_t* low, int32_t* nearest,
                    int32_t* farthest) {
    Distances(planes, low, nearest, farthest);
}

#if defined(__x86_64__)
// Eight entries a step where the processor has AVX2.
__attribute__((target("avx2"))) void DistancesAvx2(const int32_t (*planes)[256], const int32_t* low,
                                                   int32_t* nearest, int32_t* farthest) {
    Distances(planes, low, nearest, farthest);
}
#endif

}  // namespace

void NearestColour::Fill(int cr, int cg, int cb, Cell* cell) {
    const int32_t low[3] = {cr << 3, cg << 3, cb << 3};
    int32_t nearest[256], farthest[256];
#if defined(__x86_64__)
    if (avx2_) {
        DistancesAvx2(planes_, low, nearest, farthest);
    } else {
        DistancesPlain(planes_, low, nearest, farthest);
    }
#else
    DistancesPlain(planes_, low, nearest, farthest);
#endif
    int32_t bound = 1 << 30;
    for (int32_t i = 0; i < count_; ++i) bound = std::min(bound, farthest[i]);
    cell->offset = uint32_t(candidates_.size());
    for (int32_t i = 0; i < count_; ++i)
        if (nearest[i] <= bound) candidates_.push_back(uint8_t(i));
    cell->count = uint32_t(candidates_.size()) - cell->offset;
}

}  // namespace bmpx
