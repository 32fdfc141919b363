/*
 * Implements the public stream calls once, around the positioned I/O that each kind supplies
 * through its Do methods. A call passes the gate, checks the open state and arguments, runs the Do
 * method where one is needed, and then updates the shared state: open_, mode_ and position_.
 * Results are collected in a lambda so that refused and failed calls reach the trace as well. The
 * kinds receive the position as an argument, and it advances here only after their I/O has
 * succeeded.
 */
#include "runtime/stream.h"

#include <algorithm>
#include <limits>
#include <string>

namespace zefrt {

Stream::Stream(std::shared_ptr<Monitor> monitor, const char* kind)
    : Counted(std::move(monitor), kind) {}

// Skips the gate and the trace and drops the result of DoClose; after a normal Close it does
// nothing. It has to run from the derived destructor, because in the base destructor the virtual
// DoClose no longer reaches the derived class.
void Stream::CloseQuietly() {
    if (!open_) return;
    DoClose();
    open_ = false;
}

ZefResult Stream::Open(int32_t mode, int32_t) {
    const ZefResult result = [&]() -> ZefResult {
        if (auto gate = Enter(Op::StreamOpen); gate.failure) return gate.failure;
        if (open_ || (mode != kStreamRead && mode != kStreamWrite)) return kErrInvalid;
        // State changes only once DoOpen succeeds, so a failed open leaves the stream closed and
        // it can be tried again.
        if (ZefResult opened = DoOpen(mode)) return opened;
        open_ = true;
        mode_ = mode;
        position_ = 0;
        return kOk;
    }();
    if (Observed())
        Observe(Op::StreamOpen, {{"mode", mode == kStreamWrite ? "write" : "read"}}, result);
    return result;
}

ZefResult Stream::Close() {
    const ZefResult result = [&]() -> ZefResult {
        // A gate failure returns before DoClose, so the stream stays open and a later Close can
        // still succeed.
        if (auto gate = Enter(Op::StreamClose); gate.failure) return gate.failure;
        if (!open_) return kErrInvalid;
        ZefResult closed = DoClose();
        // The stream counts as closed even when DoClose fails; that failure is returned once, and
        // another Close gives kErrInvalid.
        open_ = false;
        return closed;
    }();
    if (Observed()) Observe(Op::StreamClose, {}, result);
    return result;
}

ZefResult Stream::Transfer(Op op, void* buffer, uint32_t count, uint32_t* moved, bool advance) {
    // Saved before the transfer, so the trace shows where it began and not where it ended.
    const uint32_t at = position_;
    const ZefResult result = [&]() -> ZefResult {
        Monitor::Gate gate = Enter(op, count);
        // Cleared ahead of every check, so a caller that passes a counter reads 0 after any
        // failure.
        if (moved) *moved = 0;
        if (gate.failure) return gate.failure;
        if (!moved || !open_ || (count && !buffer)) return kErrInvalid;
        uint32_t got = 0;
        // The gate may shorten a transfer: at position 10 with count 100 and limit 30, a full read
        // moves 30 bytes, returns kOk and, for Read, leaves the position at 40. On failure neither
        // the position nor the caller's count takes up got.
        if (ZefResult failed = DoRead(position_, buffer, std::min(count, gate.limit), &got)) {
            return failed;
        }
        if (advance) position_ += got;
        *moved = got;
        return kOk;
    }();
    if (Observed())
        Observe(op,
                {{"position", std::to_string(at)},
                 {"count", std::to_string(count)},
                 {"moved", std::to_string(moved ? *moved : 0)}},
                result);
    return result;
}

ZefResult Stream::Read(void* buffer, uint32_t count, uint32_t* countRead) {
    return Transfer(Op::StreamRead, buffer, count, countRead, true);
}

ZefResult Stream::Peek(void* buffer, uint32_t count, uint32_t* countRead) {
    return Transfer(Op::StreamPeek, buffer, count, countRead, false);
}

ZefResult Stream::Write(const void* buffer, uint32_t count, uint32_t* written) {
    const uint32_t at = position_;
    const ZefResult result = [&]() -> ZefResult {
        Monitor::Gate gate = Enter(Op::StreamWrite, count);
        if (written) *written = 0;
        if (gate.failure) return gate.failure;
        if (!written || !open_ || mode_ != kStreamWrite || (count && !buffer)) return kErrInvalid;
        // The limit applies before the range check, so only the shortened length must fit. At
        // position 4294967290 a length of 5 ends exactly at the maximum and passes, while 6 is
        // refused.
        uint32_t n = std::min(count, gate.limit);
        // Positions are 32-bit: a write that would end beyond them is refused whole.
        if (uint64_t{position_} + n > std::numeric_limits<uint32_t>::max()) return kErrInvalid;
        // An empty write succeeds without calling DoWrite, even with a null buffer or a position
        // past the end.
        if (n) {
            if (ZefResult failed = DoWrite(position_, buffer, n)) return failed;
        }
        position_ += n;
        *written = n;
        return kOk;
    }();
    if (Observed())
        Observe(Op::StreamWrite,
                {{"position", std::to_string(at)},
                 {"count", std::to_string(count)},
                 {"written", std::to_string(written ? *written : 0)}},
                result);
    return result;
}

ZefResult Stream::GetPosition(uint32_t* position) {
    const ZefResult result = [&]() -> ZefResult {
        if (auto gate = Enter(Op::StreamGetPosition); gate.failure) return gate.failure;
        if (!position || !open_) return kErrInvalid;
        *position = position_;
        return kOk;
    }();
    if (Observed())
        Observe(Op::StreamGetPosition, {{"position", std::to_string(position_)}}, result);
    return result;
}

ZefResult Stream::SetPosition(uint32_t position) {
    const ZefResult result = [&]() -> ZefResult {
        if (auto gate = Enter(Op::StreamSetPosition); gate.failure) return gate.failure;
        if (!open_) return kErrInvalid;
        // Only the number is stored; the kind first sees it in the next DoRead or DoWrite.
        position_ = position;
        return kOk;
    }();
    if (Observed())
        Observe(Op::StreamSetPosition, {{"position", std::to_string(position)}}, result);
    return result;
}

// Allowed in either mode while the stream is open; the result of DoFlush goes back unchanged and
// the position is not touched.
ZefResult Stream::Flush() {
    const ZefResult result = [&]() -> ZefResult {
        if (auto gate = Enter(Op::StreamFlush); gate.failure) return gate.failure;
        if (!open_) return kErrInvalid;
        return DoFlush();
    }();
    if (Observed()) Observe(Op::StreamFlush, {}, result);
    return result;
}

}  // namespace zefrt
