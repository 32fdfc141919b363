// NearestColour against a search of every entry as the model: the same
// index (the first of equally near entries) for palettes of one entry, of
// 256, of repeated entries and of entries crowded into one corner, at two
// colours in every cell and along a line through the whole cube, with the
// processor's widest instructions and with the plain code.
#include "bmpx/palette/nearest_colour.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Palette {
    std::string name;
    std::vector<std::array<uint8_t, 3>> entries;
};

uint8_t Model(const Palette& p, int r, int g, int b) {
    int best = 1 << 30;
    uint8_t index = 0;
    for (size_t i = 0; i < p.entries.size(); ++i) {
        const int dr = r - p.entries[i][0], dg = g - p.entries[i][1], db = b - p.entries[i][2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) best = d, index = uint8_t(i);
    }
    return index;
}

std::vector<Palette> Palettes() {
    uint32_t state = 12345;
    auto next = [&] { return uint8_t((state = state * 1103515245u + 12345u) >> 23); };
    std::vector<Palette> palettes = {{"one", {{200, 10, 99}}}};
    Palette spread{"256 spread", {}}, repeated{"repeated", {}}, corner{"corner", {}};
    for (int i = 0; i < 256; ++i) spread.entries.push_back({next(), next(), next()});
    for (int i = 0; i < 40; ++i) repeated.entries.push_back({uint8_t(i / 4 * 25), 128, 7});
    for (int i = 0; i < 200; ++i)
        corner.entries.push_back(
            {uint8_t(next() % 20), uint8_t(next() % 20), uint8_t(next() % 20)});
    palettes.push_back(spread);
    palettes.push_back(repeated);
    palettes.push_back(corner);
    return palettes;
}

TEST(NearestColour, FindsWhatASearchOfEveryEntryFinds) {
    for (const Palette& p : Palettes())
        for (const bool wide : {true, false}) {
            std::vector<uint8_t> rgb;
            for (const auto& e : p.entries) rgb.insert(rgb.end(), e.begin(), e.end());
            bmpx::NearestColour nearest(reinterpret_cast<const uint8_t(*)[3]>(rgb.data()),
                                        int32_t(p.entries.size()), wide);
            int wrong = 0;
            // Two colours in every cell, the first filling it and the second
            // finding it filled, at its corners and middle in turn.
            const int offsets[4] = {0, 7, 3, 4};
            for (int cr = 0; cr < 32; ++cr)
                for (int cg = 0; cg < 32; ++cg)
                    for (int cb = 0; cb < 32; ++cb)
                        for (int k = 0; k < 2; ++k) {
                            const int r = cr * 8 + offsets[(cr + cg + k) % 4];
                            const int g = cg * 8 + offsets[(cg + cb + 2 * k) % 4];
                            const int b = cb * 8 + offsets[(cb + cr + 3 * k) % 4];
                            wrong += nearest.Find(r, g, b) != Model(p, r, g, b);
                        }
            for (int v = 0; v < 256; ++v)
                wrong += nearest.Find(v, 255 - v, v * 7 % 256) != Model(p, v, 255 - v, v * 7 % 256);
            EXPECT_EQ(wrong, 0) << p.name << (wide ? "" : ", plain");
        }
}

}  // namespace
