// The export of the built module from a source whose image the input
// chooses, at every depth, then read back through the module's reader.
// Bytes 0-6 pick the width (1 to 64), the height (0 to 16), the layout and
// the layouts and row orders offered, the depth, the palette's count and the
// resolutions; the rest, repeated as needed, are the palette and the rows.
// Every export must end in a file that the reader takes with the image's
// size, hold the very pixels where the depth keeps them (24 bits from RGB,
// 32 from RGBA, 8 and RLE8 from indices), and leave nothing alive.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/dict.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/pixel_source_base.h"
#include "runtime/receptor_base.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Aborting makes the fuzzer stop and keep the input that broke the rule. Unlike assert, the check
// also stays in builds that define NDEBUG.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

// Bytes per pixel at 8 bits a channel. Anything but RGB and RGBA counts as one byte, which is the
// palette index of an indexed image.
int Channels(PixelLayout layout) {
    return layout == kLayoutRGB ? 3 : layout == kLayoutRGBA ? 4 : 1;
}

// The image the source sends and the read-back is compared with. The fuzz target fills rows with
// exactly height entries of RowBytes() bytes each, and Source indexes them without a further
// check.
struct Image {
    int32_t width = 0, height = 0;
    PixelLayout layout = kLayoutRGB;
    int32_t paletteCount = 0;
    int32_t hResolution = 72, vResolution = 72;
    PaletteEntry palette[256] = {};
    std::vector<Bytes> rows;  // from the top
    int32_t RowBytes() const {
        return static_cast<int32_t>(RowBytesFor(width, Channels(layout), 8));
    }
};

// Plays the application's side of an export: it offers the layouts and row orders, then pushes the
// rows in the order picked. It holds pixels in the image's own layout only, so a second layout on
// offer is a choice it cannot serve.
class Source final : public zefrt::PixelSourceBase {
  public:
    Source(std::shared_ptr<zefrt::Monitor> monitor, const Image& image,
           std::vector<PixelLayout> layouts, std::vector<int32_t> orders)
        : PixelSourceBase(std::move(monitor)), image_(image), layouts_(layouts), orders_(orders) {}

    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId*) override {
        ImageSize size{image_.height, image_.width};
        // The receptor writes its pick into the first slot of each list, so it gets copies. The
        // members keep the original offer, which the check after the call still needs.
        std::vector<PixelLayout> layouts = layouts_;
        std::vector<int32_t> orders = orders_;
        if (ZefResult r = receptor->SelectFormat(int32_t(layouts.size()), layouts.data(), 1, &size,
                                                 0, int32_t(orders.size()), orders.data()))
            return r;
        Require(layouts[0] == image_.layout || layouts[0] == layouts_.back(), "an offered layout");
        // Reached when the receptor picks the second layout on offer. Failing here, before
        // BeginImage, means no row is ever sent in a layout other than the one described.
        if (layouts[0] != image_.layout) return kErrInvalid;  // this source has no other
        order = orders[0];
        Require(order == kRowOrderTopDown || order == kRowOrderBottomUp, "an offered order");
        ImageDescription d{};
        d.height = image_.height;
        d.width = image_.width;
        d.hResolution = image_.hResolution;
        d.vResolution = image_.vResolution;
        d.layout = image_.layout;
        d.components = static_cast<int16_t>(Channels(image_.layout));
        d.componentBits = 8;
        d.rowBytes = image_.RowBytes();
        d.paletteCount = image_.paletteCount;
        d.paletteSize = image_.paletteCount;
        // All 256 entries are copied whatever the count; those past paletteCount are still zero
        // from Image's initialiser.
        for (int i = 0; i < 256; ++i) d.palette[i] = image_.palette[i];
        if (ZefResult r = receptor->BeginImage(&d)) return r;
        for (int32_t k = 0; k < image_.height; ++k) {
            // The index passed on always counts from the top and only the sequence changes: with 3
            // rows, bottom-up sends y = 2, 1, 0 and top-down 0, 1, 2.
            const int32_t y = order == kRowOrderBottomUp ? image_.height - 1 - k : k;
            const Bytes& row = image_.rows[size_t(y)];
            if (ZefResult r = receptor->PutRow(y, row.data(), int32_t(row.size()))) return r;
        }
        return receptor->EndImage();
    }

    int32_t order = -1;

  private:
    // A reference, not a copy, so the image must outlive the source. The fuzz target declares it
    // outside the block that holds the source.
    const Image& image_;
    std::vector<PixelLayout> layouts_;
    std::vector<int32_t> orders_;
};

