// write_bmp OUT.bmp DEPTH: writes a 64 x 48 image made in memory as a BMP file
// at DEPTH (8, 8rle, 16, 24 or 32).
#include <bmptranslator/bmpt.hpp>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    const int32_t depth = argc == 3 ? bmpt_depth_from_name(argv[2]) : -1;
    if (depth < 0) {
        std::fprintf(stderr, "usage: write_bmp OUT.bmp 8|8rle|16|24|32\n");
        return 2;
    }
    // The image is the caller's: a description over pixels it holds, rows
    // from the top, here packed 3 bytes a pixel.
    constexpr int32_t kWidth = 64, kHeight = 48;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 3];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = 128;
        }
    }
    bmpt_image image{};
    image.width = kWidth;
    image.height = kHeight;
    image.layout = BMPT_LAYOUT_RGB;
    image.stride = size_t(kWidth) * 3;
    image.pixels = pixels.data();
    image.x_dpi = image.y_dpi = 72;
    // RGB at 8 bits goes through the module's fixed palette and its dither.
    if (zefrt::Error e = zefrt::WriteBmp(argv[1], image, bmpt_depth(depth))) {
        std::fprintf(stderr, "%s: %s.\n", argv[1], e.reason.c_str());
        return 1;
    }
    std::printf("wrote %s: %d x %d at depth %s\n", argv[1], kWidth, kHeight, argv[2]);
    return 0;
}
