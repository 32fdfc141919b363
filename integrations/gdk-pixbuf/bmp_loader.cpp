// A gdk-pixbuf loader for BMP files that reads and writes through the
// translator module. Data fed in pieces are gathered until the headers' count
// of bytes has come (or the load stops), decoded in one call into the module,
// then handed to the application row by row. Saving takes the option "depth".
// The module side of gdk-pixbuf's loader interface.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmpx/bmp_probe.h"
#include "bmpx/depth_option.h"
#include "integrations/gdk-pixbuf/translator_calls.h"
#include "translator/host/result_codes.h"

namespace {

// A tiny file may claim a huge image: above this it is refused from its header.
constexpr uint64_t kMostPixels = uint64_t{1} << 28;

void SetError(GError** error, GdkPixbufError code, const std::string& reason) {
    std::string sentence = reason;
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(sentence[0]));
    g_set_error(error, GDK_PIXBUF_ERROR, code, "%s.", sentence.c_str());
}

struct Load {
    GdkPixbufModuleSizeFunc size = nullptr;
    GdkPixbufModulePreparedFunc prepared = nullptr;
    GdkPixbufModuleUpdatedFunc updated = nullptr;
    gpointer user = nullptr;
    std::vector<uint8_t> bytes;
    uint64_t expected = 0;  // known once the headers have come
    bool done = false;      // decoded, refused, or not wanted
};

// The headers are in once the file header, the BMP header and its masks are.
bool HeadersIn(const std::vector<uint8_t>& b) {
    if (b.size() < 18) return false;
    const uint32_t headerSize = b[14] | b[15] << 8 | b[16] << 16 | uint32_t(b[17]) << 24;
    return b.size() >= std::min<uint64_t>(bmpx::kProbeBytes, 14 + uint64_t(headerSize) + 12);
}

// Refuses what the headers alone condemn (not a BMP, an image too large)
// before the rest is gathered, and learns how many bytes to wait for.
bool ReadHeaders(Load& load, GError** error) {
    const bmpx::BmpProbe probe = bmpx::ProbeBmp(load.bytes, UINT64_MAX);
    if (!probe.signature) {
        SetError(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "not a BMP file");
        return false;
    }
    if (probe.Pixels() > kMostPixels) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                 "the image claims " + std::to_string(probe.Pixels()) +
                     " pixels, more than the limit of " + std::to_string(kMostPixels));
        return false;
    }
    load.expected = probe.MostFileBytes();
    int width = probe.width, height = static_cast<int>(probe.Rows());
    if (load.size && width > 0 && height > 0) {
        load.size(&width, &height, load.user);
        if (width == 0 || height == 0) load.done = true;  // the application wants no pixels
    }
    return true;
}

// Decodes what has been gathered and hands the rows over. A file cut short
// gives the rows it has, and the reason as an error.
gboolean Finish(Load& load, GError** error) {
    load.done = true;
    const bmpx::BmpProbe probe = bmpx::ProbeBmp(load.bytes, load.bytes.size());
    bmppixbuf::Decoded image = bmppixbuf::DecodeBmp(std::move(load.bytes));
    if (!image.pixbuf) {
        if (!image.error.empty()) {
            SetError(error, GDK_PIXBUF_ERROR_FAILED, image.error);
        } else {
            SetError(error,
                     image.result == kErrNoMemory ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                  : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     bmpx::FailureReason(probe, image.result));
        }
        return FALSE;
    }
    if (load.prepared) load.prepared(image.pixbuf, nullptr, load.user);
    const int width = gdk_pixbuf_get_width(image.pixbuf);
    for (size_t y = 0; y < image.rows.size(); ++y) {
        if (image.rows[y] && load.updated)
            load.updated(image.pixbuf, 0, static_cast<int>(y), width, 1, load.user);
    }
    g_object_unref(image.pixbuf);
    if (image.result != kOk) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, bmpx::FailureReason(probe, image.result));
        return FALSE;
    }
    return TRUE;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError**) {
    auto* load = new Load;
    load->size = size;
    load->prepared = prepared;
    load->updated = updated;
    load->user = user;
    return load;
}

