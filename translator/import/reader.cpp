#include "translator/import/reader.h"

#include <cstring>
#include <memory>
#include <new>

#include "translator/host/host_ref.h"
#include "translator/import/header_reader.h"
#include "translator/pixels/row_expansion.h"
#include "translator/rle/rle_codec.h"

namespace {

// The import's own stream, held in the instance's `stream` while it runs.
// Leaving the scope closes the import: Close (once opened), Release, and
// the field cleared; the services are released after it.
class ImportStream {
  public:
    explicit ImportStream(const ImportFields& codec) : codec_(codec) {}
    ImportStream(const ImportStream&) = delete;
    ImportStream& operator=(const ImportStream&) = delete;
    ~ImportStream() {
        if (!codec_.stream) return;
        if (opened_) codec_.stream->Close();
        codec_.stream->Release();
        codec_.stream = nullptr;
        codec_.ownsStream = false;
    }

    ZefResult Open(IZefStorageServices* storage, uint16_t formatId) {
        const StreamFilterSpec filter = {formatId, {0, 1, -1, 2}};
        codec_.stream = nullptr;
        ZefResult result = storage->OpenFilteredStream(codec_.storage, &filter, &codec_.stream);
        if (result != kOk) {
            codec_.stream = nullptr;  // whatever the host left there is not ours
            return result;
        }
        if (!codec_.stream) return kErrInvalid;
        codec_.ownsStream = true;
        result = codec_.stream->Open(kStreamRead, 2);
        opened_ = result == kOk;
        return result;
    }

  private:
    const ImportFields& codec_;
    bool opened_ = false;
};

void Describe(const BmpHeader& header, PixelLayout layout, ImageSize size,
              ImageDescription* description) {
    description->height = size.height;
    description->width = size.width;
    description->vResolution = header.vResolution;
    description->hResolution = header.hResolution;
    description->layout = layout;
    description->components = layout == kLayoutRGBA ? 4 : layout == kLayoutRGB ? 3 : 1;
    description->componentBits =
        layout == kLayoutIndexed ? static_cast<int16_t>(header.bits) : int16_t{8};
    description->rowBytes = static_cast<int32_t>(
        RowBytesFor(size.width, description->components, description->componentBits));
    description->reserved = 0;
}

// Offers the receptor what the file can give and takes its choice, which
// must be one of the offers: the buffers and conversions are sized for them.
ZefResult Negotiate(IZefReceptorPixels* receptor, const BmpHeader& header, PixelLayout* layout,
                    ImageSize* size, int32_t* rowOrder) {
    PixelLayout offered[2] = {kLayoutRGB, kLayoutRGB};  // the second is unused for 16 and 24 bits
    const int32_t layoutCount = OfferedLayouts(header.bits, offered);
    PixelLayout layouts[2] = {offered[0], offered[1]};
    ImageSize sizes[1] = {{header.height, header.width}};
    int32_t rowOrders[1] = {header.rowOrder};
    if (receptor->SelectFormat(layoutCount, layouts, 1, sizes, 0, 1, rowOrders) != kOk)
        return kErrInvalid;
    bool known = false;
    for (int32_t i = 0; i < layoutCount; ++i) known |= layouts[0] == offered[i];
    if (!known || sizes[0].height != header.height || sizes[0].width != header.width ||
        rowOrders[0] != header.rowOrder)
        return kErrInvalid;
    *layout = layouts[0];
    *size = sizes[0];
    *rowOrder = rowOrders[0];
    return kOk;
}

// A zeroed row that starts half a page past a page boundary, or none for 0
// bytes. A host's large buffers start at or just after a page boundary, and
// at a width of a whole number of pages a row keeps its offset in the page
// from row to row: copied between two rows at nearly the same offset, each
// load would wait on an earlier store to the same low address bits.
class RowBuffer {
  public:
    explicit RowBuffer(size_t bytes) {
        if (bytes) memory_.reset(new (std::nothrow) uint8_t[bytes + kPage + kPage / 2]());
        if (!memory_) return;
        const auto at = reinterpret_cast<uintptr_t>(memory_.get());
        row_ = memory_.get() + ((kPage - at % kPage) % kPage + kPage / 2);
    }
    uint8_t* get() const { return row_; }

