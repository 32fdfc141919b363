// Images made in code for the demo, the tests and the benchmarks: a
// photograph-like scene (soft light, textured ground, shaded balls, grain)
// and a flat graphic (few colours in large areas, as charts and screenshots
// are). Both are RGB, rows from the top, and the same for the same size and
// seed on every machine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bmpx::samples {

struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width * 3 bytes a row, top row first

    uint8_t* row(int32_t y) { return pixels.data() + size_t(y) * size_t(width) * 3; }
    const uint8_t* row(int32_t y) const { return pixels.data() + size_t(y) * size_t(width) * 3; }
};

namespace detail {

inline uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Smooth lattice noise in [0, 1], four octaves.
inline float Noise(float x, float y, uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1;
    for (int octave = 0; octave < 4; ++octave) {
        const float fx = std::floor(x), fy = std::floor(y);
        const int32_t ix = int32_t(fx), iy = int32_t(fy);
        float tx = x - fx, ty = y - fy;
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        auto at = [&](int32_t dx, int32_t dy) {
            return float(Hash(ix + dx, iy + dy, seed + uint32_t(octave)) & 0xFFFF) / 65535.0f;
        };
        const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
        const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
        sum += amplitude * (top + (bottom - top) * ty);
        weight += amplitude;
        amplitude *= 0.5f;
        x *= 2.03f;
        y *= 2.03f;
    }
    return sum / weight;
}

inline uint8_t Clamp(float v) {
    return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

}  // namespace detail

// Sky with a soft sun, rolling hills with a textured surface, three shaded
// balls and a little grain: many colours, smooth gradients and edges, as a
// photograph has.
inline RgbImage Photo(int32_t width, int32_t height, uint32_t seed = 1) {
    using namespace detail;
    RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    const float scale = 1.0f / float(std::max(width, height));
    struct Ball {
        float x, y, r, red, green, blue;
    };
    const Ball balls[] = {{0.30f, 0.62f, 0.11f, 200, 40, 30},
                          {0.58f, 0.70f, 0.08f, 40, 90, 190},
                          {0.80f, 0.58f, 0.06f, 230, 200, 60}};
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = image.row(y);
        const float v = float(y) * scale;
        for (int32_t x = 0; x < width; ++x) {
            const float u = float(x) * scale;
            const float horizon = 0.42f + 0.06f * std::sin(u * 7.0f + float(seed)) +
                                  0.04f * Noise(u * 4, 0.5f, seed + 11);
            float r, g, b;
            if (v < horizon) {
                // Sky: deep blue at the top, pale near the horizon, a warm sun.
                const float t = v / horizon;
                const float du = u - 0.72f, dv = v - 0.18f;
                const float sun = std::exp(-(du * du + dv * dv) * 60.0f);
                const float cloud = std::max(0.0f, Noise(u * 6, v * 12, seed + 5) - 0.55f) * 2.2f;
                r = 60 + 120 * t + 180 * sun + 150 * cloud;
                g = 110 + 100 * t + 150 * sun + 150 * cloud;
                b = 200 + 40 * t + 60 * sun + 120 * cloud;
            } else {
                // Ground: grass and earth in patches, darker towards the front.
                const float depth = (v - horizon) / (1.0f - horizon + 1e-3f);
                const float patch = Noise(u * 9, v * 9, seed + 7);
                const float grain = Noise(u * 80, v * 80, seed + 3);
                const float light = 1.1f - 0.5f * depth + 0.3f * (grain - 0.5f);
                r = (60 + 90 * patch) * light;
                g = (110 + 60 * (1 - patch)) * light;
                b = (30 + 40 * patch) * light;
            }
            for (const Ball& ball : balls) {
                const float dx = (u - ball.x) / ball.r, dy = (v - ball.y) / ball.r;
                const float d2 = dx * dx + dy * dy;
                if (d2 >= 1) continue;
                // Lit from the upper right, with a highlight and a soft rim.
                const float z = std::sqrt(1 - d2);
                const float diffuse = std::max(0.0f, 0.5f * dx - 0.6f * dy + 0.62f * z);
                const float glint = std::pow(std::max(0.0f, 0.4f * dx - 0.5f * dy + 0.77f * z), 40);
                const float edge = std::min(1.0f, (1 - d2) * 25);
                const float shade = 0.15f + 0.85f * diffuse;
                r = r + (ball.red * shade + 255 * glint - r) * edge;
                g = g + (ball.green * shade + 255 * glint - g) * edge;
                b = b + (ball.blue * shade + 255 * glint - b) * edge;
            }
            const float noise = float(int32_t(Hash(x, y, seed) % 9) - 4);
            p[3 * x] = Clamp(r + noise);
            p[3 * x + 1] = Clamp(g + noise);
            p[3 * x + 2] = Clamp(b + noise);
        }
    }
    return image;
}

// A bar chart on a white page: a title band, grid lines, bars in six
// colours, a legend: fewer than 16 colours in long runs.
inline RgbImage Graphic(int32_t width, int32_t height) {
    RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    const uint8_t colours[6][3] = {{31, 119, 180}, {255, 127, 14},  {44, 160, 44},
                                   {214, 39, 40},  {148, 103, 189}, {140, 86, 75}};
    const int32_t top = height / 8, bottom = height - height / 10, left = width / 10;
    const int32_t bars = 12, slot = (width - left - width / 20) / bars;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = image.row(y);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t c[3] = {255, 255, 255};
            if (y < top / 2) {
                c[0] = 40, c[1] = 50, c[2] = 70;  // title band
            } else if (y >= top && y < bottom && x >= left) {
                const int32_t bar = (x - left) / slot, within = (x - left) % slot;
                const int32_t barTop =
                    top + int32_t((detail::Hash(bar, 0, 9) % 1000) * uint32_t(bottom - top) / 1400);
                if (bar < bars && within > slot / 6 && within < slot - slot / 6 && y > barTop) {
                    const uint8_t* colour = colours[bar % 6];
                    c[0] = colour[0], c[1] = colour[1], c[2] = colour[2];
                } else if ((bottom - y) % (height / 12) == 0) {
                    c[0] = c[1] = c[2] = 210;  // grid line
                }
            } else if ((x == left - 1 && y >= top && y <= bottom) || (y == bottom && x >= left)) {
                c[0] = c[1] = c[2] = 0;  // axes
            }
            p[3 * x] = c[0], p[3 * x + 1] = c[1], p[3 * x + 2] = c[2];
        }
    }
    return image;
}

// The peak signal-to-noise ratio of `b` against `a` in decibels; infinity
// when they are equal.
inline double Psnr(const RgbImage& a, const RgbImage& b) {
    double squares = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squares += d * d;
    }
    if (squares == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * double(a.pixels.size()) / squares);
}

}  // namespace bmpx::samples
