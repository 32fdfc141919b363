#include "translator/rle/rle_input_queue.h"

#include <cstring>
#include <new>

RleInputQueue::~RleInputQueue() {
    delete[] bytes_;
}

ZefResult RleInputQueue::Append(const uint8_t* row, uint32_t n) {
    const uint32_t unread = Unread();
    if (n > UINT32_MAX - unread) return kErrNoMemory;
    const uint32_t total = unread + n;
    // Storage is kept from row to row; it grows only for a longer call.
    if (total > capacity_) {
        uint8_t* fresh = new (std::nothrow) uint8_t[total];
        if (!fresh) return kErrNoMemory;
        if (unread) std::memcpy(fresh, bytes_ + readPos_, unread);
        delete[] bytes_;
        bytes_ = fresh;
        capacity_ = total;
    } else if (unread) {
        std::memmove(bytes_, bytes_ + readPos_, unread);
    }
    if (n) std::memcpy(bytes_ + unread, row, n);
    size_ = total;
    readPos_ = 0;
    return kOk;
}

bool RleInputQueue::NextByte(uint8_t* b) {
    if (readPos_ >= size_) return false;
    *b = bytes_[readPos_++];
    return true;
}

bool RleInputQueue::SkipBytes(uint32_t n) {
    if (Unread() < n) return false;
    readPos_ += n;
    return true;
}
