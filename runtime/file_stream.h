// A stream over a file, buffered (64 KiB, read-ahead and write-behind, kept
// coherent across seeks, reads and writes) so many small calls cost little.
// Opened for writing, it creates a missing file but empties an existing one
// only at the first Write, in place. Over a descriptor of the caller's, it
// reads and writes from the descriptor's offset at construction on, empties
// nothing and leaves the descriptor open.
#pragma once

#include <memory>
#include <string>

#include "runtime/export.h"
#include "runtime/stream.h"

namespace zefrt {

class ZEFRT_API FileStream final : public Stream {
  public:
    static constexpr uint32_t kBufferSize = 64 * 1024;

    explicit FileStream(std::string path, std::shared_ptr<Monitor> monitor = {});
    // Over `fd`, a seekable descriptor that stays the caller's; the stream's
    // position 0 is the file's `base`.
    FileStream(int fd, uint64_t base, std::shared_ptr<Monitor> monitor = {});
    ~FileStream() override;

    const std::string& path() const { return path_; }
    // The reason of the last failed system call, in words (empty when none).
    const std::string& lastError() const { return lastError_; }
    // One past the last byte written so far, as a stream position.
    uint64_t writtenEnd() const { return writtenEnd_; }

  private:
    ZefResult DoOpen(int32_t mode) override;
    ZefResult DoClose() override;
    ZefResult DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) override;
    ZefResult DoWrite(uint32_t position, const void* buffer, uint32_t count) override;
    ZefResult DoFlush() override;
    ZefResult Fail();         // records errno, returns kErrInvalid
    ZefResult FlushBuffer();  // writes the dirty range
    ZefResult FillBuffer(uint64_t position);

    std::string path_;
    std::string lastError_;
    int fd_ = -1;
    const int adoptedFd_ = -1;  // the caller's descriptor, never closed here
    const uint64_t base_ = 0;   // the file's offset of stream position 0
    bool emptyAtFirstWrite_ = false;
    uint64_t writtenEnd_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t bufferStart_ = 0;  // file position of buffer_[0]
    uint32_t validBegin_ = 0;   // the file's bytes are buffer_[validBegin_, bufferLength_)
    uint32_t bufferLength_ = 0;
    uint32_t dirtyBegin_ = 0;  // dirty range within the buffer, empty when equal
    uint32_t dirtyEnd_ = 0;
};

}  // namespace zefrt
