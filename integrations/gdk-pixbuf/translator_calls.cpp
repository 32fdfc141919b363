#include "integrations/gdk-pixbuf/translator_calls.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "runtime/bmp_adapter.h"
#include "runtime/dict.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/pixel_source_base.h"
#include "runtime/receptor_base.h"
#include "translator/format/output_depth.h"

namespace bmppixbuf {
namespace {

std::mutex& ModuleLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The module, loaded once and kept for the life of the process: the loader is
// never unloaded either. Installed, the loader lies three folders below the
// library folder that holds the module; in the build folder, beside it.
const zefrt::Module* LoadedModule(std::string* error) {
    static auto* module = new zefrt::Module;
    if (module->loaded()) return module;
    Dl_info self{};
    std::vector<std::string> folders;
    if (dladdr(reinterpret_cast<void*>(&LoadedModule), &self) && self.dli_fname) {
        const std::string own = FolderOf(self.dli_fname);
        folders = {own, own + "/../../.."};
    }
    if (module->Load({}, folders)) return module;
    *error = module->error();
    return nullptr;
}

// The bytes of a file as the module is to read them: later header versions
// and OS/2 headers presented through the runtime's adapter as the 40-byte
// kind. What the adapter says of the header's alpha comes back too.
StorageSpec PresentToModule(zefrt::Host& host, std::vector<uint8_t> bytes,
                            zefrt::BmpAdaptation* adaptation) {
    const StorageSpec original = host.AddMemory(std::move(bytes));
    if (zefrt::AdaptBmp(host, original, adaptation) != kOk) {
        *adaptation = zefrt::BmpAdaptation{};
        return original;
    }
    return adaptation->storage;
}

// Takes the image into a new pixbuf: RGBA where the file has alpha, RGB
// otherwise (the module expands indices), rows placed where they belong.
class PixbufReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    explicit PixbufReceptor(Decoded* out) : out_(out) {}

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount, ImageSize*,
                           uint32_t, int32_t rowOrderCount, int32_t*) override {
        if (layoutCount <= 0 || sizeCount <= 0 || rowOrderCount <= 0) return kErrInvalid;
        bool rgba = false, rgb = false;
        for (int32_t i = 0; i < layoutCount; ++i) {
            rgba = rgba || layouts[i] == kLayoutRGBA;
            rgb = rgb || layouts[i] == kLayoutRGB;
        }
        if (!rgba && !rgb) return kErrInvalid;
        layouts[0] = rgba ? kLayoutRGBA : kLayoutRGB;
        return kOk;
    }

    ZefResult BeginImage(const ImageDescription* d) override {
        if (!d || d->width <= 0 || d->height <= 0 || out_->pixbuf) return kErrInvalid;
        if (const uint64_t pixels = uint64_t(d->width) * uint64_t(d->height);
            pixels > kMostPixels) {
            out_->error = TooManyPixels(pixels);
            return kErrInvalid;
        }
        channels_ = d->layout == kLayoutRGBA ? 4 : 3;
        out_->pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, channels_ == 4, 8, d->width, d->height);
        if (!out_->pixbuf) return kErrNoMemory;
        // Rows a short file never delivers stay transparent or black.
        gdk_pixbuf_fill(out_->pixbuf, 0);
        // Nothing may be thrown into the module that called.
        try {
            out_->rows.assign(static_cast<size_t>(d->height), false);
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        width_ = d->width;
        return kOk;
    }

    ZefResult PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) override {
        const size_t rowBytes = static_cast<size_t>(width_) * channels_;
        if (!out_->pixbuf || rowIndex < 0 || static_cast<size_t>(rowIndex) >= out_->rows.size() ||
            !bytes || byteCount < 0 || static_cast<size_t>(byteCount) < rowBytes)
            return kErrInvalid;
        guchar* pixels = gdk_pixbuf_get_pixels(out_->pixbuf);
        const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(out_->pixbuf));
        std::memcpy(pixels + stride * static_cast<size_t>(rowIndex), bytes, rowBytes);
        out_->rows[static_cast<size_t>(rowIndex)] = true;
        return kOk;
    }

    ZefResult EndImage() override {
        out_->complete = true;
        return kOk;
    }

  private:
    Decoded* out_;
    int channels_ = 3;
    int32_t width_ = 0;
};

// Many writers leave the fourth byte of 32-bit pixels 0: such an image is
// shown opaque rather than not at all.
void OpaqueWhenAlphaAllZero(GdkPixbuf* pixbuf) {
    if (!gdk_pixbuf_get_has_alpha(pixbuf)) return;
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < height; ++y) {
            guchar* row = pixels + stride * static_cast<size_t>(y);
            for (int x = 0; x < width; ++x) {
                if (pass == 0 && row[4 * x + 3] != 0) return;
                if (pass == 1) row[4 * x + 3] = 255;
            }
        }
    }
}

