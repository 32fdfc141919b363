// A gdk-pixbuf loader for BMP files that reads and writes through the one
// door. Data fed in pieces are gathered; the headers are probed as they come,
// so that the size is known once they are in, whatever their kind; then the
// bytes they promise are awaited (or the load stops), decoded in one call
// straight into the pixbuf, and handed to the application row by row.
// Saving takes the option "depth".
// The backend names the module side of gdk-pixbuf's loader interface.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "integrations/gdk-pixbuf/translator_calls.h"
#include "runtime/door/reading.h"
#include "translator/format/bmp_constants.h"

namespace {

using Bytes = std::span<const uint8_t>;

// One sentence of the door's as a GError: capitalised, with its full stop.
void SetError(GError** error, GdkPixbufError code, const std::string& reason) {
    std::string sentence = reason;
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(sentence[0]));
    g_set_error(error, GDK_PIXBUF_ERROR, code, "%s.", sentence.c_str());
}

// A door failure under the code of its kind; refused bytes that do not even
// begin as a BMP file are of a type this loader does not know.
gboolean Failed(GError** error, const bmpt_error& e, Bytes file) {
    GdkPixbufError code = GDK_PIXBUF_ERROR_FAILED;  // input, output and usage
    if (e.kind == BMPT_ERROR_REFUSED) {
        const bool bmp = file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
        code = bmp ? GDK_PIXBUF_ERROR_CORRUPT_IMAGE : GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    } else if (e.kind == BMPT_ERROR_CUT_SHORT) {
        code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    } else if (e.kind == BMPT_ERROR_NO_MEMORY) {
        code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    }
    SetError(error, code, e.reason);
    return FALSE;
}

bool Rle(const bmpt_info& info) {
    return info.compression == kCompressionRle8 || info.compression == kCompressionRle4;
}

struct Load {
    GdkPixbufModuleSizeFunc size = nullptr;
    GdkPixbufModulePreparedFunc prepared = nullptr;
    GdkPixbufModuleUpdatedFunc updated = nullptr;
    gpointer user = nullptr;
    std::vector<uint8_t> bytes;
    bool headed = false;  // the headers are in, and `info` holds their facts
    bmpt_info info{};
    uint64_t rowBytes = 0;     // a stored row, padded
    uint64_t firstRowEnd = 0;  // the bytes by which a first row can have come
    uint64_t expected = 0;     // the bytes to wait for
    bool done = false;         // decoded, refused, or not wanted
};

// How many bytes to wait for: uncompressed rows exactly, run-length data at
// most twice the indices plus a code a row.
void Expect(Load& load) {
    const bmpt_info& info = load.info;
    const uint64_t rows = uint64_t(info.height);
    load.rowBytes = (uint64_t(info.width) * info.bits + 31) / 32 * 4;
    if (Rle(info)) {
        load.expected = info.data_offset + 2 * load.rowBytes * rows + 4 * rows + 2;
        load.firstRowEnd = info.data_offset + 2;  // one code
    } else {
        load.expected = info.data_offset + load.rowBytes * rows;
        load.firstRowEnd = info.data_offset + load.rowBytes;
    }
}

// Probes the headers gathered so far. Once they are in, the application
// learns the size; false, with the error set, for headers the door refuses,
// the pixel limit included.
bool ProbeHeaders(Load& load, GError** error) {
    bmpt_error e{};
    const int probed = bmpt_probe(load.bytes.data(), load.bytes.size(), nullptr, &load.info, &e);
    if (probed == BMPT_NEED_MORE) return true;
    if (probed != BMPT_OK) {
        load.done = true;
        return Failed(error, e, load.bytes);
    }
    load.headed = true;
    Expect(load);
    if (load.bytes.size() > load.expected) load.bytes.resize(load.expected);
    int width = load.info.width, height = load.info.height;
    if (load.size && width > 0 && height > 0) {
        load.size(&width, &height, load.user);
        if (width == 0 || height == 0) load.done = true;  // the application wants no pixels
    }
    return true;
}

// Sets rows [from, to) to 0, transparent or black.
void ClearRows(GdkPixbuf* pixbuf, int from, int to) {
    if (from >= to) return;
    const size_t stride = size_t(gdk_pixbuf_get_rowstride(pixbuf));
    const size_t end = std::min(stride * size_t(to), size_t(gdk_pixbuf_get_byte_length(pixbuf)));
    std::memset(gdk_pixbuf_get_pixels(pixbuf) + stride * size_t(from), 0,
                end - stride * size_t(from));
}

