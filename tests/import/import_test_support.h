// What the import and decoder tests share: a host receptor of the runtime
// that records every call, and bytes written as hex text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/receptor_base.h"
#include "runtime/ref.h"
#include "tests/import/failing_new_state.h"

namespace import_test {

using Bytes = std::vector<uint8_t>;

// "05 05 0A" to bytes.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
}

inline std::string ToHex(const Bytes& bytes) {
    std::string out;
    char text[4];
    for (uint8_t b : bytes) {
        std::snprintf(text, sizeof text, "%s%02X", out.empty() ? "" : " ", b);
        out += text;
    }
    return out;
}

// Little-endian fields and whole files, built in code.
inline void Put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

struct Info {
    int32_t width = 1;
    int32_t height = 1;
    uint32_t bits = 24;
    uint32_t compression = 0;
    int32_t xPixelsPerMetre = 2835;
    int32_t yPixelsPerMetre = 2835;
    uint32_t coloursUsed = 0;
    uint32_t important = 0;
    uint32_t size = 40;  // the header size field
};

inline Bytes InfoHeader(const Info& i) {
    Bytes out;
    Put32(out, i.size);
    Put32(out, uint32_t(i.width));
    Put32(out, uint32_t(i.height));
    Put16(out, 1);
    Put16(out, i.bits);
    Put32(out, i.compression);
    Put32(out, 0);
    Put32(out, uint32_t(i.xPixelsPerMetre));
    Put32(out, uint32_t(i.yPixelsPerMetre));
    Put32(out, i.coloursUsed);
    Put32(out, i.important);
    return out;
}

inline Bytes CoreHeader(uint16_t width, uint16_t height, uint16_t bits) {
    Bytes out;
    Put32(out, 12);
    Put16(out, width);
    Put16(out, height);
    Put16(out, 1);
    Put16(out, bits);
    return out;
}

// File header, header, table, pixels; the data offset points right after the
// table unless given.
inline Bytes BmpFile(const Bytes& header, const Bytes& table, const Bytes& pixels,
                     std::optional<uint32_t> dataOffset = {}) {
    Bytes out = {'B', 'M'};
    const uint32_t offset = uint32_t(14 + header.size() + table.size());
    Put32(out, uint32_t(offset + pixels.size()));
    Put32(out, 0);
    Put32(out, dataOffset.value_or(offset));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// A table of `n` entries of 4 bytes (3 for a core header): entry i is
// blue i, green 0x80 + i, red 0xFF - i.
inline Bytes ColourTable(uint32_t n, uint32_t entryBytes = 4) {
    Bytes out;
    for (uint32_t i = 0; i < n; ++i) {
        out.push_back(uint8_t(i));
        out.push_back(uint8_t(0x80 + i));
        out.push_back(uint8_t(0xFF - i));
        if (entryBytes == 4) out.push_back(0xAA);
    }
    return out;
}

// The RGB that ColourTable gives entry i.
inline Bytes TableColour(uint32_t i) {
    return {uint8_t(0xFF - i), uint8_t(0x80 + i), uint8_t(i)};
}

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

}  // namespace import_test
