// The adapter on a memory storage holding the input, then ReadImage of the
// built module on the storage it gives back. The first byte picks how the
// receptor answers (import_fuzz_common.h) and, by bit 4, whether the host
// takes RGB rows only; the rest is the file. An adapted file must be one the
// module's own reading accepts with the original's image fields, the read
// must keep the receptor contract, and nothing may be left alive. Images
// above 2^22 pixels are skipped, as bmpx refuses huge ones from the header.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/import_fuzz_common.h"
#include "runtime/bmp_adapter.h"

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
    // A 40-byte header says top-down for 0 rows; a core header bottom-up.
    Require(presented.width == h.width && presented.height == h.height &&
                (presented.rowOrder == h.rowOrder || h.height == 0) && presented.bits == h.bits &&
                presented.fileRowBytes == h.fileRowBytes,
            "the same rows");
    Require(presented.Rle() == h.Rle() && presented.redMask == h.redMask &&
                presented.greenMask == h.greenMask && presented.blueMask == h.blueMask,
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

        zefrt::Instance instance;
        Require(zefrt::Instance::Create(import_fuzz::LoadedModule(), host, instance) == kOk,
                "an instance");
        zefrt::Ref<IZefReader> reader;
        Require(instance.Get(reader) == kOk, "a reader");
        reader->SetStorage(&a.storage);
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