// Decodes what has been gathered and hands the rows over. A file cut short
// gives the rows it holds, and the reason as an error.
gboolean Finish(Load& load, GError** error) {
    load.done = true;
    std::vector<uint8_t> bytes = std::move(load.bytes);
    bmpt_error e{};
    // A tiny file may claim a huge image: until a row has come, the door
    // judges the file without image memory.
    if (!load.headed || bytes.size() < load.firstRowEnd) {
        if (!bmppixbuf::Readable(bytes, &e) || !load.headed) return Failed(error, e, bytes);
    }
    const bmpt_info& info = load.info;
    if (info.height == 0) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                 "the image has no rows, and a pixbuf holds at least one");
        return FALSE;
    }
    // Uncompressed rows that stop short: the rows held are decoded as a file
    // of their own, and the reason for the whole stays.
    int32_t rows = info.height;
    bmpt_error cut{};
    if (!Rle(info) && bytes.size() < load.expected && !bmppixbuf::Readable(bytes, &cut)) {
        rows = int32_t((bytes.size() - info.data_offset) / load.rowBytes);
        zefrt::door::ClaimStoredRows(bytes.data(), info, rows);
    }
    const int firstRow = info.top_down ? 0 : info.height - rows;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, info.has_alpha != 0, 8, info.width, info.height);
    if (!pixbuf) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                 "there is not enough memory for the image");
        return FALSE;
    }
    // Rows the file never delivers stay transparent or black. Which rows a
    // run-length stream that ends early has filled is not known, so its
    // image starts so throughout.
    if (Rle(info)) {
        gdk_pixbuf_fill(pixbuf, 0);
    } else {
        ClearRows(pixbuf, 0, firstRow);
        ClearRows(pixbuf, firstRow + rows, info.height);
    }
    bool begun = false;
    const bool decoded = bmppixbuf::DecodeInto(bytes, pixbuf, firstRow, &e, &begun);
    const bool partial =
        decoded ? rows < info.height : Rle(info) && begun && e.kind == BMPT_ERROR_CUT_SHORT;
    if (!decoded && !partial) {
        g_object_unref(pixbuf);
        return Failed(error, e, bytes);
    }
    if (load.prepared) load.prepared(pixbuf, nullptr, load.user);
    if (load.updated) {
        const int width = info.width;
        if (decoded) {
            for (int y = firstRow; y < firstRow + rows; ++y)
                load.updated(pixbuf, 0, y, width, 1, load.user);
        } else {
            load.updated(pixbuf, 0, 0, width, info.height, load.user);
        }
    }
    g_object_unref(pixbuf);
    if (partial) return Failed(error, decoded ? cut : e, bytes);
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

// gdk-pixbuf's entry points let no exception out: memory that cannot be had
// is an error like any other.
template <class Body>
gboolean Guarded(GError** error, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                 "there is not enough memory for the image");
        return FALSE;
    }
}

gboolean Gather(Load& load, const guchar* buf, guint size, GError** error) {
    if (load.done) return TRUE;  // what follows the image is not needed
    // Before the headers are in, they come in pieces of any size.
    size_t take = size;
    if (load.headed) take = size_t(std::min<uint64_t>(take, load.expected - load.bytes.size()));
    load.bytes.insert(load.bytes.end(), buf, buf + take);
    if (!load.headed) {
        if (!ProbeHeaders(load, error)) return FALSE;
        if (load.done || !load.headed) return TRUE;
    }
    if (load.bytes.size() >= load.expected) return Finish(load, error);
    return TRUE;
}

gboolean LoadIncrement(gpointer context, const guchar* buf, guint size, GError** error) {
    return Guarded(error, [&] { return Gather(*static_cast<Load*>(context), buf, size, error); });
}

gboolean StopLoad(gpointer context, GError** error) {
    Load* load = static_cast<Load*>(context);
    const gboolean ok = load->done || Guarded(error, [&] { return Finish(*load, error); });
    delete load;
    return ok;
}

// The depth a "depth" option names, by the door's names of its depths; -1
// with the error set for a name that is none of them.
int32_t DepthNamed(const char* name, GError** error) {
    const int32_t depth = bmpt_depth_from_name(name);
    if (depth >= 0) return depth;
    std::string names;
    for (int32_t d = 0; const char* depthName = bmpt_depth_name(d); ++d)
        names += std::string(d == 0 ? "" : bmpt_depth_name(d + 1) ? ", " : " and ") + depthName;
    SetError(error, GDK_PIXBUF_ERROR_BAD_OPTION,
             "the depth \"" + std::string(name) + "\" is not one of " + names);
    return -1;
}

// The option "depth" (8, 8rle, 16, 24 or 32). Not given: 32 for a pixbuf
// with alpha, which keeps it, else 24. The depths below 32 drop alpha.
gboolean SaveBmp(GdkPixbufSaveFunc save, gpointer user, GdkPixbuf* pixbuf, gchar** keys,
                 gchar** values, GError** error) {
    int32_t depth = gdk_pixbuf_get_has_alpha(pixbuf) ? BMPT_DEPTH_32 : BMPT_DEPTH_24;
    for (int i = 0; keys && keys[i]; ++i) {
        if (std::strcmp(keys[i], "depth") != 0) {
            SetError(error, GDK_PIXBUF_ERROR_BAD_OPTION,
                     std::string("the BMP writer has no option \"") + keys[i] +
                         "\"; it takes \"depth\"");
            return FALSE;
        }
        if ((depth = DepthNamed(values[i], error)) < 0) return FALSE;
    }
    bmppixbuf::EncodedFile file;
    bmpt_error e{};
    if (!bmppixbuf::EncodeBmp(pixbuf, depth, &file, &e)) {
        SetError(error,
                 e.kind == BMPT_ERROR_NO_MEMORY ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                : GDK_PIXBUF_ERROR_FAILED,
                 e.reason);
        return FALSE;
    }
    return save(reinterpret_cast<const gchar*>(file.bytes.get()), file.count, error, user);
}

gboolean SaveToCallback(GdkPixbufSaveFunc save, gpointer user, GdkPixbuf* pixbuf, gchar** keys,
                        gchar** values, GError** error) {
    return Guarded(error, [&] { return SaveBmp(save, user, pixbuf, keys, values, error); });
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
