// Read-ahead over the decoder's stream: run-length codes come two bytes at a
// time, so the stream itself is read in 512-byte blocks.
#pragma once

#include <cstdint>

#include "translator/host/host_services.h"

class RleStreamReader {
  public:
    static constexpr uint32_t kBlockBytes = 512;

    // Holds a reference on the stream for the reader's lifetime.
    explicit RleStreamReader(IZefStream* stream);
    ~RleStreamReader();
    RleStreamReader(const RleStreamReader&) = delete;
    RleStreamReader& operator=(const RleStreamReader&) = delete;

    // Up to n bytes into `destination`, `count` the number delivered. A
    // shortfall of 512 bytes or more is read straight into the destination,
    // a smaller one refills the block once. The result is 0 whenever a byte
    // came, even when short; with none, the stream's failure, or
    // kErrEndOfData when the stream reported success.
    // Inline while the block holds all n bytes: codes are read two bytes at
    // a time, and a call and a copy of two bytes would cost more than they do.
    ZefResult ReadBytes(uint8_t* destination, uint32_t n, uint32_t* count) {
        // n - 1 wraps for 0, which the slow path answers.
        if (n - 1 >= available_) return ReadAcrossBlocks(destination, n, count);
        for (uint32_t i = 0; i < n; ++i) destination[i] = next_[i];
        next_ += n;
        available_ -= n;
        *count = n;
        return kOk;
    }

  private:
    ZefResult ReadAcrossBlocks(uint8_t* destination, uint32_t n, uint32_t* count);

    uint32_t available_ = 0;  // unread bytes in the block
    const uint8_t* next_;     // the next unread byte
    uint8_t block_[kBlockBytes];
    IZefStream* stream_;
};