// Takes the layout asked for when offered, else the first; keeps the rows.
class Keeper final : public zefrt::ReceptorPixelsBase {
  public:
    Keeper(std::shared_ptr<zefrt::Monitor> monitor, PixelLayout wanted)
        : ReceptorPixelsBase(std::move(monitor)), wanted_(wanted) {}

    // Only the layout is chosen here; the size and the row order stay as the reader offered them.
    // The rows are allocated from the offered height, while PutRow checks its index against
    // BeginImage's height, so the two must agree.
    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t, ImageSize* sizes,
                           uint32_t, int32_t, int32_t*) override {
        for (int32_t i = 0; i < layoutCount; ++i)
            if (layouts[i] == wanted_) layouts[0] = wanted_;
        layout = layouts[0];
        rows.assign(size_t(sizes[0].height), Bytes());
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        width = d->width;
        height = d->height;
        return kOk;
    }
    // Copies the bytes, as the comparison happens after ReadImage has returned. Storing by y makes
    // the order of arrival irrelevant.
    ZefResult PutRow(int32_t y, const uint8_t* bytes, int32_t count) override {
        Require(y >= 0 && y < height, "a row of the image");
        rows[size_t(y)].assign(bytes, bytes + count);
        return kOk;
    }
    ZefResult EndImage() override { return kOk; }

    PixelLayout layout = kLayoutRGB;
    int32_t width = 0, height = 0;
    std::vector<Bytes> rows;

  private:
    PixelLayout wanted_;
};

