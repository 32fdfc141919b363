// What the RLE8 encoder tests share: a small decoder of their own, written
// from the format's rules and strict about them (no deltas, absolute runs of
// 3 to 255 padded to even length, every row exactly `width` pixels, end of
// line between rows and the end of bitmap after the last), and a memory
// stream that records each Write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bmp_builder.h"
#include "translator/host/host_services.h"

namespace rle_test {

using bmp_test::Bytes;

// The rows of width `width`, or nothing when the codes break a rule; `why`
// then says which.
inline std::optional<std::vector<Bytes>> StrictDecode(const Bytes& codes, size_t width,
                                                      std::string* why) {
    std::vector<Bytes> rows(1);
    size_t i = 0;
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason + " at byte " + std::to_string(i);
        return std::nullopt;
    };
    for (;;) {
        if (i + 2 > codes.size()) return fail("codes end without an end of bitmap");
        const uint8_t first = codes[i], second = codes[i + 1];
        i += 2;
        if (first > 0) {
            rows.back().insert(rows.back().end(), first, second);
        } else if (second == 0 || second == 1) {
            if (rows.back().size() != width) return fail("row of the wrong width");
            if (second == 1) break;
            rows.emplace_back();
        } else if (second == 2) {
            return fail("delta");
        } else {
            const size_t n = second, padded = n + (n & 1);
            if (i + padded > codes.size()) return fail("absolute run cut short");
            rows.back().insert(rows.back().end(), codes.begin() + i, codes.begin() + i + n);
            i += padded;
        }
        if (rows.back().size() > width) return fail("row too long");
    }
    if (i != codes.size()) return fail("bytes after the end of bitmap");
    return rows;
}

// Records every Write; a Write can be made to fail or to take fewer bytes.
class RecordingStream : public IZefStream {
  public:
    std::vector<Bytes> writes;
    int refs = 1;
    int failWriteNumber = -1;  // the Write (counted from 0) that fails
    ZefResult failWith = kErrInvalid;
    int shortWriteNumber = -1;  // the Write that takes one byte fewer

    Bytes All() const {
        Bytes all;
        for (const Bytes& w : writes) all.insert(all.end(), w.begin(), w.end());
        return all;
    }

    ZefResult QueryInterface(const ZefId*, void** out) override {
        *out = nullptr;
        return kErrNoInterface;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
    ZefResult Open(int32_t, int32_t) override { return kOk; }
    ZefResult Close() override { return kOk; }
    ZefResult Read(void*, uint32_t, uint32_t* n) override {
        *n = 0;
        return kErrInvalid;
    }
    ZefResult Peek(void*, uint32_t, uint32_t* n) override {
        *n = 0;
        return kErrInvalid;
    }
    ZefResult Write(const void* buffer, uint32_t count, uint32_t* written) override {
        const int number = attempts++;
        *written = 0;
        if (number == failWriteNumber) return failWith;
        if (number == shortWriteNumber && count > 0) --count;
        const uint8_t* b = static_cast<const uint8_t*>(buffer);
        writes.emplace_back(b, b + count);
        *written = count;
        return kOk;
    }
    ZefResult GetPosition(uint32_t*) override { return kErrInvalid; }
    ZefResult SetPosition(uint32_t) override { return kErrInvalid; }
    ZefResult Reserved10() override { return kOk; }
    ZefResult Flush() override { return kOk; }

  private:
    int attempts = 0;
};

// A 40-byte info header of an 8-bit RLE8 image.
inline Bytes InfoHeader(int32_t width, int32_t height, uint16_t bits = 8, uint32_t size = 40,
                        uint32_t compression = 1) {
    bmp_test::Info info;
    info.width = width;
    info.height = height;
    info.bits = bits;
    info.compression = compression;
    info.xPixelsPerMetre = info.yPixelsPerMetre = 0;
    info.size = size;
    return bmp_test::InfoHeader(info);
}

}  // namespace rle_test