gboolean LoadIncrement(gpointer context, const guchar* buf, guint size, GError** error) {
    Load& load = *static_cast<Load*>(context);
    if (load.done) return TRUE;  // what follows the image is not needed
    const bool hadHeaders = load.expected != 0;
    size_t take = size;
    if (hadHeaders)
        take = static_cast<size_t>(std::min<uint64_t>(take, load.expected - load.bytes.size()));
    load.bytes.insert(load.bytes.end(), buf, buf + take);
    if (!hadHeaders && HeadersIn(load.bytes)) {
        if (!ReadHeaders(load, error)) {
            load.done = true;
            return FALSE;
        }
        if (load.done) return TRUE;
        if (load.bytes.size() > load.expected) load.bytes.resize(load.expected);
    }
    if (load.expected != 0 && load.bytes.size() >= load.expected) return Finish(load, error);
    return TRUE;
}

gboolean StopLoad(gpointer context, GError** error) {
    Load* load = static_cast<Load*>(context);
    gboolean ok = TRUE;
    if (!load->done) ok = Finish(*load, error);
    delete load;
    return ok;
}

// The option "depth" (8, 8rle, 16, 24 or 32; 24 when not given).
gboolean SaveToCallback(GdkPixbufSaveFunc save, gpointer user, GdkPixbuf* pixbuf, gchar** keys,
                        gchar** values, GError** error) {
    std::string depth = "24";
    for (int i = 0; keys && keys[i]; ++i) {
        if (std::strcmp(keys[i], "depth") != 0) {
            SetError(error, GDK_PIXBUF_ERROR_BAD_OPTION,
                     std::string("the BMP writer has no option \"") + keys[i] +
                         "\"; it takes \"depth\"");
            return FALSE;
        }
        depth = values[i];
    }
    if (!bmpx::FindDepth(depth)) {
        SetError(error, GDK_PIXBUF_ERROR_BAD_OPTION,
                 "the depth \"" + depth + "\" is not one of 8, 8rle, 16, 24 and 32");
        return FALSE;
    }
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!bmppixbuf::EncodeBmp(pixbuf, depth, &bytes, &reason)) {
        SetError(error, GDK_PIXBUF_ERROR_FAILED, reason);
        return FALSE;
    }
    return save(reinterpret_cast<const gchar*>(bytes.data()), bytes.size(), error, user);
}

gboolean WriteToFile(const gchar* bytes, gsize count, GError** error, gpointer file) {
    if (std::fwrite(bytes, 1, count, static_cast<FILE*>(file)) == count) return TRUE;
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_IO, "Cannot write the BMP file.");
    return FALSE;
}

gboolean Save(FILE* file, GdkPixbuf* pixbuf, gchar** keys, gchar** values, GError** error) {
    return SaveToCallback(WriteToFile, file, pixbuf, keys, values, error);
}

gboolean IsSaveOptionSupported(const gchar* key) {
    return std::strcmp(key, "depth") == 0;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
    module->save = Save;
    module->save_to_callback = SaveToCallback;
    module->is_save_option_supported = IsSaveOptionSupported;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    static GdkPixbufModulePattern signature[] = {{const_cast<gchar*>("BM"), nullptr, 100},
                                                 {nullptr, nullptr, 0}};
    static const gchar* mimeTypes[] = {"image/bmp", "image/x-bmp", "image/x-MS-bmp", nullptr};
    static const gchar* extensions[] = {"bmp", nullptr};
    info->name = const_cast<gchar*>("bmp");
    info->signature = signature;
    info->description = const_cast<gchar*>("BMP, read and written by the BMP translator module");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("Unknown");
}

}  // extern "C"
