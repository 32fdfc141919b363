/*
 * Serves the reads that the buffered block cannot fill: its unread bytes go out first, then at
 * most one stream read supplies the rest.
 */
#include "translator/rle/rle_stream_reader.h"

#include <algorithm>
#include <cstring>

RleStreamReader::RleStreamReader(IZefStream* stream) : next_(block_), stream_(stream) {
    stream_->AddRef();
}

RleStreamReader::~RleStreamReader() {
    stream_->Release();
}

ZefResult RleStreamReader::ReadAcrossBlocks(uint8_t* destination, uint32_t n, uint32_t* count) {
    uint32_t taken = std::min(n, available_);
    std::memcpy(destination, next_, taken);
    next_ += taken;
    available_ -= taken;
    ZefResult result = kOk;
    if (taken < n) {
        const uint32_t remainder = n - taken;
        uint32_t got = 0;
        // With 10 bytes unread, a request for 600 leaves 590 and bypasses the block; one for 100
        // leaves 90 and refills it.
        if (remainder >= kBlockBytes) {
            result = stream_->Read(destination + taken, remainder, &got);
            taken += std::min(got, remainder);  // never trust more than was asked
        } else {
            // The block is drained by now, so overwriting it loses no unread byte.
            result = stream_->Read(block_, kBlockBytes, &got);
            available_ = std::min(got, kBlockBytes);
            next_ = block_;
            const uint32_t more = std::min(remainder, available_);
            std::memcpy(destination + taken, next_, more);
            next_ += more;
            available_ -= more;
            taken += more;
        }
    }
    *count = taken;
    if (taken > 0) return kOk;
    // A request for 0 bytes also gets kErrEndOfData, without a stream read.
    return result != kOk ? result : kErrEndOfData;
}
