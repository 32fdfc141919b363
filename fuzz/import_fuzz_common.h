// What the import fuzz targets share: a receptor that checks the contract
// (rows in the agreed order, each as long as its layout needs, all `height`
// of them on success, no EndImage after a failure) and one ReadImage of the
// built module on a storage the target makes. The first input byte picks how
// the receptor answers; the rest is the file. Images above 2^22 pixels are
// skipped, as bmpx refuses huge ones from the header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/receptor_base.h"
#include "translator/format/bmp_header.h"

namespace import_fuzz {

constexpr uint64_t kMaxPixels = uint64_t{1} << 22;

inline void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken contract: %s\n", what);
        std::abort();
    }
}

// The pixels a file claims, by the reading rules bmpx and the module share
// (or the adapter's, which read more headers).
inline uint64_t ClaimedPixels(const uint8_t* file, size_t size,
                              BmpReading reading = BmpReading::kModule) {
    BmpHeader header;
    ParseBmp(file, size, size, &header, nullptr, reading);
    const uint64_t rows = static_cast<uint64_t>(header.height);
    // A file of no rows still claims its width.
    return header.width > 0 ? uint64_t(header.width) * (rows ? rows : 1) : 0;
}

class CheckingReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    explicit CheckingReceptor(uint8_t choice) : choice_(choice) {}

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount,
                           ImageSize* sizes, uint32_t, int32_t rowOrderCount,
                           int32_t* rowOrders) override {
        Require(calls_ == 0, "SelectFormat first and once");
        ++calls_;
        Require(layoutCount >= 1 && layoutCount <= 2 && sizeCount == 1 && rowOrderCount == 1,
                "one offer");
        if (choice_ & 0x80) return kErrInvalid;
        layouts[0] = layouts[(choice_ & 1) % layoutCount];
        order_ = rowOrders[0];
        (void)sizes;
        return kOk;
    }

    ZefResult BeginImage(const ImageDescription* d) override {
        Require(calls_ == 1, "BeginImage after SelectFormat");
        ++calls_;
        width_ = d->width;
        height_ = d->height;
        const int64_t bits =
            d->layout == kLayoutIndexed ? d->componentBits : 8 * (d->layout == kLayoutRGBA ? 4 : 3);
        rowNeeds_ = (bits * width_ + 7) / 8;
        next_ = order_ == kRowOrderBottomUp ? height_ - 1 : 0;
        return (choice_ & 0x40) ? kErrInvalid : kOk;
    }

    ZefResult PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) override {
        Require(calls_ == 2 && rows_ < height_, "PutRow between BeginImage and EndImage");
        Require(rowIndex == next_, "rows in the agreed order");
        Require(byteCount >= rowNeeds_, "a row as long as its layout needs");
        uint8_t sum = 0;
        for (int32_t i = 0; i < byteCount; ++i) sum ^= bytes[i];  // every byte readable
        checksum_ ^= sum;
        next_ += order_ == kRowOrderBottomUp ? -1 : 1;
        ++rows_;
        return (choice_ & 0x20) && rows_ == 2 ? kErrInvalid : kOk;
    }

    ZefResult EndImage() override {
        Require(calls_ == 2 && rows_ == height_, "EndImage after every row");
        ++calls_;
        return kOk;
    }

    int calls_ = 0;
    int32_t rows_ = 0, height_ = 0;

  private:
    uint8_t choice_;
    int32_t order_ = 0, width_ = 0, next_ = 0;
    int64_t rowNeeds_ = 0;
    uint8_t checksum_ = 0;
};

inline zefrt::Module& LoadedModule() {
    static zefrt::Module* module = [] {
        auto* m = new zefrt::Module;
        if (!m->Load()) {
            std::fprintf(stderr, "%s\n", m->error().c_str());
            std::abort();
        }
        return m;
    }();
    return *module;
}

// One import of `data` (the receptor's choice, then the file) from the
// storage that `store` makes of the file's bytes; then a format check of the
// same storage. Nothing may stay alive.
inline void RunImport(const uint8_t* data, size_t size,
                      const std::function<StorageSpec(zefrt::Host&, std::vector<uint8_t>)>& store) {
    if (size < 1 || ClaimedPixels(data + 1, size - 1) > kMaxPixels) return;
    zefrt::Host host;
    {
        zefrt::Instance instance;
        Require(zefrt::Instance::Create(LoadedModule(), host, instance) == kOk, "an instance");
        zefrt::Ref<IZefReader> reader;
        Require(instance.Get(reader) == kOk, "a reader");
        const StorageSpec storage = store(host, std::vector<uint8_t>(data + 1, data + size));
        reader->SetStorage(&storage);
        auto receptor = zefrt::MakeRef<CheckingReceptor>(data[0]);
        const ZefResult result = reader->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
        Require(result != kOk || receptor->calls_ == 3, "a success ends with EndImage");
        Require(result == kOk || receptor->calls_ < 3, "no EndImage after a failure");
        Require(reader->CheckFormat(&storage, 0) <= 1 || size < 3, "a format check");
    }
    Require(host.monitor().liveObjects() == 0, "nothing left alive");
    Require(host.monitor().references() == 0, "every reference given back");
    Require(host.monitor().liveAllocations() == 0, "every allocation given back");
}

}  // namespace import_fuzz
