#include "runtime/bmp_adapter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "runtime/host_core.h"
#include "runtime/pixel_source_base.h"
#include "runtime/receptor_base.h"
#include "runtime/stream.h"
#include "translator/format/little_endian.h"

namespace zefrt {

namespace detail {

namespace {

// Stored 16- or 32-bit pixels to blue, green, red, alpha bytes.
template <uint32_t kPixelBytes>
void TranscodePixels(const AdaptedFile::Transcoding& t, const uint8_t* in, uint8_t* out,
                     size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = kPixelBytes == 2 ? Load16(in + 2 * i) : Load32(in + 4 * i);
        for (uint32_t c = 0; c < 4; ++c) out[4 * i + c] = t.table[c][(p >> t.shift[c]) & t.mask[c]];
    }
}

void TranscodeRow(const AdaptedFile::Transcoding& t, const uint8_t* in, uint8_t* out,
                  size_t count) {
    if (t.pixelBytes == 2) {
        TranscodePixels<2>(t, in, out, count);
    } else {
        TranscodePixels<4>(t, in, out, count);
    }
}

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
        const AdaptedFile::Transcoding& t = file_->transcoding;
        if (t.pixelBytes != 0 && presented_.empty()) {
            // The row memory before any read, so that a lack of it is a
            // failure to open; no exception may reach the module.
            try {
                stored_.resize(size_t{t.width} * t.pixelBytes);
                presented_.resize(size_t{t.width} * 4);
            } catch (const std::bad_alloc&) {
                stored_.clear();
                presented_.clear();
                original_->Close();
                original_.reset();
                return kErrNoMemory;
            }
        }
        return kOk;
    }

    ZefResult DoClose() override {
        const ZefResult r = original_ ? original_->Close() : kOk;
        original_.reset();
        rowAt_ = kNoRow;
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
        if (file_->transcoding.pixelBytes != 0)
            return ReadTranscoded(uint64_t{position} + done - head.size(), out + done, count - done,
                                  moved);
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

    // The presented rows from `offset` past the head: each stored row is read
    // whole once and transcoded into the one row held; a stored row cut short
    // presents its whole pixels only, so the module meets the same end.
    ZefResult ReadTranscoded(uint64_t offset, uint8_t* out, uint32_t count, uint32_t* moved) {
        const AdaptedFile::Transcoding& t = file_->transcoding;
        const uint64_t rowBytes = uint64_t{t.width} * 4;
        while (count > 0) {
            const uint64_t row = offset / rowBytes, within = offset % rowBytes;
            if (row >= t.rows) return kOk;
            if (row != rowAt_) {
                if (ZefResult r = LoadRow(row); r != kOk) return r;
            }
            if (within >= rowFilled_) return kOk;
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, rowFilled_ - within));
            std::memcpy(out, presented_.data() + within, n);
            out += n;
            count -= n;
            offset += n;
            *moved += n;
            if (rowFilled_ < rowBytes && count > 0) return kOk;
        }
        return kOk;
    }

    ZefResult LoadRow(uint64_t row) {
        const AdaptedFile::Transcoding& t = file_->transcoding;
        const size_t storedBytes = stored_.size();
        rowAt_ = row;
        rowFilled_ = 0;
        const uint64_t at = file_->dataStart + row * t.storedRowBytes;
        if (at > std::numeric_limits<uint32_t>::max()) return kOk;  // past what a stream reaches
        if (ZefResult r = original_->SetPosition(static_cast<uint32_t>(at)); r != kOk) return r;
        size_t have = 0;
        while (have < storedBytes) {
            uint32_t got = 0;
            if (ZefResult r = original_->Read(stored_.data() + have,
                                              static_cast<uint32_t>(storedBytes - have), &got);
                r != kOk) {
                rowAt_ = kNoRow;
                return r;
            }
            if (got == 0) break;
            have += got;
        }
        const size_t pixels = have / t.pixelBytes;
        TranscodeRow(t, stored_.data(), presented_.data(), pixels);
        rowFilled_ = pixels * 4;
        return kOk;
    }

    static constexpr uint64_t kNoRow = std::numeric_limits<uint64_t>::max();

    std::shared_ptr<HostCore> core_;
    std::shared_ptr<const AdaptedFile> file_;
    Ref<IZefStream> original_;
    std::vector<uint8_t> stored_;     // one stored row
    std::vector<uint8_t> presented_;  // the same row as the module reads it
    uint64_t rowAt_ = kNoRow;
    uint64_t rowFilled_ = 0;
};

}  // namespace

