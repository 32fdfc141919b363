// The common part of the runtime's streams: open state and mode, the 32-bit
// position, argument checks, fault injection; the kinds supply positioned I/O.
// Read and Peek at the end succeed with a short count (the caller decides that
// a short count fails); SetPosition may go past the end, and a Write there
// leaves zeros in the gap. Before Open, and after Close, every operation but
// Open fails with kErrInvalid.
#pragma once

#include "runtime/counted.h"
#include "runtime/export.h"

namespace zefrt {

class ZEFRT_API Stream : public Counted<IZefStream> {
  public:
    // Mode kStreamRead (0) reads; kStreamWrite (1) starts the storage anew,
    // empty, and allows reads as well. The second argument is not used.
    ZefResult Open(int32_t mode, int32_t flags) final;
    // Flushes what is buffered and closes; the stream may be opened again.
    ZefResult Close() final;
    ZefResult Read(void* buffer, uint32_t count, uint32_t* countRead) final;
    ZefResult Peek(void* buffer, uint32_t count, uint32_t* countRead) final;
    // A write whose end would pass 4 GiB - 1 is refused.
    ZefResult Write(const void* buffer, uint32_t count, uint32_t* written) final;
    ZefResult GetPosition(uint32_t* position) final;
    ZefResult SetPosition(uint32_t position) final;
    ZefResult Reserved10() final { return kErrInvalid; }
    ZefResult Flush() final;

    bool isOpen() const { return open_; }
    int32_t mode() const { return mode_; }
    uint32_t position() const { return position_; }

  protected:
    Stream(std::shared_ptr<Monitor> monitor, const char* kind);
    // Closes what the kind holds; derived destructors call it.
    void CloseQuietly();

    virtual ZefResult DoOpen(int32_t mode) = 0;
    virtual ZefResult DoClose() = 0;
    // Copies up to `count` bytes at `position`; fewer only at the end.
    virtual ZefResult DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) = 0;
    virtual ZefResult DoWrite(uint32_t position, const void* buffer, uint32_t count) = 0;
    virtual ZefResult DoFlush() = 0;

  private:
    ZefResult Transfer(Op op, void* buffer, uint32_t count, uint32_t* moved, bool advance);
    bool open_ = false;
    int32_t mode_ = kStreamRead;
    uint32_t position_ = 0;
};

}  // namespace zefrt
