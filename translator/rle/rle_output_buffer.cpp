#include "translator/rle/rle_output_buffer.h"

#include <cstring>

RleOutputBuffer::RleOutputBuffer(IZefStream* stream) : stream_(stream) {
    stream_->AddRef();
}

RleOutputBuffer::~RleOutputBuffer() {
    if (filled_ > 0) WriteOut();
    stream_->Release();
}

ZefResult RleOutputBuffer::WriteBytes(uint32_t count) {
    uint32_t written = 0;
    ZefResult result = stream_->Write(buffer_, count, &written);
    if (result == kOk && written != count) result = kErrInvalid;
    if (result != kOk && failure_ == kOk) failure_ = result;
    return result;
}

bool RleOutputBuffer::MakeRoom() {
    // A row whose codes outgrow the buffer: write out what can no longer
    // change. Bytes from an open absolute run's opening 0 on stay, since
    // its count grows and a short run is rewritten from that 0.
    uint32_t keepFrom = Position();
    if (hold_ != kNoHold && hold_ < keepFrom) keepFrom = hold_;
    const uint32_t count = keepFrom - base_;
    if (count == 0) {
        if (failure_ == kOk) failure_ = kErrInvalid;
        return false;
    }
    WriteBytes(count);
    std::memmove(buffer_, buffer_ + count, filled_ - count);
    base_ += count;
    filled_ -= count;
    cursor_ -= count;
    return true;
}

ZefResult RleOutputBuffer::Seek(uint32_t position) {
    if (!Holds(position)) return kErrInvalid;
    cursor_ = position - base_;
    return kOk;
}

ZefResult RleOutputBuffer::MoveBy(int32_t delta) {
    return Seek(Position() + static_cast<uint32_t>(delta));
}

ZefResult RleOutputBuffer::SetAt(uint32_t position, uint8_t b) {
    if (!Holds(position)) return kErrInvalid;
    buffer_[position - base_] = b;
    return kOk;
}

ZefResult RleOutputBuffer::ByteAt(uint32_t position, uint8_t* b) const {
    if (!Holds(position)) return kErrInvalid;
    *b = buffer_[position - base_];
    return kOk;
}

ZefResult RleOutputBuffer::WriteOut() {
    const ZefResult result = WriteBytes(filled_);
    base_ += filled_;
    filled_ = 0;
    cursor_ = 0;
    return result;
}
