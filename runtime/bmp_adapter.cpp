#include "runtime/bmp_adapter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/host_core.h"
#include "runtime/pixel_source_base.h"
#include "runtime/receptor_base.h"
#include "runtime/stream.h"
#include "translator/format/little_endian.h"

namespace zefrt {

namespace detail {

namespace {

// Reads the adapted file: its new head from memory, everything after it
// from the original storage, where the original's pixel data begin. It only
// reads; the original's stream is its own and counts nowhere, so that the
// module's calls are the ones the monitor sees.
class AdaptedStream final : public Stream {
  public:
    AdaptedStream(std::shared_ptr<HostCore> core, std::shared_ptr<const AdaptedFile> file,
                  std::shared_ptr<Monitor> monitor)
        : Stream(std::move(monitor), "AdaptedStream"),
          core_(std::move(core)),
          file_(std::move(file)) {}
    ~AdaptedStream() override { CloseQuietly(); }

  private:
    ZefResult DoOpen(int32_t mode) override {
        if (mode != kStreamRead) return kErrInvalid;
        original_ = Ref<IZefStream>(NewStorageStream(core_, file_->original, nullptr));
        if (!original_) return kErrInvalid;
        if (ZefResult r = original_->Open(kStreamRead, 0); r != kOk) {
            original_.reset();
            return r;
        }
        return kOk;
    }

    ZefResult DoClose() override {
        const ZefResult r = original_ ? original_->Close() : kOk;
        original_.reset();
        return r;
    }

    ZefResult DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) override {
        auto* out = static_cast<uint8_t*>(buffer);
        const std::vector<uint8_t>& head = file_->head;
        uint32_t done = 0;
        if (position < head.size()) {
            done = static_cast<uint32_t>(std::min<size_t>(count, head.size() - position));
            std::memcpy(out, head.data() + position, done);
        }
        *moved = done;
        if (done == count) return kOk;
        const uint64_t at = file_->dataStart + (uint64_t{position} + done - head.size());
        if (at > std::numeric_limits<uint32_t>::max()) return kOk;  // past what a stream reaches
        if (ZefResult r = original_->SetPosition(static_cast<uint32_t>(at)); r != kOk) return r;
        uint32_t got = 0;
        if (ZefResult r = original_->Read(out + done, count - done, &got); r != kOk) return r;
        *moved = done + got;
        return kOk;
    }

    ZefResult DoWrite(uint32_t, const void*, uint32_t) override { return kErrInvalid; }
    ZefResult DoFlush() override { return kOk; }

    std::shared_ptr<HostCore> core_;
    std::shared_ptr<const AdaptedFile> file_;
    Ref<IZefStream> original_;
};

}  // namespace

IZefStream* NewAdaptedStream(const std::shared_ptr<HostCore>& core,
                             std::shared_ptr<const AdaptedFile> file,
                             std::shared_ptr<Monitor> monitor) {
    return new AdaptedStream(core, std::move(file), std::move(monitor));
}

}  // namespace detail

