#include "integrations/gdk-pixbuf/translator_calls.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/door/shared_module.h"

namespace bmppixbuf {
namespace {

// The module for every door call, loaded on the first and kept for the life
// of the process (the loader is never unloaded either). Installed, the loader
// lies three folders below the library folder that holds the module; in the
// build folder, beside it.
bool LoadModule(bmpt_error* error) {
    if (zefrt::door::Failure f = zefrt::door::LoadSharedModuleForPlugin({".", "../../.."})) {
        f.CopyTo(error);
        return false;
    }
    return true;
}

bmpt_input InputOf(std::span<const uint8_t> file) {
    return {nullptr, file.data(), file.size()};
}

// A pixbuf's dots per inch under `key` ("x-dpi", as image loaders set it),
// 72 where it has none that is a positive whole number.
int32_t DotsPerInch(const GdkPixbuf* pixbuf, const char* key) {
    const gchar* text = gdk_pixbuf_get_option(const_cast<GdkPixbuf*>(pixbuf), key);
    if (!text) return 72;
    char* end = nullptr;
    const long dpi = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && dpi >= 1 && dpi <= INT32_MAX ? int32_t(dpi) : 72;
}

}  // namespace

bool DecodeInto(std::span<const uint8_t> file, GdkPixbuf* pixbuf, int firstRow, bmpt_error* error,
                bool* begun) {
    *begun = false;
    if (!LoadModule(error)) return false;
    const uint64_t stride = uint64_t(gdk_pixbuf_get_rowstride(pixbuf));
    const uint64_t skipped = stride * uint64_t(firstRow);
    bmpt_image image{};
    image.layout = gdk_pixbuf_get_has_alpha(pixbuf) ? BMPT_LAYOUT_RGBA : BMPT_LAYOUT_RGB;
    image.stride = stride;
    image.pixels = gdk_pixbuf_get_pixels(pixbuf) + skipped;
    const bmpt_input input = InputOf(file);
    const int read = bmpt_read_into(&input, &image, gdk_pixbuf_get_byte_length(pixbuf) - skipped,
                                    nullptr, error);
    // The read fills in the size as the image begins.
    *begun = image.width > 0;
    return read == BMPT_OK;
}

bool Readable(std::span<const uint8_t> file, bmpt_error* error) {
    if (!LoadModule(error)) return false;
    const bmpt_row_sink nothing{nullptr, nullptr, [](void*, int32_t, const uint8_t*) { return 0; }};
    const bmpt_input input = InputOf(file);
    return bmpt_read_rows(&input, BMPT_LAYOUT_RGB, BMPT_ORDER_STORED, &nothing, nullptr, error) ==
           BMPT_OK;
}

bool EncodeBmp(const GdkPixbuf* pixbuf, int32_t depth, EncodedFile* out, bmpt_error* error) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
        zefrt::door::Usage("only 8-bit RGB and RGBA images can be written").CopyTo(error);
        return false;
    }
    if (!LoadModule(error)) return false;
    bmpt_image image{};
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    image.layout = channels == 4 ? BMPT_LAYOUT_RGBA : BMPT_LAYOUT_RGB;
    image.stride = uint64_t(gdk_pixbuf_get_rowstride(pixbuf));
    // Only read by the write.
    image.pixels = const_cast<uint8_t*>(gdk_pixbuf_read_pixels(pixbuf));
    image.x_dpi = DotsPerInch(pixbuf, "x-dpi");
    image.y_dpi = DotsPerInch(pixbuf, "y-dpi");
    uint8_t* bytes = nullptr;
    if (bmpt_write_memory(&image, depth, nullptr, &bytes, &out->count, error) != BMPT_OK)
        return false;
    out->bytes.reset(bytes);
    return true;
}

}  // namespace bmppixbuf