zefrt::Module* module = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    module = new zefrt::Module;
    Require(module->Load(), "the module loads");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Seven bytes choose the image and at least one must remain for the body, since next() takes
    // its position modulo the body's size.
    if (size < 8) return 0;
    Image image;
    image.width = 1 + data[0] % 64;
    image.height = data[1] % 17;
    image.layout = static_cast<PixelLayout>(data[2] % 3);
    const int depth = data[3] % 5;
    // One byte, so at most 255 colours; a full palette of 256 is not produced.
    image.paletteCount = data[4];
    // The signed byte times 4 gives -512 to 508, so zero and negative resolutions are exported
    // too.
    image.hResolution = int8_t(data[5]) * 4;
    image.vResolution = int8_t(data[6]) * 4;
    std::vector<PixelLayout> layouts = {image.layout};
    // Byte 2 serves several choices at once. For 0x30 (48) the image's layout is value 0 (48 % 3),
    // bit 4 adds a second offer of value 1 (48 / 32), and bits 2 and 3 pick order set 0. The
    // second layout can repeat the first: 0x50 (80) gives 2 both times.
    if (data[2] & 0x10) layouts.push_back(static_cast<PixelLayout>((data[2] / 32) % 3));
    // Each set is listed in order of offer, and -1 marks an absent second order.
    const int32_t orderSets[4][2] = {{kRowOrderBottomUp, -1},
                                     {kRowOrderTopDown, -1},
                                     {kRowOrderTopDown, kRowOrderBottomUp},
                                     {kRowOrderBottomUp, kRowOrderTopDown}};
    const int32_t* set = orderSets[(data[2] >> 2) & 3];
    std::vector<int32_t> orders = {set[0]};
    if (set[1] >= 0) orders.push_back(set[1]);
    const uint8_t* body = data + 7;
    const size_t bodySize = size - 7;
    size_t at = 0;
    auto next = [&] { return body[at++ % bodySize]; };
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel, so 0 stays 0 and
    // 255 becomes 65535. A braced list is evaluated left to right, so the three calls take the
    // body's bytes in a fixed order.
    for (int i = 0; i < image.paletteCount; ++i)
        image.palette[i] = {0, uint16_t(next() * 257), uint16_t(next() * 257),
                            uint16_t(next() * 257)};
    for (int32_t y = 0; y < image.height; ++y) {
        Bytes row(size_t(image.RowBytes()));
        for (uint8_t& b : row) b = next();
        image.rows.push_back(row);
    }

    // Indexed by depth. The first two are both 8 bits and differ only in the compression option
    // set below, which is 1 for depth 1 alone.
    static const int32_t kBits[5] = {8, 8, 16, 24, 32};
    // The host lives outside the block, so that the instance, writer, source and reader are
    // released before its counts are checked at the end.
    zefrt::Host host;
    {
        zefrt::Instance instance;
        Require(zefrt::Instance::Create(*module, host, instance) == kOk, "an instance");
        zefrt::Ref<IZefWriter> writer;
        Require(instance.Get(writer) == kOk, "a writer");
        zefrt::Ref<zefrt::Dict> options = host.NewDict();
        options->SetInt32("PixelFormat_BitsPerPixel", kBits[depth]);
        options->SetInt32("PixelFormat_Compression", depth == 1);
        Require(writer->SetOptions(options.get()) == kOk, "options taken");
        auto source = zefrt::MakeRef<Source>(host.sharedMonitor(), image, layouts, orders);
        writer->SetSource(source.get());
        const StorageSpec storage = host.AddMemory();
        const ZefResult written = writer->WriteToStorage(&storage);
        // What the depth accepts: indices or RGB at 8 bits, RGB at 16 and
        // 24, RGB or RGBA at 32; the compressed depth only bottom-up.
        bool acceptable = false;
        // One suitable layout among those offered is enough: indexed plus RGB passes at 32 bits
        // because of the RGB.
        for (PixelLayout l : layouts) {
            acceptable |= depth <= 1   ? l != kLayoutRGBA
                          : depth == 4 ? l != kLayoutIndexed
                                       : l == kLayoutRGB;
        }
        if (depth == 1) {
            bool bottomUp = false;
            for (int32_t o : orders) bottomUp |= o == kRowOrderBottomUp;
            acceptable &= bottomUp;
        }
        if (!acceptable) Require(written != kOk, "an offer the depth cannot take is refused");
        // Limited to a single layout because with two the writer may rightly pick the one the
        // source has no pixels for. An indexed image that also offers RGB at 24 bits fails that
        // way in Source::ReadImage, although the offer itself was acceptable.
        if (acceptable && layouts.size() == 1) Require(written == kOk, "an offer it can take");
        if (written == kOk) {
            zefrt::Ref<IZefReader> reader;
            Require(instance.Get(reader) == kOk, "a reader");
            const StorageSpec file = host.AddMemory(host.MemoryBytes(storage));
            reader->SetStorage(&file);
            auto keeper = zefrt::MakeRef<Keeper>(host.sharedMonitor(), image.layout);
            const ZefResult read = reader->ReadImage(keeper.get(), &kIdIZefReceptorPixels);
            // With no rows, the result of the read is left open and only the host's counts are
            // checked.
            if (image.height > 0) {
                Require(read == kOk, "the file reads back");
                Require(keeper->width == image.width && keeper->height == image.height,
                        "the image's size");
                // The combinations in which the depth stores the image's own layout, so no
                // conversion can alter a value. The keeper's layout is tested as well, since it
                // falls back to the reader's first offer when the wanted one is missing.
                const bool exact = (depth == 3 && image.layout == kLayoutRGB) ||
                                   (depth == 4 && image.layout == kLayoutRGBA) ||
                                   (depth <= 1 && image.layout == kLayoutIndexed);
                if (exact && keeper->layout == image.layout) {
                    // Only the bytes that carry pixels are compared: 15 for an RGB row 5 pixels
                    // wide. Anything after them in either row is ignored.
                    const size_t used = size_t(image.width) * size_t(Channels(image.layout));
                    for (int32_t y = 0; y < image.height; ++y) {
                        const Bytes& got = keeper->rows[size_t(y)];
                        const Bytes& sent = image.rows[size_t(y)];
                        Require(got.size() >= used, "a whole row back");
                        Require(std::equal(sent.begin(), sent.begin() + long(used), got.begin()),
                                "the very pixels back");
                    }
                }
            }
        }
    }
    Require(host.monitor().liveObjects() == 0, "nothing left alive");
    Require(host.monitor().references() == 0, "every reference given back");
    Require(host.monitor().liveAllocations() == 0, "every allocation given back");
    return 0;
}
