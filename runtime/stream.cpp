#include "runtime/stream.h"

#include <algorithm>
#include <limits>

namespace zefrt {

Stream::Stream(std::shared_ptr<Monitor> monitor, const char* kind)
    : Counted(std::move(monitor), kind) {}

void Stream::CloseQuietly() {
    if (!open_) return;
    DoClose();
    open_ = false;
}

ZefResult Stream::Open(int32_t mode, int32_t) {
    if (auto gate = Enter(Op::StreamOpen); gate.failure) return gate.failure;
    if (open_ || (mode != kStreamRead && mode != kStreamWrite)) return kErrInvalid;
    if (ZefResult result = DoOpen(mode)) return result;
    open_ = true;
    mode_ = mode;
    position_ = 0;
    return kOk;
}

ZefResult Stream::Close() {
    if (auto gate = Enter(Op::StreamClose); gate.failure) return gate.failure;
    if (!open_) return kErrInvalid;
    ZefResult result = DoClose();
    open_ = false;
    return result;
}

ZefResult Stream::Transfer(Op op, void* buffer, uint32_t count, uint32_t* moved, bool advance) {
    Monitor::Gate gate = Enter(op, count);
    if (moved) *moved = 0;
    if (gate.failure) return gate.failure;
    if (!moved || !open_ || (count && !buffer)) return kErrInvalid;
    uint32_t got = 0;
    if (ZefResult result = DoRead(position_, buffer, std::min(count, gate.limit), &got)) {
        return result;
    }
    if (advance) position_ += got;
    *moved = got;
    return kOk;
}

ZefResult Stream::Read(void* buffer, uint32_t count, uint32_t* countRead) {
    return Transfer(Op::StreamRead, buffer, count, countRead, true);
}

ZefResult Stream::Peek(void* buffer, uint32_t count, uint32_t* countRead) {
    return Transfer(Op::StreamPeek, buffer, count, countRead, false);
}

ZefResult Stream::Write(const void* buffer, uint32_t count, uint32_t* written) {
    Monitor::Gate gate = Enter(Op::StreamWrite, count);
    if (written) *written = 0;
    if (gate.failure) return gate.failure;
    if (!written || !open_ || mode_ != kStreamWrite || (count && !buffer)) return kErrInvalid;
    uint32_t n = std::min(count, gate.limit);
    // Positions are 32-bit: a write that would end beyond them is refused whole.
    if (uint64_t{position_} + n > std::numeric_limits<uint32_t>::max()) return kErrInvalid;
    if (n) {
        if (ZefResult result = DoWrite(position_, buffer, n)) return result;
    }
    position_ += n;
    *written = n;
    return kOk;
}

ZefResult Stream::GetPosition(uint32_t* position) {
    if (auto gate = Enter(Op::StreamGetPosition); gate.failure) return gate.failure;
    if (!position || !open_) return kErrInvalid;
    *position = position_;
    return kOk;
}

ZefResult Stream::SetPosition(uint32_t position) {
    if (auto gate = Enter(Op::StreamSetPosition); gate.failure) return gate.failure;
    if (!open_) return kErrInvalid;
    position_ = position;
    return kOk;
}

ZefResult Stream::Flush() {
    if (auto gate = Enter(Op::StreamFlush); gate.failure) return gate.failure;
    if (!open_) return kErrInvalid;
    return DoFlush();
}

}  // namespace zefrt
