// The RLE8 encoder's output on its way to the stream. Positions count the
// encoder's bytes from the first it ever produced; a byte can be read or
// changed (back-patched) while it is still in the buffer.
#pragma once

#include <cstdint>

#include "translator/host/host_services.h"

class RleOutputBuffer {
  public:
    static constexpr uint32_t kCapacity = 4096;
    static constexpr uint32_t kNoHold = UINT32_MAX;

    // Holds the codec's reference on the stream until it is deleted.
    explicit RleOutputBuffer(IZefStream* stream);
    // Writes out what is still buffered (a failure is not reported), then
    // releases the stream.
    ~RleOutputBuffer();
    RleOutputBuffer(const RleOutputBuffer&) = delete;
    RleOutputBuffer& operator=(const RleOutputBuffer&) = delete;

    // Stores b at the cursor. A full buffer is first written out early, up
    // to the cursor or to the held position, whichever comes first, and the
    // rest moved to the front; a failure of that write is kept in failure().
    void PutByte(uint8_t b) {
        if (cursor_ == kCapacity && !MakeRoom()) return;
        buffer_[cursor_++] = b;
        if (filled_ < cursor_) filled_ = cursor_;
    }
    uint32_t Position() const { return base_ + cursor_; }

    // The operations that name a position refuse (kErrInvalid, nothing
    // changed) unless the byte is still in the buffer.
    ZefResult Seek(uint32_t position);
    ZefResult MoveBy(int32_t delta);
    ZefResult SetAt(uint32_t position, uint8_t b);
    ZefResult ByteAt(uint32_t position, uint8_t* b) const;
    ZefResult ByteAtCursor(uint8_t* b) const { return ByteAt(Position(), b); }

    // One Write of the buffered bytes. The stream's failure, or kErrInvalid
    // when it took fewer bytes; the bytes count as written out either way.
    ZefResult WriteOut();

    // Bytes from `position` on may still change (an open absolute run):
    // an early write-out stops before them.
    void HoldFrom(uint32_t position) { hold_ = position; }
    void ReleaseHold() { hold_ = kNoHold; }

    // The first failed write-out, 0 while every one succeeded.
    ZefResult failure() const { return failure_; }

  private:
    bool Holds(uint32_t position) const { return position >= base_ && position - base_ < filled_; }
    // The early write-out of a full buffer; false when nothing could go.
    bool MakeRoom();
    ZefResult WriteBytes(uint32_t count);

    IZefStream* stream_;
    uint8_t buffer_[kCapacity];
    uint32_t filled_ = 0;  // furthest extent written since the last write-out
    uint32_t cursor_ = 0;  // where the next byte goes
    uint32_t base_ = 0;    // position of buffer_[0]: the bytes already written out
    uint32_t hold_ = kNoHold;
    ZefResult failure_ = kOk;
};
