// A stream over a byte vector, which may be shared with a memory storage so
// that a test can fill it before an import and read it back after an export.
#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "runtime/export.h"
#include "runtime/stream.h"

namespace zefrt {

class ZEFRT_API MemoryStream final : public Stream {
  public:
    explicit MemoryStream(std::shared_ptr<std::vector<uint8_t>> bytes,
                          std::shared_ptr<Monitor> monitor = {});
    ~MemoryStream() override;

    const std::vector<uint8_t>& bytes() const { return *bytes_; }
    // The bytes, moved out: the stream holds none afterwards.
    std::vector<uint8_t> TakeBytes() { return std::exchange(*bytes_, {}); }

  private:
    ZefResult DoOpen(int32_t mode) override;
    ZefResult DoClose() override { return kOk; }
    ZefResult DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) override;
    ZefResult DoWrite(uint32_t position, const void* buffer, uint32_t count) override;
    ZefResult DoFlush() override { return kOk; }

    std::shared_ptr<std::vector<uint8_t>> bytes_;
};

// A read-only stream over bytes it does not own, so that a host's buffer is
// read in place; opening it for writing fails.
class ZEFRT_API BorrowedStream final : public Stream {
  public:
    explicit BorrowedStream(std::span<const uint8_t> bytes, std::shared_ptr<Monitor> monitor = {});
    ~BorrowedStream() override;

  private:
    ZefResult DoOpen(int32_t mode) override;
    ZefResult DoClose() override { return kOk; }
    ZefResult DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) override;
    ZefResult DoWrite(uint32_t, const void*, uint32_t) override { return kErrInvalid; }
    ZefResult DoFlush() override { return kOk; }

    std::span<const uint8_t> bytes_;
};

}  // namespace zefrt
