#include "runtime/alpha_header_stream.h"

#include <algorithm>
#include <cstring>

#include "translator/format/bmp_constants.h"
#include "translator/format/little_endian.h"

namespace zefrt {
namespace {

constexpr uint32_t kModuleHead = kFileHeaderBytes + kInfoHeaderBytes;  // 54
constexpr uint32_t kShift = kV5HeaderBytes - kInfoHeaderBytes;         // 84
constexpr uint32_t kSrgb = 0x73524742;                                 // "sRGB"
constexpr uint32_t kIntentImages = 4;                                  // perceptual

class AlphaHeaderStream final : public Stream {
  public:
    AlphaHeaderStream(Ref<IZefStream> inner, std::shared_ptr<Monitor> monitor)
        : Stream(std::move(monitor), "AlphaHeaderStream"), inner_(std::move(inner)) {}
    ~AlphaHeaderStream() override { CloseQuietly(); }

  private:
    ZefResult DoOpen(int32_t mode) override {
        std::memset(module_, 0, sizeof module_);
        headWritten_ = false;
        return inner_->Open(mode, 0);
    }
    ZefResult DoClose() override { return inner_->Close(); }
    ZefResult DoFlush() override { return inner_->Flush(); }

    ZefResult DoWrite(uint32_t position, const void* buffer, uint32_t count) override {
        const auto* in = static_cast<const uint8_t*>(buffer);
        if (position < kModuleHead) {
            const uint32_t n = std::min(count, kModuleHead - position);
            std::memcpy(module_ + position, in, n);
            if (ZefResult r = WriteHead(); r != kOk) return r;
            in += n;
            position += n;
            count -= n;
        }
        if (count == 0) return kOk;
        if (uint64_t{position} + kShift + count > UINT32_MAX) return kErrInvalid;
        return WriteAt(position + kShift, in, count);
    }

    ZefResult DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) override {
        auto* out = static_cast<uint8_t*>(buffer);
        *moved = 0;
        if (position < kModuleHead) {
            if (!headWritten_) return kOk;
            const uint32_t n = std::min(count, kModuleHead - position);
            std::memcpy(out, module_ + position, n);
            *moved = n;
            if (n == count) return kOk;
            out += n;
            position += n;
            count -= n;
        }
        if (uint64_t{position} + kShift > UINT32_MAX) return kOk;
        if (ZefResult r = inner_->SetPosition(position + kShift); r != kOk) return r;
        uint32_t got = 0;
        const ZefResult r = inner_->Read(out, count, &got);
        *moved += got;
        return r;
    }

    // The version-5 head for the module's head as it stands, written whole:
    // the module writes its headers once and patches the sizes at the end.
    ZefResult WriteHead() {
        uint8_t head[kFileHeaderBytes + kV5HeaderBytes] = {};
        std::memcpy(head, module_, kModuleHead);
        const uint32_t fileSize = Load32(module_ + kFileSizeField);
        Store32(head + kFileSizeField, fileSize ? fileSize + kShift : 0);
        Store32(head + kDataOffsetField, Load32(module_ + kDataOffsetField) + kShift);
        uint8_t* info = head + kFileHeaderBytes;
        Store32(info, kV5HeaderBytes);
        Store32(info + kCompressionField, kCompressionBitFields);
        Store32(info + kRedMaskField, 0x00FF0000u);
        Store32(info + kGreenMaskField, 0x0000FF00u);
        Store32(info + kBlueMaskField, 0x000000FFu);
        Store32(info + kAlphaMaskField, 0xFF000000u);
        Store32(info + kColourSpaceField, kSrgb);
        Store32(info + kIntentField, kIntentImages);
        headWritten_ = true;
        return WriteAt(0, head, sizeof head);
    }

    ZefResult WriteAt(uint32_t position, const uint8_t* bytes, uint32_t count) {
        if (ZefResult r = inner_->SetPosition(position); r != kOk) return r;
        uint32_t written = 0;
        if (ZefResult r = inner_->Write(bytes, count, &written); r != kOk) return r;
        return written == count ? kOk : kErrInvalid;
    }

    Ref<IZefStream> inner_;
    uint8_t module_[kModuleHead] = {};  // the module's head as it wrote it
    bool headWritten_ = false;
};

}  // namespace

Ref<Stream> NewAlphaHeaderStream(Ref<IZefStream> inner, std::shared_ptr<Monitor> monitor) {
    return MakeRef<AlphaHeaderStream>(std::move(inner), std::move(monitor));
}

}  // namespace zefrt
