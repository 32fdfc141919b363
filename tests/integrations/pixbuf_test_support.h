// What the gdk-pixbuf loader tests share: a private folder, a loader cache
// made with gdk-pixbuf-query-loaders that names the built loader (and the
// stock one where asked), BMP files of every kind the loader reads, built in
// code, and the pixels the module's own import gives for them.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/receptor_base.h"
#include "tests/platform/run_process.h"
#include "tests/support/bmp_builder.h"

namespace pixbuf_test {

using bmp_test::Bytes;
using bmp_test::Put16;
using bmp_test::Put32;

inline const std::string kOurLoader =
    std::string(BMP_BUILD_DIR) + "/libpixbufloader-bmptranslator.so";
inline const std::string kStockLoader =
    std::string(BMP_GDK_PIXBUF_MODULEDIR) + "/libpixbufloader-bmp.so";
inline constexpr const char* kOurDescription = "BMP, read and written by the BMP translator module";

// Programs of the system that load a sanitized loader need the sanitizer's
// runtime first; their own leaks are not ours.
inline ChildEnvironment ToolEnvironment(ChildEnvironment env = {}) {
#ifdef BMP_SANITIZER_RUNTIME
    env.set.push_back({"LD_PRELOAD", BMP_SANITIZER_RUNTIME});
    env.set.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
#endif
    return env;
}

// A folder of the test's own, removed with it.
class Folder {
  public:
    Folder() {
        std::string pattern = std::filesystem::temp_directory_path() / "pixbuf_test_XXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = *this / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

  private:
    std::string path_;
};

// A loader cache naming `loaders` in this order, as gdk-pixbuf-query-loaders
// writes it; empty when the tool failed.
inline std::string MakeCache(const Folder& folder, const std::string& name,
                             const std::vector<std::string>& loaders) {
    std::vector<std::string> argv = {BMP_GDK_PIXBUF_QUERY_LOADERS};
    argv.insert(argv.end(), loaders.begin(), loaders.end());
    ProcessResult r = RunProcess(argv, ToolEnvironment(), std::chrono::seconds(30));
    if (r.status != 0 || r.out.find(loaders[0]) == std::string::npos) {
        ADD_FAILURE() << "gdk-pixbuf-query-loaders failed: " << r.err;
        return {};
    }
    const std::string path = folder / name;
    std::ofstream(path) << r.out;
    return path;
}

// One kind of BMP file: a name and its bytes.
struct Kind {
    std::string name;
    Bytes file;
};

// Every kind the loader reads, 13 x 7 (odd widths pad every row) unless said.
inline std::vector<Kind> Kinds() {
    using bmp_test::BmpFile;
    using bmp_test::ColourTable;
    using bmp_test::CoreHeader;
    using bmp_test::Info;
    using bmp_test::InfoHeader;
    constexpr int32_t w = 13, h = 7;
    auto indices = [](uint32_t bits) { return bmp_test::IndexRows(w, h, bits); };
    auto direct = [](int bytesPerPixel, int32_t rows) {
        return bmp_test::DirectRows(w, rows, bytesPerPixel);
    };
    Bytes masks16;  // 5-6-5
    Put32(masks16, 0xF800), Put32(masks16, 0x07E0), Put32(masks16, 0x001F);
    // RLE8: each row a run and an absolute run, then end of line; end of bitmap.
    Bytes rle8;
    for (int32_t y = 0; y < h; ++y) {
        rle8.insert(rle8.end(), {8, uint8_t(y), 0, 5, 1, 2, 3, 4, 5, 0, 0, 0});
    }
    rle8.insert(rle8.end(), {0, 1});
    // RLE4: a run of two alternating indices over the row, then end of line.
    Bytes rle4;
    for (int32_t y = 0; y < h; ++y) rle4.insert(rle4.end(), {13, uint8_t(0x10 * y + 2), 0, 0});
    rle4.insert(rle4.end(), {0, 1});
    Info top{w, -h, 24};

    std::vector<Kind> kinds = {
        {"1-bit", BmpFile(InfoHeader({w, h, 1}), ColourTable(2), indices(1))},
        {"2-bit", BmpFile(InfoHeader({w, h, 2}), ColourTable(4), indices(2))},
        {"4-bit", BmpFile(InfoHeader({w, h, 4}), ColourTable(16), indices(4))},
        {"8-bit", BmpFile(InfoHeader({w, h, 8}), ColourTable(256), indices(8))},
        {"RLE8", BmpFile(InfoHeader({w, h, 8, 1}), ColourTable(256), rle8)},
        {"RLE4", BmpFile(InfoHeader({w, h, 4, 2}), ColourTable(16), rle4)},
        {"16-bit", BmpFile(InfoHeader({w, h, 16}), {}, direct(2, h))},
        {"16-bit fields", BmpFile(InfoHeader({w, h, 16, 3}), masks16, direct(2, h))},
        {"24-bit", BmpFile(InfoHeader({w, h, 24}), {}, direct(3, h))},
        {"24-bit top-down", BmpFile(InfoHeader(top), {}, direct(3, h))},
        {"32-bit alpha", BmpFile(InfoHeader({w, h, 32}), {}, direct(4, h))},
        {"core 8-bit", BmpFile(CoreHeader(w, h, 8), ColourTable(256, 3), indices(8))},
        {"core 24-bit", BmpFile(CoreHeader(w, h, 24), {}, direct(3, h))},
    };
    // 32-bit pixels whose fourth byte is 0 throughout.
    Bytes zeroAlpha = direct(4, h);
    for (size_t i = 3; i < zeroAlpha.size(); i += 4) zeroAlpha[i] = 0;
    kinds.push_back({"32-bit alpha 0", BmpFile(InfoHeader({w, h, 32}), {}, zeroAlpha)});
    return kinds;
}

// An image as the tests compare it: size, channels and rows without padding.
struct Pixels {
    int width = 0, height = 0, channels = 0;
    Bytes bytes;
    bool operator==(const Pixels&) const = default;
};

inline Pixels PixelsOf(const GdkPixbuf* pixbuf) {
    Pixels p;
    p.width = gdk_pixbuf_get_width(pixbuf);
    p.height = gdk_pixbuf_get_height(pixbuf);
    p.channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    const size_t stride = size_t(gdk_pixbuf_get_rowstride(pixbuf));
    for (int y = 0; y < p.height; ++y)
        p.bytes.insert(p.bytes.end(), data + stride * y,
                       data + stride * y + size_t(p.width) * p.channels);
    return p;
}

inline std::ostream& operator<<(std::ostream& out, const Pixels& p) {
    return out << p.width << " x " << p.height << " x " << p.channels;
}

// The module's own import, through the runtime: RGBA where offered, else RGB;
// a fourth byte that is 0 throughout reads as opaque, as the loader shows it.
class ImportReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    Pixels image;
    ZefResult SelectFormat(int32_t n, PixelLayout* layouts, int32_t, ImageSize*, uint32_t, int32_t,
                           int32_t*) override {
        PixelLayout chosen = kLayoutRGB;
        for (int32_t i = 0; i < n; ++i)
            if (layouts[i] == kLayoutRGBA) chosen = kLayoutRGBA;
        layouts[0] = chosen;
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        image = {d->width, d->height, d->layout == kLayoutRGBA ? 4 : 3, {}};
        image.bytes.resize(size_t(d->width) * d->height * image.channels);
        return kOk;
    }
    ZefResult PutRow(int32_t row, const uint8_t* bytes, int32_t) override {
        const size_t n = size_t(image.width) * image.channels;
        std::memcpy(&image.bytes[n * row], bytes, n);
        return kOk;
    }
    ZefResult EndImage() override {
        if (image.channels != 4) return kOk;
        bool allZero = true;
        for (size_t i = 3; i < image.bytes.size(); i += 4) allZero = allZero && image.bytes[i] == 0;
        for (size_t i = 3; allZero && i < image.bytes.size(); i += 4) image.bytes[i] = 255;
        return kOk;
    }
};

inline Pixels OurImport(const Bytes& file) {
    zefrt::Module module;
    EXPECT_TRUE(module.Load(std::string(BMP_BUILD_DIR) + "/libbmptranslator.so")) << module.error();
    zefrt::Host host;
    zefrt::Instance codec;
    zefrt::Ref<IZefReader> reader;
    EXPECT_EQ(zefrt::Instance::Create(module, host, codec), kOk);
    EXPECT_EQ(codec.Get(reader), kOk);
    StorageSpec storage = host.AddMemory(file);
    EXPECT_EQ(reader->SetStorage(&storage), kOk);
    auto receptor = zefrt::MakeRef<ImportReceptor>();
    EXPECT_EQ(reader->ReadImage(receptor.get(), &kIdIZefReceptorPixels), kOk);
    return receptor->image;
}

}  // namespace pixbuf_test