// Offers a pixbuf's rows, RGBA or RGB as the pixbuf holds them, in either
// row order (RLE8 takes the bottom row first).
class PixbufSource final : public zefrt::PixelSourceBase {
  public:
    explicit PixbufSource(const GdkPixbuf* pixbuf) : pixbuf_(pixbuf) {}

    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId*) override {
        if (!receptor) return kErrInvalid;
        const bool alpha = gdk_pixbuf_get_n_channels(pixbuf_) == 4;
        const int32_t width = gdk_pixbuf_get_width(pixbuf_),
                      height = gdk_pixbuf_get_height(pixbuf_);
        PixelLayout layouts[] = {alpha ? kLayoutRGBA : kLayoutRGB};
        ImageSize size{height, width};
        int32_t orders[] = {kRowOrderTopDown, kRowOrderBottomUp};
        if (ZefResult r = receptor->SelectFormat(1, layouts, 1, &size, 0, 2, orders)) return r;
        ImageDescription d{};
        d.width = width;
        d.height = height;
        d.hResolution = d.vResolution = 72;
        d.layout = layouts[0];
        d.components = alpha ? 4 : 3;
        d.componentBits = 8;
        const int64_t rowBytes = RowBytesFor(width, d.components, 8);
        if (rowBytes > INT32_MAX) return kErrInvalid;
        d.rowBytes = static_cast<int32_t>(rowBytes);
        if (ZefResult r = receptor->BeginImage(&d)) return r;
        // The receptor may read a whole padded row: a copy of each row has the
        // room. Nothing may be thrown into the module that called.
        std::vector<uint8_t> row;
        try {
            row.resize(static_cast<size_t>(rowBytes));
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        const size_t pixelBytes = static_cast<size_t>(width) * d.components;
        const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf_));
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf_);
        const bool bottomUp = orders[0] == kRowOrderBottomUp;
        for (int32_t i = 0; i < height; ++i) {
            const int32_t y = bottomUp ? height - 1 - i : i;
            std::memcpy(row.data(), pixels + stride * static_cast<size_t>(y), pixelBytes);
            if (ZefResult r = receptor->PutRow(y, row.data(), d.rowBytes)) return r;
        }
        return receptor->EndImage();
    }

  private:
    const GdkPixbuf* pixbuf_;
};

}  // namespace

std::string CodeText(uint32_t result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", result);
    return text;
}

std::string TooManyPixels(uint64_t pixels) {
    return "the image claims " + std::to_string(pixels) + " pixels, more than the limit of " +
           std::to_string(kMostPixels);
}

Decoded DecodeBmp(std::vector<uint8_t> bytes) {
    Decoded out;
    std::lock_guard<std::mutex> hold(ModuleLock());
    const zefrt::Module* module = LoadedModule(&out.error);
    if (!module) return out;
    // A host of its own, so that the gathered bytes go with the call.
    zefrt::Host host;
    zefrt::BmpAdaptation adaptation;
    const StorageSpec storage = PresentToModule(host, std::move(bytes), &adaptation);
    zefrt::Instance instance;
    zefrt::Ref<IZefReader> reader;
    ZefResult r = zefrt::Instance::Create(*module, host, instance);
    if (r == kOk) r = instance.Get(reader);
    if (r == kOk) r = reader->SetStorage(&storage);
    if (r != kOk) {
        out.error = "the module could not start a read (code " + CodeText(r) + ")";
        return out;
    }
    // A header whose alpha mask names no alpha the module delivers is read opaque.
    const bool rgbOnly = adaptation.adapted && adaptation.RgbOnly();
    zefrt::Ref<IZefReader> source = rgbOnly ? zefrt::RgbRowsOnly(reader) : reader;
    auto receptor = zefrt::MakeRef<PixbufReceptor>(&out);
    out.result = source->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
    if (out.result == kOk && !out.complete) out.result = kErrInvalid;
    // A stated alpha mask is taken as it stands; only a file that states
    // none has its all-zero fourth bytes read as opaque.
    if (out.pixbuf && out.complete && !adaptation.header.AlphaStated())
        OpaqueWhenAlphaAllZero(out.pixbuf);
    return out;
}

bool EncodeBmp(const GdkPixbuf* pixbuf, const std::string& depthName, std::vector<uint8_t>* out,
               std::string* error) {
    const OutputDepth* depth = nullptr;
    for (const OutputDepth& known : kOutputDepths)
        if (depthName == known.name) depth = &known;
    if (!depth) {
        *error = "the depth \"" + depthName + "\" is not one of 8, 8rle, 16, 24 and 32";
        return false;
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
        *error = "only 8-bit RGB and RGBA images can be written";
        return false;
    }
    std::lock_guard<std::mutex> hold(ModuleLock());
    const zefrt::Module* module = LoadedModule(error);
    if (!module) return false;
    zefrt::Host host;
    zefrt::Instance instance;
    zefrt::Ref<IZefWriter> writer;
    ZefResult r = zefrt::Instance::Create(*module, host, instance);
    if (r == kOk) r = instance.Get(writer);
    zefrt::Ref<zefrt::Dict> options = host.NewDict();
    options->SetInt32("PixelFormat_BitsPerPixel", depth->bitsPerPixel);
    options->SetInt32("PixelFormat_Compression", static_cast<int32_t>(depth->compression));
    if (r == kOk) r = writer->SetOptions(options.get());
    auto source = zefrt::MakeRef<PixbufSource>(pixbuf);  // borrowed by the writer
    if (r == kOk) r = writer->SetSource(source.get());
    zefrt::Ref<zefrt::MemoryStream> stream = host.NewMemoryStream();
    if (r == kOk) r = stream->Open(kStreamWrite, 0);
    if (r == kOk) {
        stream->AddRef();  // the reference that WriteToStream gives up
        r = writer->WriteToStream(stream.get());
    }
    if (r != kOk) {
        *error = r == kErrNoMemory ? "there is not enough memory to write it"
                                   : "the module could not write it (code " + CodeText(r) + ")";
        return false;
    }
    stream->Close();
    *out = stream->bytes();
    return true;
}

}  // namespace bmppixbuf