IZefStream* NewAdaptedStream(const std::shared_ptr<HostCore>& core,
                             std::shared_ptr<const AdaptedFile> file,
                             std::shared_ptr<Monitor> monitor) {
    return new AdaptedStream(core, std::move(file), std::move(monitor));
}

}  // namespace detail

namespace {

// The masks as the pixels hold them: red, green, blue, alpha (0 where the
// header states none); a 16-bit pixel has no bits above 15.
void MasksOf(const BmpHeader& h, uint32_t masks[4]) {
    const uint32_t bits = h.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    masks[0] = h.redMask & bits;
    masks[1] = h.greenMask & bits;
    masks[2] = h.blueMask & bits;
    masks[3] = h.AlphaStated() ? h.alphaMask & bits : 0;
}

uint32_t LowestBit(uint32_t mask) {
    return mask ? static_cast<uint32_t>(__builtin_ctz(mask)) : 0;
}
uint32_t BitCount(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_popcount(mask));
}
bool Contiguous(uint32_t mask) {
    const uint32_t run = mask >> LowestBit(mask);
    return (run & (run + 1)) == 0;
}
// What the module reads exactly at 16 bits (4 to 8 bits, it widens them as
// the adapter would) and at 32 bits (a whole aligned byte, taken as it is).
bool ModuleReadsColour(uint32_t mask, uint32_t bits) {
    if (mask == 0) return true;
    if (bits == 16) return BitCount(mask) >= 4 && BitCount(mask) <= 8;
    return BitCount(mask) == 8 && LowestBit(mask) % 8 == 0;
}

// A channel of `bits` bits (0 to 8) widened to 8 by repeating its bits: 1 bit
// gives 0 or 255, 2 bits v * 85, 5 bits v * 8 + v / 4.
uint8_t WidenChannel(uint32_t value, uint32_t bits) {
    if (bits == 0) return 0;
    if (bits > 8) return static_cast<uint8_t>(value >> (bits - 8));
    // The bits from the top, then again below them until 8 are filled.
    uint32_t out = 0;
    for (int at = 8 - static_cast<int>(bits);; at -= static_cast<int>(bits)) {
        out |= at >= 0 ? value << at : value >> -at;
        if (at <= 0) break;
    }
    return static_cast<uint8_t>(out);
}

// The presented bytes of a transcoded file from its masks: a channel of w
// bits gives its top 8 bits when w is above 8, else all of them, widened.
detail::AdaptedFile::Transcoding TranscodingOf(const BmpHeader& h) {
    detail::AdaptedFile::Transcoding t;
    t.pixelBytes = h.bits / 8;
    t.width = static_cast<uint32_t>(h.width);
    t.rows = static_cast<uint32_t>(h.height);
    t.storedRowBytes = h.fileRowBytes;
    uint32_t masks[4];
    MasksOf(h, masks);
    static constexpr int kByteOf[4] = {2, 1, 0, 3};  // red, green, blue, alpha to B, G, R, A
    for (int c = 0; c < 4; ++c) {
        const uint32_t width = BitCount(masks[c]), kept = std::min<uint32_t>(width, 8);
        const int at = kByteOf[c];
        t.shift[at] = LowestBit(masks[c]) + (width - kept);
        t.mask[at] = (1u << kept) - 1;
        for (uint32_t v = 0; v <= t.mask[at]; ++v) t.table[at][v] = WidenChannel(v, kept);
        if (width == 0 && c == 3) t.table[at][0] = 255;  // no alpha: opaque
    }
    return t;
}