  private:
    static constexpr size_t kPage = 4096;
    std::unique_ptr<uint8_t[]> memory_;
    uint8_t* row_ = nullptr;
};

// Uncompressed rows: one Read of a stored row, one expansion, one PutRow.
ZefResult ReadRows(IZefStream* stream, IZefReceptorPixels* receptor, const BmpHeader& header,
                   const ImageDescription& description) {
    RowExpansion expand;
    if (!ChooseRowExpansion(header.bits, description.layout, description.palette, header.redMask,
                            header.greenMask, header.blueMask, &expand))
        return kErrInvalid;
    // An image of no rows needs no buffers, however wide it claims to be.
    if (header.height == 0) return kOk;
    // Zeroed, so the padding of an expanded row never carries stale memory.
    RowBuffer stored(header.fileRowBytes);
    // A separate row to expand into, unless the expansion works in place.
    const bool inPlace =
        expand.inPlace && static_cast<uint32_t>(description.rowBytes) == header.fileRowBytes;
    const bool separate = !expand.Passthrough() && !inPlace;
    RowBuffer expanded(separate ? static_cast<size_t>(description.rowBytes) : 0);
    if (!stored.get() || (separate && !expanded.get())) return kErrNoMemory;
    uint8_t* row = separate ? expanded.get() : stored.get();
    // In place, the stored row's padding is cleared after each read, as an
    // expanded row's is.
    const size_t pixelBytes = header.bits / 8 * static_cast<size_t>(header.width);
    const size_t padding = inPlace ? header.fileRowBytes - pixelBytes : 0;

    const int32_t step = header.rowOrder == kRowOrderBottomUp ? -1 : 1;
    int32_t index = header.rowOrder == kRowOrderBottomUp ? header.height - 1 : 0;
    for (int32_t n = 0; n < header.height; ++n, index += step) {
        uint32_t got = 0;
        if (stream->Read(stored.get(), header.fileRowBytes, &got) != kOk ||
            got != header.fileRowBytes)
            return kErrInvalid;  // the file ends inside the pixel data
        if (!expand.Passthrough()) expand(row, stored.get(), header.width);
        if (padding) std::memset(row + pixelBytes, 0, padding);
        if (ZefResult r = receptor->PutRow(index, row, description.rowBytes); r != kOk) return r;
    }
    return kOk;
}

}  // namespace

ZefResult ImportImage(const ImportFields& codec, IZefReceptorPixels* receptor) {
    // Declared so that they go in this order: stream, format services, storage services.
    HostRef<IZefStorageServices> storage;
    HostRef<IZefFormatServices> formats;
    if (ZefResult r = CreateService(codec.host, kIdIZefFormatServices, &formats); r != kOk)
        return r;
    if (ZefResult r = CreateService(codec.host, kIdIZefStorageServices, &storage); r != kOk)
        return r;

    // A stream that an export left behind without owning it is only forgotten.
    if (codec.stream && codec.ownsStream) codec.stream->Release();
    codec.stream = nullptr;
    codec.ownsStream = false;

    uint16_t formatId = 0;
    if (ZefResult r = formats.object->FormatFromName("kZefCfFormat_TranslateBMP", &formatId);
        r != kOk)
        return r;
    ImportStream stream(codec);
    if (ZefResult r = stream.Open(storage.object, formatId); r != kOk) {
        // A stream that never opened is given back after the services.
        formats.Release();
        storage.Release();
        return r;
    }

    // Kept for the whole import: the expansions read its palette every row.
    ImageDescription description;
    std::memset(&description, 0, sizeof description);
    BmpHeader header;
    if (ZefResult r = ReadBmpHeader(codec.stream, &header, &description); r != kOk) return r;

    PixelLayout layout;
    ImageSize size;
    int32_t rowOrder;
    if (ZefResult r = Negotiate(receptor, header, &layout, &size, &rowOrder); r != kOk) return r;
    Describe(header, layout, size, &description);
    if (ZefResult r = receptor->BeginImage(&description); r != kOk) return r;

    if (header.compression == kCompressionRle8 || header.compression == kCompressionRle4) {
        RleCodec* rle = NewRleCodec(codec.stream, nullptr);
        if (!rle) return kErrNoMemory;
        ReplaceRleCodec(&codec.rle, rle);  // stays in the instance after the import
        const ZefResult r =
            header.compression == kCompressionRle8
                ? rle->DecodeRle8(receptor, header.width, header.height, &description, rowOrder)
                : rle->DecodeRle4(receptor, header.width, header.height, &description, rowOrder);
        if (r != kOk) return r;
    } else if (ZefResult r = ReadRows(codec.stream, receptor, header, description); r != kOk) {
        return r;
    }
    return receptor->EndImage();
}

// Looks only at the two signature bytes, on a stream of its own.
ZefResult CheckBmpFormat(IZefHost* host, const StorageSpec* storage) {
    HostRef<IZefStorageServices> services;
    if (ZefResult r = CreateService(host, kIdIZefStorageServices, &services); r != kOk) return r;
    HostRef<IZefStream> stream;
    if (ZefResult r = services.object->OpenStream(storage, &stream.object); r != kOk) {
        stream.object = nullptr;
        return r;
    }
    if (!stream.object) return kErrInvalid;
    if (ZefResult r = stream.object->Open(kStreamRead, 2); r != kOk) return r;
    uint8_t signature[2] = {};
    uint32_t got = 0;
    const ZefResult read = stream.object->Read(signature, 2, &got);
    ZefResult result;
    if (got != 2) {
        result = kErrInvalid;
    } else if (read != kOk) {
        result = read;
    } else {
        result = signature[0] == 'B' && signature[1] == 'M' ? 0 : 1;
    }
    stream.object->Close();
    return result;
}