namespace {

// Whether the module reads this file as the 40-byte kind and not as it stands.
bool NeedsAdapting(const BmpHeader& h) {
    switch (h.kind) {
        case BmpHeaderKind::kInfoMasks:
        case BmpHeaderKind::kInfoAlpha:
        case BmpHeaderKind::kV4:
        case BmpHeaderKind::kV5:
        case BmpHeaderKind::kOs2:
            return true;
        case BmpHeaderKind::kCore:
            return h.tableCut;
        default:
            return false;
    }
}

// The equivalent file's headers and table: a 40-byte header with the
// original's fields; the masks after it for bit fields; the entries the
// module reads, as 4-byte entries, and no others, so the counts say exactly
// them. `head` holds the original's first bytes.
std::vector<uint8_t> EquivalentHead(const BmpHeader& h, const std::vector<uint8_t>& original) {
    const bool masks = h.compression == kCompressionBitFields;
    const uint32_t entries = masks ? 0 : static_cast<uint32_t>(h.paletteSize);
    std::vector<uint8_t> head(kFileHeaderBytes + kInfoHeaderBytes + (masks ? 12 : 4 * entries), 0);
    const auto size = static_cast<uint32_t>(head.size());
    head[0] = 'B';
    head[1] = 'M';
    // The file size as the original states it, moved by the change of head.
    const uint32_t rest = h.fileSizeField > h.dataStart
                              ? static_cast<uint32_t>(std::min<uint64_t>(
                                    h.fileSizeField - h.dataStart, UINT32_MAX - size))
                              : 0;
    Store32(head.data() + kFileSizeField, rest ? size + rest : 0);
    Store32(head.data() + kDataOffsetField, size);

    uint8_t* info = head.data() + kFileHeaderBytes;
    const bool core = h.kind == BmpHeaderKind::kCore;
    Store32(info, kInfoHeaderBytes);
    Store32(info + kWidthField, static_cast<uint32_t>(h.storedWidth));
    // A core header's rows are bottom-up, as a positive height says.
    Store32(info + kHeightField, static_cast<uint32_t>(h.storedHeight));
    Store16(info + kPlanesField, h.planes);
    Store16(info + kBitsField, h.bits);
    Store32(info + kCompressionField, core ? kCompressionNone : h.compression);
    Store32(info + kImageSizeField, h.imageSize);
    Store32(info + kXPixelsPerMetreField, static_cast<uint32_t>(h.xPixelsPerMetre));
    Store32(info + kYPixelsPerMetreField, static_cast<uint32_t>(h.yPixelsPerMetre));
    Store32(info + kColoursUsedField, entries);
    Store32(info + kImportantColoursField, entries ? static_cast<uint32_t>(h.paletteCount) : 0);

    uint8_t* table = info + kInfoHeaderBytes;
    if (masks) {
        Store32(table, h.redMask);
        Store32(table + 4, h.greenMask);
        Store32(table + 8, h.blueMask);
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = original.data() + h.tableStart + uint64_t{h.entryBytes} * i;
        std::memcpy(table + 4 * i, entry, 3);  // blue, green, red; the fourth byte 0
    }
    return head;
}

// Hides kLayoutRGBA from the receptor it passes the reader's calls on to.
class RgbOfferOnly final : public ReceptorPixelsBase {
  public:
    RgbOfferOnly(IZefReceptorPixels* receptor, std::shared_ptr<Monitor> monitor)
        : ReceptorPixelsBase(std::move(monitor)), receptor_(receptor) {}

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount,
                           ImageSize* sizes, uint32_t value, int32_t rowOrderCount,
                           int32_t* rowOrders) override {
        if (layoutCount < 0 || (layoutCount > 0 && !layouts)) return kErrInvalid;
        std::vector<PixelLayout> offer;
        for (int32_t i = 0; i < layoutCount; ++i)
            if (layouts[i] != kLayoutRGBA) offer.push_back(layouts[i]);
        if (offer.empty()) return kErrInvalid;
        const ZefResult r =
            receptor_->SelectFormat(static_cast<int32_t>(offer.size()), offer.data(), sizeCount,
                                    sizes, value, rowOrderCount, rowOrders);
        layouts[0] = offer[0];
        return r;
    }
    ZefResult BeginImage(const ImageDescription* description) override {
        return receptor_->BeginImage(description);
    }
    ZefResult PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) override {
        return receptor_->PutRow(rowIndex, bytes, byteCount);
    }
    ZefResult EndImage() override { return receptor_->EndImage(); }

  private:
    IZefReceptorPixels* receptor_;
};

class RgbRowsSource final : public PixelSourceBase {
  public:
    RgbRowsSource(Ref<IZefReader> reader, std::shared_ptr<Monitor> monitor)
        : PixelSourceBase(std::move(monitor)), reader_(std::move(reader)) {}

    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId* receptorType) override {
        if (!receptor || !reader_)
            return reader_ ? reader_->ReadImage(receptor, receptorType) : kErrInvalid;
        auto filter = MakeRef<RgbOfferOnly>(receptor, sharedMonitor());
        return reader_->ReadImage(filter.get(), receptorType);
    }

  private:
    Ref<IZefReader> reader_;
};

}  // namespace

ZefResult AdaptBmp(const Host& host, const StorageSpec& original, BmpAdaptation* out) {
    *out = BmpAdaptation{};
    out->storage = original;
    Ref<IZefStream> stream(detail::NewStorageStream(host.core(), original, nullptr));
    if (!stream) return kErrInvalid;
    if (ZefResult r = stream->Open(kStreamRead, 0); r != kOk) return r;
    std::vector<uint8_t> bytes(kBmpHeadBytes);
    uint32_t have = 0;
    ZefResult read = kOk;
    while (have < bytes.size() && read == kOk) {
        uint32_t got = 0;
        read = stream->Read(bytes.data() + have, static_cast<uint32_t>(bytes.size()) - have, &got);
        if (got == 0) break;
        have += got;
    }
    stream->Close();
    if (read != kOk) return read;
    bytes.resize(have);

    // The storage's size is not known here: a file that ends inside its
    // pixel data fails at the first short row, as any file does.
    out->refusal = ParseBmp(bytes.data(), bytes.size(), std::numeric_limits<uint64_t>::max(),
                            &out->header, nullptr, BmpReading::kAdapted);
    if (out->refusal != BmpRefusal::kNone || !NeedsAdapting(out->header)) return kOk;

    auto file = std::make_shared<detail::AdaptedFile>();
    file->head = EquivalentHead(out->header, bytes);
    file->original = original;
    file->dataStart = out->header.dataStart;
    std::vector<std::shared_ptr<const detail::AdaptedFile>>& adapted = host.core()->adapted;
    adapted.push_back(std::move(file));
    out->storage = StorageSpec{kStorageKindAdapted, static_cast<uint32_t>(adapted.size() - 1)};
    out->adapted = true;
    return kOk;
}

Ref<IZefReader> RgbRowsOnly(Ref<IZefReader> reader, std::shared_ptr<Monitor> monitor) {
    return MakeRef<RgbRowsSource>(std::move(reader), std::move(monitor));
}

}  // namespace zefrt
