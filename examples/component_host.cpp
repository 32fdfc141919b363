// component_host FILE.bmp: reads a BMP file through the module's component
// interfaces (module, host, instance, a receptor of its own) into an RGB
// image in memory and prints its size and corner pixels. The module alone
// reads the file: 40- and 12-byte headers.
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/receptor_base.h"

struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows from the top, 3 bytes a pixel
};

// The module offers layouts, sizes and row orders; the receptor keeps its
// choice in the first entry of each list, then receives the rows.
class ImageReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    explicit ImageReceptor(Image* image) : image_(image) {}

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t, ImageSize* sizes,
                           uint32_t, int32_t, int32_t*) override {
        // A tiny file may claim a huge image: refuse it before any memory is taken.
        if (int64_t{sizes[0].width} * sizes[0].height > (int64_t{1} << 28)) return kErrInvalid;
        for (int32_t i = 0; i < layoutCount; ++i) {
            if (layouts[i] == kLayoutRGB) {
                layouts[0] = kLayoutRGB;  // the module expands indices to RGB
                return kOk;
            }
        }
        return kErrInvalid;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        image_->width = d->width;
        image_->height = d->height;
        image_->rgb.assign(size_t(d->width) * size_t(d->height) * 3, 0);
        return kOk;
    }
    // `row` counts from the top, whichever order the rows come in.
    ZefResult PutRow(int32_t row, const uint8_t* bytes, int32_t byteCount) override {
        const size_t rowBytes = size_t(image_->width) * 3;
        if (row < 0 || row >= image_->height || size_t(byteCount) < rowBytes) return kErrInvalid;
        std::memcpy(&image_->rgb[size_t(row) * rowBytes], bytes, rowBytes);
        return kOk;
    }
    ZefResult EndImage() override { return kOk; }

  private:
    Image* image_;
};

// The module's result codes in words. A code names no finer reason: the C
// API (bmpt.h) says which part of a file is wrong.
const char* Reason(ZefResult r) {
    switch (r) {
        case kErrInvalid:
            return "the module refuses it: missing, cut short, too large or of a kind it does not "
                   "read";
        case kErrEndOfData:
            return "the file ends before the last row";
        case kErrNoMemory:
            return "there is not enough memory to read it";
        default:
            return "the module could not read it";
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: component_host FILE.bmp\n");
        return 2;
    }
    zefrt::Module module;  // BMP_TRANSLATOR_MODULE, beside the program, the library folder
    if (!module.Load()) {
        std::fprintf(stderr, "%s\n", module.error().c_str());
        return 1;
    }
    zefrt::Host host;  // services, storages, accounting
    zefrt::Instance codec;
    zefrt::Ref<IZefReader> reader;  // one reference, released by Ref
    ZefResult r = zefrt::Instance::Create(module, host, codec);
    if (r == kOk) r = codec.Get(reader);
    StorageSpec file = host.AddFile(argv[1]);
    Image image;
    auto receptor = zefrt::MakeRef<ImageReceptor>(&image);
    if (r == kOk) r = reader->SetStorage(&file);
    if (r == kOk) r = reader->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
    if (r != kOk) {
        std::fprintf(stderr, "%s: %s.\n", argv[1], Reason(r));
        return 1;
    }
    if (image.height == 0) {  // a file of 0 rows holds no pixel to show
        std::printf("%d x 0, no pixels\n", image.width);
        return 0;
    }
    const uint8_t* first = &image.rgb[0];
    const uint8_t* last = &image.rgb[image.rgb.size() - 3];
    std::printf("%d x %d, top left %02x%02x%02x, bottom right %02x%02x%02x\n", image.width,
                image.height, first[0], first[1], first[2], last[0], last[1], last[2]);
    return 0;
}
