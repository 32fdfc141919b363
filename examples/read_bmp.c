/* read_bmp_c FILE: reads a BMP file through the C API and prints its size, depth,
 * header kind and top-left pixel, or why it cannot be read. */
#include <bmptranslator/bmpt.h>
#include <stdio.h>

static const char* const kKinds[] = {
    "unknown",   "core",      "info",          "info with masks", "info with alpha mask",
    "version-4", "version-5", "OS/2 version-2"};

int main(int argc, char** argv) {
    if (argc != 2) return fprintf(stderr, "usage: %s FILE\n", argv[0]), 2;
    unsigned char head[2048]; /* the longest headers with the largest colour table */
    FILE* file = fopen(argv[1], "rb");
    size_t count = file ? fread(head, 1, sizeof head, file) : 0;
    if (file) fclose(file);
    /* The headers' facts from the first bytes; where those end too soon, or
     * the file cannot be opened, the read says why. */
    bmpt_info info;
    bmpt_image* image = NULL;
    bmpt_error error;
    if (bmpt_probe(head, count, NULL, &info, &error) == BMPT_FAILED ||
        bmpt_read_file(argv[1], BMPT_LAYOUT_RGB, NULL, &image, &error) != BMPT_OK)
        return fprintf(stderr, "%s: %s.\n", argv[1], error.reason), 1;
    int kind = info.header_kind < (int)(sizeof kKinds / sizeof *kKinds) ? info.header_kind : 0;
    printf("%d x %d, %u bits, %s header", image->width, image->height, info.bits, kKinds[kind]);
    if (image->height > 0) /* a 0-row image has no pixels */
        printf(", top left %02x%02x%02x", image->pixels[0], image->pixels[1], image->pixels[2]);
    printf("\n");
    bmpt_image_free(image);
    return 0;
}
