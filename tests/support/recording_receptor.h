// A host receptor of the runtime that records every call of an import, for
// every test that reads through the module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/receptor_base.h"
#include "runtime/ref.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/failing_new_state.h"

namespace bmp_test {

struct ReceivedRow {
    int32_t index;
    Bytes bytes;  // all byteCount bytes that PutRow was given
};

// Takes the first entry of every list unless told to write back another value,
// and fails the operation it is told to fail. Its own bookkeeping never
// counts against the memory seam.
class RecordingReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    explicit RecordingReceptor(std::shared_ptr<zefrt::Monitor> monitor = {})
        : ReceptorPixelsBase(std::move(monitor)) {}

    // Choices: a layout from the offer by position, or a value written back as it is.
    int32_t pickLayout = 0;
    std::optional<int32_t> writeLayout;
    std::optional<ImageSize> writeSize;
    std::optional<int32_t> writeRowOrder;
    // Faults: the code that SelectFormat, BeginImage or EndImage return, and
    // the PutRow (counted from 1) that fails with putRowFailure.
    ZefResult selectResult = kOk, beginResult = kOk, endResult = kOk;
    int failPutRow = 0;
    ZefResult putRowFailure = kErrInvalid;

    // What came in.
    std::vector<std::string> calls;
    std::vector<PixelLayout> offeredLayouts;
    std::vector<ImageSize> offeredSizes;
    std::vector<int32_t> offeredRowOrders;
    uint32_t fifth = 0xFFFFFFFF;
    std::optional<ImageDescription> description;
    std::vector<ReceivedRow> rows;

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount,
                           ImageSize* sizes, uint32_t value, int32_t rowOrderCount,
                           int32_t* rowOrders) override {
        failing_new::Paused paused;
        calls.push_back("SelectFormat");
        offeredLayouts.assign(layouts, layouts + layoutCount);
        offeredSizes.assign(sizes, sizes + sizeCount);
        offeredRowOrders.assign(rowOrders, rowOrders + rowOrderCount);
        fifth = value;
        if (selectResult != kOk) return selectResult;
        if (pickLayout >= layoutCount) return kErrInvalid;
        layouts[0] = writeLayout ? static_cast<PixelLayout>(*writeLayout) : layouts[pickLayout];
        if (writeSize) sizes[0] = *writeSize;
        if (writeRowOrder) rowOrders[0] = *writeRowOrder;
        return kOk;
    }

    ZefResult BeginImage(const ImageDescription* d) override {
        failing_new::Paused paused;
        calls.push_back("BeginImage");
        description = *d;
        return beginResult;
    }

    ZefResult PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) override {
        failing_new::Paused paused;
        calls.push_back("PutRow");
        rows.push_back({rowIndex, Bytes(bytes, bytes + byteCount)});
        return static_cast<int>(rows.size()) == failPutRow ? putRowFailure : kOk;
    }

    ZefResult EndImage() override {
        failing_new::Paused paused;
        calls.push_back("EndImage");
        return endResult;
    }

    std::vector<int32_t> RowIndices() const {
        std::vector<int32_t> out;
        for (const ReceivedRow& r : rows) out.push_back(r.index);
        return out;
    }
};

}  // namespace bmp_test
