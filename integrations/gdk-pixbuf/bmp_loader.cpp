// A gdk-pixbuf loader for BMP files that reads and writes through the
// translator module. Data fed in pieces are gathered until the headers' count
// of bytes has come (or the load stops), decoded in one call into the module,
// then handed to the application row by row. Saving takes the option "depth".
// The backend names the module side of gdk-pixbuf's loader interface.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "integrations/gdk-pixbuf/translator_calls.h"
#include "translator/format/bmp_header.h"
#include "translator/format/little_endian.h"
#include "translator/format/output_depth.h"
#include "translator/format/refusal_text.h"
#include "translator/host/result_codes.h"

namespace {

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

// Refuses what the file header and the BMP header alone condemn (not a BMP,
// an image too large) before the rest is gathered, and learns how many bytes
// to wait for: uncompressed rows exactly, run-length data at most twice the
// indices plus a code a row. A header the reader does not read is left to
// the decode, which gives the reason. False, with the error set, on a refusal.
bool ReadHeaders(Load& load, GError** error) {
    const std::vector<uint8_t>& b = load.bytes;
    BmpHeader header;
    if (b.size() >= 2 && !(b[0] == 'B' && b[1] == 'M')) {
        SetError(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "not a BMP file");
        load.done = true;
        return false;
    }
    if (b.size() < kFileHeaderBytes + 4) return true;
    ParseFileHeader(b.data(), &header);
    const uint32_t headerSize = Load32(b.data() + kFileHeaderBytes);
    if (!ReaderReadsHeaderSize(headerSize)) {
        load.expected = UINT64_MAX;  // gathered to the end
        return true;
    }
    if (b.size() < kFileHeaderBytes + uint64_t{headerSize}) return true;
    BmpRefusal refusal = ParseInfoHeader(b.data() + kFileHeaderBytes, headerSize, &header);
    if (refusal == BmpRefusal::kNone) refusal = LocateData(&header);
    if (refusal != BmpRefusal::kNone) {
        load.expected = UINT64_MAX;  // the decode gives the reason
        return true;
    }
    const uint64_t pixels = uint64_t(header.width) * uint64_t(header.height);
    if (pixels > bmppixbuf::kMostPixels) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, bmppixbuf::TooManyPixels(pixels));
        load.done = true;
        return false;
    }
    const uint64_t rows = uint64_t(header.height), stored = header.fileRowBytes;
    load.expected =
        header.dataStart + (header.Rle() ? 2 * stored * rows + 4 * rows + 2 : stored * rows);
    int width = header.width, height = header.height;
    if (load.size && width > 0 && height > 0) {
        load.size(&width, &height, load.user);
        if (width == 0 || height == 0) load.done = true;  // the application wants no pixels
    }
    return true;
}

// Why the gathered file did not decode, in words.
std::string FailureSentence(const std::vector<uint8_t>& bytes, uint32_t result) {
    BmpHeader header;
    const BmpRefusal refusal = ParseBmp(bytes.data(), bytes.size(), bytes.size(), &header, nullptr);
    if (refusal != BmpRefusal::kNone) return RefusalSentence(refusal, header);
    if (result == kErrNoMemory) return "there is not enough memory to decode it";
    if (header.Rle()) return "the run-length data end before the last row or inside a code";
    return "the module could not decode it (code " + bmppixbuf::CodeText(result) + ")";
}

// Decodes what has been gathered and hands the rows over. A file cut short
// gives the rows it has, and the reason as an error.
gboolean Finish(Load& load, GError** error) {
    load.done = true;
    std::vector<uint8_t> bytes = std::move(load.bytes);
    bmppixbuf::Decoded image = bmppixbuf::DecodeBmp(bytes);
    if (!image.pixbuf) {
        if (!image.error.empty()) {
            SetError(error, GDK_PIXBUF_ERROR_FAILED, image.error);
        } else {
            SetError(error,
                     image.result == kErrNoMemory ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                  : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     FailureSentence(bytes, image.result));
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
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, FailureSentence(bytes, image.result));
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
    // Before the count is known, the headers come in pieces of any size.
    size_t take = size;
    if (load.expected != 0)
        take = size_t(std::min<uint64_t>(take, load.expected - load.bytes.size()));
    load.bytes.insert(load.bytes.end(), buf, buf + take);
    if (load.expected == 0) {
        if (!ReadHeaders(load, error)) return FALSE;
        if (load.done) return TRUE;
        if (load.expected != 0 && load.bytes.size() > load.expected)
            load.bytes.resize(load.expected);
    }
    if (load.expected != 0 && load.bytes.size() >= load.expected) return Finish(load, error);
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

// The option "depth" (8, 8rle, 16, 24 or 32; 24 when not given).
gboolean SaveBmp(GdkPixbufSaveFunc save, gpointer user, GdkPixbuf* pixbuf, gchar** keys,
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
    bool known = false;
    for (const OutputDepth& d : kOutputDepths) known = known || depth == d.name;
    if (!known) {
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
