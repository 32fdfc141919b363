// The RLE8 encoder's input: the bytes received and not yet consumed. Rows
// arrive in calls of any length, and the encoder waits between any two bytes.
#pragma once

#include <cstdint>

#include "translator/host/result_codes.h"

class RleInputQueue {
  public:
    RleInputQueue() = default;
    ~RleInputQueue();
    RleInputQueue(const RleInputQueue&) = delete;
    RleInputQueue& operator=(const RleInputQueue&) = delete;

    // The unread bytes followed by the n new ones; kErrNoMemory, with the
    // queue as it was, when there is no storage for them.
    ZefResult Append(const uint8_t* row, uint32_t n);
    // False when the queue is empty; nothing changes then. Inline: the
    // encoder takes most pixels through it.
    bool NextByte(uint8_t* b) {
        if (readPos_ >= size_) return false;
        *b = bytes_[readPos_++];
        return true;
    }
    // Consumes the unread bytes equal to v, at most `limit` of them, up to the
    // first that differs or the end of the queue; returns how many.
    uint32_t SkipWhileEqual(uint8_t v, uint32_t limit);
    // False when fewer than n unread bytes are held; nothing changes then.
    bool SkipBytes(uint32_t n);
    uint32_t Unread() const { return size_ - readPos_; }

  private:
    uint8_t* bytes_ = nullptr;  // owned
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;     // bytes held
    uint32_t readPos_ = 0;  // the next unread byte
};
