// write_bmp OUT.bmp DEPTH: writes a 64 x 48 image made in memory as a BMP file
// at DEPTH (8, 8rle, 16, 24 or 32), chosen with SetOptions.
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/dict.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/pixel_source_base.h"

// The writer calls only ReadImage: the source offers its layouts, size and row
// orders, reads the receptor's choices from the first entries, then hands over
// every row and ends the image.
class ImageSource final : public zefrt::PixelSourceBase {
  public:
    static constexpr int32_t kWidth = 64, kHeight = 48;

    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId*) override {
        PixelLayout layouts[] = {kLayoutRGB};
        ImageSize size{kHeight, kWidth};
        int32_t orders[] = {kRowOrderTopDown, kRowOrderBottomUp};
        if (ZefResult r = receptor->SelectFormat(1, layouts, 1, &size, 0, 2, orders)) return r;
        ImageDescription d{};
        d.width = kWidth;
        d.height = kHeight;
        d.hResolution = d.vResolution = 72;
        d.layout = kLayoutRGB;
        d.components = 3;
        d.componentBits = 8;
        d.rowBytes = int32_t(RowBytesFor(kWidth, 3, 8));
        if (ZefResult r = receptor->BeginImage(&d)) return r;
        std::vector<uint8_t> row(size_t(d.rowBytes), 0);
        const bool bottomUp = orders[0] == kRowOrderBottomUp;  // RLE8 wants the bottom row first
        for (int32_t i = 0; i < kHeight; ++i) {
            const int32_t y = bottomUp ? kHeight - 1 - i : i;
            for (int32_t x = 0; x < kWidth; ++x) {
                uint8_t* p = &row[size_t(x) * 3];
                p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = 128;
            }
            if (ZefResult r = receptor->PutRow(y, row.data(), d.rowBytes)) return r;
        }
        return receptor->EndImage();
    }
};

int main(int argc, char** argv) {
    struct Depth {
        const char* name;
        int32_t bits, compression;
    };
    const Depth depths[] = {
        {"8", 8, 0}, {"8rle", 8, 1}, {"16", 16, 0}, {"24", 24, 0}, {"32", 32, 0}};
    const Depth* depth = nullptr;
    for (const Depth& d : depths)
        if (argc == 3 && std::strcmp(argv[2], d.name) == 0) depth = &d;
    if (!depth) {
        std::fprintf(stderr, "usage: write_bmp OUT.bmp 8|8rle|16|24|32\n");
        return 2;
    }
    zefrt::Module module;
    if (!module.Load()) {
        std::fprintf(stderr, "%s\n", module.error().c_str());
        return 1;
    }
    zefrt::Host host;
    zefrt::Instance codec;
    zefrt::Ref<IZefWriter> writer;
    ZefResult r = zefrt::Instance::Create(module, host, codec);
    if (r == kOk) r = codec.Get(writer);
    zefrt::Ref<zefrt::Dict> options = host.NewDict();
    options->SetInt32("PixelFormat_BitsPerPixel", depth->bits);
    options->SetInt32("PixelFormat_Compression", depth->compression);
    if (r == kOk) r = writer->SetOptions(options.get());  // copied; the dictionary stays ours
    auto source = zefrt::MakeRef<ImageSource>();
    if (r == kOk) r = writer->SetSource(source.get());  // borrowed: keep it until the write ends
    StorageSpec file = host.AddFile(argv[1]);
    if (r == kOk) r = writer->WriteToStorage(&file);
    if (r != kOk) {
        std::fprintf(stderr, "cannot write %s: result 0x%08X\n", argv[1], r);
        return 1;
    }
    std::printf("wrote %s: %d x %d at depth %s\n", argv[1], ImageSource::kWidth,
                ImageSource::kHeight, depth->name);
    return 0;
}