// Whether the module reads this file as the 40-byte kind and not as it stands.
bool NeedsAdapting(const BmpHeader& h) {
    if (MaskReadingOf(h) == MaskReading::kTranscoded) return true;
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
// A transcoded file is presented as 32-bit pixels with byte masks.
std::vector<uint8_t> EquivalentHead(const BmpHeader& h, const std::vector<uint8_t>& original) {
    const bool masks = h.compression == kCompressionBitFields;
    const bool transcoded = MaskReadingOf(h) == MaskReading::kTranscoded;
    const uint32_t entries = masks ? 0 : static_cast<uint32_t>(h.paletteSize);
    std::vector<uint8_t> head(kFileHeaderBytes + kInfoHeaderBytes + (masks ? 12 : 4 * entries), 0);
    const auto size = static_cast<uint32_t>(head.size());
    head[0] = 'B';
    head[1] = 'M';
    // The file size as the original states it, moved by the change of head.
    const uint64_t presented =
        uint64_t{static_cast<uint32_t>(h.width)} * 4 * static_cast<uint32_t>(h.height);
    const uint64_t stated = h.fileSizeField > h.dataStart ? h.fileSizeField - h.dataStart : 0;
    const uint32_t rest = static_cast<uint32_t>(
        std::min<uint64_t>(transcoded && stated ? presented : stated, UINT32_MAX - size));
    Store32(head.data() + kFileSizeField, rest ? size + rest : 0);
    Store32(head.data() + kDataOffsetField, size);

    uint8_t* info = head.data() + kFileHeaderBytes;
    const bool core = h.kind == BmpHeaderKind::kCore;
    Store32(info, kInfoHeaderBytes);
    Store32(info + kWidthField, static_cast<uint32_t>(h.storedWidth));
    // A core header's rows are bottom-up, as a positive height says.
    Store32(info + kHeightField, static_cast<uint32_t>(h.storedHeight));
    Store16(info + kPlanesField, h.planes);
    Store16(info + kBitsField, transcoded ? 32 : h.bits);
    Store32(info + kCompressionField, core ? kCompressionNone : h.compression);
    Store32(info + kImageSizeField, !transcoded               ? h.imageSize
                                    : presented <= UINT32_MAX ? static_cast<uint32_t>(presented)
                                                              : 0);
    Store32(info + kXPixelsPerMetreField, static_cast<uint32_t>(h.xPixelsPerMetre));
    Store32(info + kYPixelsPerMetreField, static_cast<uint32_t>(h.yPixelsPerMetre));
    Store32(info + kColoursUsedField, entries);
    Store32(info + kImportantColoursField, entries ? static_cast<uint32_t>(h.paletteCount) : 0);

    uint8_t* table = info + kInfoHeaderBytes;
    if (transcoded) {
        Store32(table, 0x00FF0000u);
        Store32(table + 4, 0x0000FF00u);
        Store32(table + 8, 0x000000FFu);
    } else if (masks) {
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

MaskReading MaskReadingOf(const BmpHeader& h) {
    if (h.compression != kCompressionBitFields || (h.bits != 16 && h.bits != 32))
        return MaskReading::kModule;
    uint32_t masks[4];
    MasksOf(h, masks);
    bool exact = true;
    for (int c = 0; c < 4; ++c) {
        if (!Contiguous(masks[c])) return MaskReading::kUnsound;
        for (int d = c + 1; d < 4; ++d)
            if (masks[c] & masks[d]) return MaskReading::kUnsound;
        if (c < 3) exact = exact && ModuleReadsColour(masks[c], h.bits);
    }
    // The module delivers alpha only as the top byte of a 32-bit pixel.
    exact = exact && (masks[3] == 0 || (h.bits == 32 && masks[3] == 0xFF000000u));
    return exact ? MaskReading::kModule : MaskReading::kTranscoded;
}

bool AdaptedAlpha(const BmpHeader& h) {
    if (MaskReadingOf(h) != MaskReading::kTranscoded) return h.AlphaFromFile();
    uint32_t masks[4];
    MasksOf(h, masks);
    return masks[3] != 0;
}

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
    if (out->refusal != BmpRefusal::kNone) return kOk;
    out->masks = MaskReadingOf(out->header);
    if (!NeedsAdapting(out->header)) return kOk;

    auto file = std::make_shared<detail::AdaptedFile>();
    file->head = EquivalentHead(out->header, bytes);
    file->original = original;
    file->dataStart = out->header.dataStart;
    if (out->masks == MaskReading::kTranscoded) file->transcoding = TranscodingOf(out->header);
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
