// read_bmp FILE.bmp: reads a BMP file into an RGB image in memory and prints
// its size and corner pixels, or why it cannot be read.
#include <bmptranslator/bmpt.hpp>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_bmp FILE.bmp\n");
        return 2;
    }
    zefrt::Image image;  // owns its pixels; rows from the top, 3 bytes a pixel
    if (zefrt::Error e = zefrt::ReadBmp(argv[1], &image, BMPT_LAYOUT_RGB)) {
        std::fprintf(stderr, "%s: %s.\n", argv[1], e.reason.c_str());
        return 1;
    }
    if (image.height() == 0) {  // a file of 0 rows holds no pixel to show
        std::printf("%d x 0, no pixels\n", image.width());
        return 0;
    }
    const uint8_t* first = image.row(0);
    const uint8_t* last = image.row(image.height() - 1) + size_t(image.width() - 1) * 3;
    std::printf("%d x %d, top left %02x%02x%02x, bottom right %02x%02x%02x\n", image.width(),
                image.height(), first[0], first[1], first[2], last[0], last[1], last[2]);
    return 0;
}
