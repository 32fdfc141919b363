// The adapter on a memory storage holding the input, then ReadImage of the
// built module on the storage it gives back. The first byte picks how the
// receptor answers (import_fuzz_common.h) and, by bit 4, whether the host
// takes RGB rows only; the rest is the file. An adapted file must be one the
// module's own reading accepts with the original's image fields, the read
// must keep the receptor contract, and nothing may be left alive. A file of
// transcoded masks must read, pixel for pixel, as each channel's bits widened
// to 8 (or its top 8 kept). Images above 2^22 pixels are skipped, as bmpx
// refuses huge ones from the header.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/import_fuzz_common.h"
#include "runtime/bmp_adapter.h"
#include "translator/format/little_endian.h"

namespace {

using import_fuzz::CheckingReceptor;
using import_fuzz::Require;

// The adapted file's head, parsed by the module's own reading, describes
// the original's image.
void CheckEquivalent(const zefrt::Host& host, const zefrt::BmpAdaptation& a,
                     const std::vector<uint8_t>& file) {
    zefrt::Ref<IZefStorageServices> storages;
    Require(host.callback()->CreateInstance(&kServicesClassId, &kIdIZefStorageServices,
                                            storages.putVoid()) == kOk,
            "storage services");
    zefrt::Ref<IZefStream> stream;
    Require(storages->OpenStream(&a.storage, stream.put()) == kOk, "an adapted stream");
    Require(stream->Open(kStreamRead, 0) == kOk, "the adapted stream opens");
    std::vector<uint8_t> head(kBmpHeadBytes);
    uint32_t got = 0;
    Require(stream->Read(head.data(), uint32_t(head.size()), &got) == kOk, "the head reads");
    stream->Close();

    BmpHeader presented;
    PaletteEntry palette[256] = {}, original[256] = {};
    Require(ParseBmp(head.data(), got, UINT64_MAX, &presented, palette) == BmpRefusal::kNone,
            "the module's reading accepts the adapted head");
    const BmpHeader& h = a.header;
    Require(presented.headerSize == kInfoHeaderBytes, "a 40-byte header");
    // Transcoded: 32-bit pixels with byte masks.
    const bool transcoded = a.masks == zefrt::MaskReading::kTranscoded;
    Require(a.masks == zefrt::MaskReadingOf(h), "the mask reading of the header");
    // A 40-byte header says top-down for 0 rows; a core header bottom-up.
    Require(presented.width == h.width && presented.height == h.height &&
                (presented.rowOrder == h.rowOrder || h.height == 0) &&
                presented.bits == (transcoded ? 32 : h.bits) &&
                presented.fileRowBytes == (transcoded ? 4 * uint32_t(h.width) : h.fileRowBytes),
            "the same rows");
    Require(presented.Rle() == h.Rle() &&
                presented.redMask == (transcoded ? 0xFF0000u : h.redMask) &&
                presented.greenMask == (transcoded ? 0xFF00u : h.greenMask) &&
                presented.blueMask == (transcoded ? 0xFFu : h.blueMask),
            "the same compression and masks");
    Require(presented.hResolution == h.hResolution && presented.vResolution == h.vResolution,
            "the same resolution");
    Require(presented.paletteSize == h.paletteSize && presented.paletteCount == h.paletteCount,
            "the same colour counts");
    Require(presented.dataStart == presented.tableStart + presented.tableBytes,
            "the pixel data right after the table");
    BmpHeader again;
    ParseBmp(file.data(), file.size(), UINT64_MAX, &again, original, BmpReading::kAdapted);
    Require(std::memcmp(palette, original, sizeof palette) == 0, "the same colours");
}

// A reader of a new `instance` of the module, set to `storage`.
zefrt::Ref<IZefReader> NewReader(zefrt::Host& host, zefrt::Instance& instance,
                                 const StorageSpec& storage) {
    Require(zefrt::Instance::Create(import_fuzz::LoadedModule(), host, instance) == kOk,
            "an instance");
    zefrt::Ref<IZefReader> reader;
    Require(instance.Get(reader) == kOk, "a reader");
    reader->SetStorage(&storage);
    return reader;
}

// The 8 bits of a channel of `width` bits: its top 8, or bit k from the top
// of the output being bit k mod width from the top of the channel.
uint8_t Channel(uint32_t value, uint32_t width) {
    if (width >= 8) return uint8_t(value >> (width - 8));
    uint32_t out = 0;
    for (uint32_t k = 0; k < 8; ++k) out |= ((value >> (width - 1 - k % width)) & 1) << (7 - k);
    return uint8_t(out);
}

// The rows as RGBA where offered (the transcoded file offers it first).
class RowsReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    ZefResult SelectFormat(int32_t, PixelLayout* layouts, int32_t, ImageSize*, uint32_t, int32_t,
                           int32_t*) override {
        channels = layouts[0] == kLayoutRGBA ? 4 : 3;
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        width = d->width;
        rows.assign(size_t(d->height), {});
        return kOk;
    }
    ZefResult PutRow(int32_t y, const uint8_t* bytes, int32_t) override {
        rows[size_t(y)].assign(bytes, bytes + size_t(width) * channels);
        return kOk;
    }
    ZefResult EndImage() override { return kOk; }

