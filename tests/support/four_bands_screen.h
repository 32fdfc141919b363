// What the screen tests show a system viewer and read back from its window:
// a 2-bit BMP file of four colour bands, which only our readers decode, and
// the count of each band's colour in the window's pixels.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/platform/xvfb_server.h"
#include "tests/support/bmp_builder.h"

namespace bmp_test {

// Each band is 64 columns wide and this many pixels in all.
constexpr int kBandPixels = 64 * 160;

// 256 x 160, four bands of 64 columns: red, green, blue, yellow. Stored
// rows of 64 bytes, 10,240 of them after the headers and the table. The
// headers are written out: through InfoHeader, inlined here, g++ -O3 sees
// an overflow that is not there and -Werror stops the build.
inline Bytes FourBands() {
    Bytes file = Hex(
        "42 4D  46 28 00 00  00 00 00 00  46 00 00 00"           // "BM", size, offset 70
        "  28 00 00 00  00 01 00 00  A0 00 00 00  01 00  02 00"  // 256 x 160, 2 bits
        "  00 00 00 00  00 28 00 00  13 0B 00 00  13 0B 00 00  00 00 00 00  00 00 00 00"
        "  00 00 FF 00  00 FF 00 00  FF 00 00 00  00 FF FF 00");  // the four colours
    Bytes row(64);
    for (int x = 0; x < 256; ++x) row[size_t(x) / 4] |= uint8_t((x / 64) << (6 - 2 * (x % 4)));
    for (int y = 0; y < 160; ++y) file.insert(file.end(), row.begin(), row.end());
    return file;
}

// Pixels of each band's colour in the screenshot.
inline std::vector<int> BandPixels(const Screenshot& shot) {
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    std::vector<int> counts(4, 0);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::memcmp(shot.At(x, y), colours[c], 3) == 0) ++counts[size_t(c)];
    return counts;
}

// The window's pixels once every band shows whole, or at the last try: the
// image is drawn a moment after the window is mapped.
inline Screenshot WaitForBands(const XvfbServer& server, Window w, std::vector<int>* bands) {
    Screenshot shot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        shot = TakeScreenshot(server, w);
        *bands = BandPixels(shot);
    } while (*std::min_element(bands->begin(), bands->end()) < kBandPixels &&
             std::chrono::steady_clock::now() < deadline);
    return shot;
}

}  // namespace bmp_test
