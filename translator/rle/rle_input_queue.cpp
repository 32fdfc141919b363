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

uint32_t RleInputQueue::SkipWhileEqual(uint8_t v, uint32_t limit) {
    const uint32_t start = readPos_;
    const uint32_t end = start + (limit < Unread() ? limit : Unread());
    uint32_t i = start;
    // Eight bytes at a time: the first differing byte is the lowest nonzero
    // byte of the XOR with v repeated.
    const uint64_t pattern = uint64_t{v} * 0x0101010101010101u;
    for (; end - i >= 8; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes_ + i, 8);
        if (const uint64_t diff = word ^ pattern) {
            readPos_ = i + static_cast<uint32_t>(__builtin_ctzll(diff) / 8);
            return readPos_ - start;
        }
    }
    while (i < end && bytes_[i] == v) ++i;
    readPos_ = i;
    return i - start;
}

bool RleInputQueue::SkipBytes(uint32_t n) {
    if (Unread() < n) return false;
    readPos_ += n;
    return true;
}