    int32_t width = 0;
    size_t channels = 0;
    std::vector<std::vector<uint8_t>> rows;
};

// Every pixel of a transcoded file as the module reads the adapted one.
void CheckTranscodedPixels(zefrt::Host& host, const zefrt::BmpAdaptation& a,
                           const std::vector<uint8_t>& file) {
    const BmpHeader& h = a.header;
    zefrt::Instance instance;
    zefrt::Ref<IZefReader> reader = NewReader(host, instance, a.storage);
    auto rows = zefrt::MakeRef<RowsReceptor>();
    const bool whole = h.dataStart + uint64_t{h.fileRowBytes} * uint32_t(h.height) <= file.size();
    const ZefResult r = reader->ReadImage(rows.get(), &kIdIZefReceptorPixels);
    Require(r == kOk || !whole, "a whole transcoded file reads");
    if (r != kOk) return;
    Require(rows->channels == 4, "RGBA offered first");
    const uint32_t bits = h.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const uint32_t masks[4] = {h.redMask & bits, h.greenMask & bits, h.blueMask & bits,
                               h.AlphaStated() ? h.alphaMask & bits : 0};
    for (int32_t y = 0; y < h.height; ++y) {
        const int32_t stored = h.rowOrder == kRowOrderBottomUp ? h.height - 1 - y : y;
        const uint8_t* row = file.data() + h.dataStart + uint64_t{h.fileRowBytes} * stored;
        for (int32_t x = 0; x < h.width; ++x) {
            const uint32_t p = h.bits == 16 ? Load16(row + 2 * x) : Load32(row + 4 * x);
            for (int c = 0; c < 4; ++c) {
                const uint32_t m = masks[c];
                const uint8_t want =
                    m == 0 ? (c == 3 ? 255 : 0)
                           : Channel((p & m) >> __builtin_ctz(m), uint32_t(__builtin_popcount(m)));
                Require(rows->rows[size_t(y)][size_t(x) * 4 + c] == want, "a transcoded pixel");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    import_fuzz::LoadedModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || import_fuzz::ClaimedPixels(data + 1, size - 1, BmpReading::kAdapted) >
                        import_fuzz::kMaxPixels)
        return 0;
    zefrt::Host host;
    {
        const std::vector<uint8_t> file(data + 1, data + size);
        const StorageSpec original = host.AddMemory(file);
        zefrt::BmpAdaptation a;
        Require(zefrt::AdaptBmp(host, original, &a) == kOk, "a memory storage reads");
        Require(a.adapted == (a.storage.kind == zefrt::kStorageKindAdapted), "the storage kind");
        Require(!a.adapted || a.refusal == BmpRefusal::kNone, "only readable files adapted");
        if (a.adapted) CheckEquivalent(host, a, file);
        if (a.masks == zefrt::MaskReading::kTranscoded) CheckTranscodedPixels(host, a, file);

        zefrt::Instance instance;
        zefrt::Ref<IZefReader> reader = NewReader(host, instance, a.storage);
        const bool rgbOnly = (data[0] & 0x10) != 0;
        zefrt::Ref<IZefReader> source =
            rgbOnly ? zefrt::RgbRowsOnly(reader, host.sharedMonitor()) : reader;
        auto receptor = zefrt::MakeRef<CheckingReceptor>(data[0]);
        const ZefResult result = source->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
        Require(result != kOk || receptor->calls_ == 3, "a success ends with EndImage");
        Require(result == kOk || receptor->calls_ < 3, "no EndImage after a failure");
        // A file the adapter refuses stays refused by the module, but for
        // refusals it alone can make: the end of pixel data it cannot see.
        Require(a.refusal == BmpRefusal::kNone || result != kOk, "a refusal holds");
    }
    Require(host.monitor().liveObjects() == 0, "nothing left alive");
    Require(host.monitor().references() == 0, "every reference given back");
    Require(host.monitor().liveAllocations() == 0, "every allocation given back");
    return 0;
}
