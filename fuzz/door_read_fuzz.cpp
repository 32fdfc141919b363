// The one door's reads on any bytes: the first input byte picks the layout
// (bits 0-1), strict reading (bit 2), the call (bits 3-4: whole, into a
// buffer with slack in its stride, rows as stored, rows from the top); the
// rest is the file. Every call must give an image that agrees with the
// probe, or a failure with a kind and a sentence. The pixel limit is 2^22,
// as bmpx refuses huge images from the header.
#include <bmptranslator/bmpt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken contract: %s\n", what);
        std::abort();
    }
}

void RequireFailure(const bmpt_error& e) {
    Require(e.kind != BMPT_ERROR_NONE, "a failure has a kind");
    Require(e.reason[0] != '\0', "a failure has a sentence");
    Require(std::strstr(e.reason, "kErr") == nullptr && std::strstr(e.reason, "0x") == nullptr,
            "a sentence names no code");
}

struct Rows {
    bmpt_image image{};
    int32_t count = 0;
    int32_t last = -1;
    bool topFirst = false;

    static int Begin(void* self, const bmpt_image* image) {
        static_cast<Rows*>(self)->image = *image;
        return 0;
    }
    static int Row(void* self, int32_t y, const uint8_t* pixels) {
        auto* rows = static_cast<Rows*>(self);
        Require(y >= 0 && y < rows->image.height, "a row inside the image");
        Require(!rows->topFirst || y == rows->last + 1, "rows from the top in order");
        Require(rows->image.stride == 0 || pixels != nullptr, "a row has pixels");
        // Touch the row's every byte, so that a short one shows.
        volatile uint8_t sum = 0;
        for (uint64_t i = 0; i < rows->image.stride; ++i) sum = uint8_t(sum + pixels[i]);
        rows->last = y;
        ++rows->count;
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const uint8_t* file = data + 1;
    const size_t count = size - 1;
    bmpt_options options;
    bmpt_options_init(&options);
    options.strict = (choice >> 2) & 1;
    options.max_pixels = uint64_t{1} << 22;
    const int32_t layout = choice & 3;
    bmpt_error e;
    bmpt_info info;
    const int probed = bmpt_probe(file, count, &options, &info, &e);
    if (probed == BMPT_FAILED) RequireFailure(e);
    const bmpt_input input{nullptr, file, count};

    switch ((choice >> 3) & 3) {
        case 0: {
            bmpt_image* image = nullptr;
            if (bmpt_read_memory(file, count, layout, &options, &image, &e) != BMPT_OK) {
                RequireFailure(e);
                Require(image == nullptr, "no image on failure");
                break;
            }
            Require(probed == BMPT_OK, "what reads, probes");
            Require(image->width == info.width && image->height == info.height, "the probe's size");
            Require(layout != BMPT_LAYOUT_STORED || image->layout == info.layout,
                    "the probe's layout");
            Require(bmpt_image_bytes(&info, image->layout, 0) ==
                        (image->height ? image->stride * uint64_t(image->height) : 0),
                    "the probe's byte count");
            bmpt_image_free(image);
            break;
        }
        case 1: {
            if (probed != BMPT_OK) break;
            const int32_t want = layout == BMPT_LAYOUT_STORED ? info.layout : layout;
            const uint64_t stride = bmpt_row_bytes(&info, want) + 3;
            const uint64_t bytes = bmpt_image_bytes(&info, want, stride);
            std::vector<uint8_t> memory(static_cast<size_t>(bytes));
            bmpt_image image{};
            image.layout = layout;
            image.stride = stride;
            image.pixels = memory.data();
            if (bmpt_read_into(&input, &image, bytes, &options, &e) != BMPT_OK) RequireFailure(e);
            break;
        }
        default: {
            Rows rows;
            rows.topFirst = ((choice >> 3) & 3) == 3;
            const bmpt_row_sink sink{&rows, &Rows::Begin, &Rows::Row};
            const int32_t order = rows.topFirst ? BMPT_ORDER_TOP_FIRST : BMPT_ORDER_STORED;
            if (bmpt_read_rows(&input, layout, order, &sink, &options, &e) != BMPT_OK) {
                RequireFailure(e);
                break;
            }
            Require(rows.count == rows.image.height, "every row once");
            break;
        }
    }
    return 0;
}
