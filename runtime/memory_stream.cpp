#include "runtime/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

namespace zefrt {

namespace {

// An import reads a stream over memory in order, a row at a time: the bytes
// after the ones copied, as many again, are fetched ahead, so that the next
// read finds them in the caches instead of waiting on memory page by page
// (the processor's own prefetching stops at the end of each page).
void ReadAhead(std::span<const uint8_t> bytes, uint32_t position, void* buffer, uint32_t count,
               uint32_t* moved) {
    const size_t size = bytes.size();
    const size_t n = position >= size ? 0 : std::min<size_t>(count, size - position);
    if (n) {
        const uint8_t* from = bytes.data() + position;
        const size_t ahead = std::min(n, size - position - n);
        for (size_t i = 0; i < ahead; i += 64) __builtin_prefetch(from + n + i);
        std::memcpy(buffer, from, n);
    }
    *moved = static_cast<uint32_t>(n);
}

}  // namespace

MemoryStream::MemoryStream(std::shared_ptr<std::vector<uint8_t>> bytes,
                           std::shared_ptr<Monitor> monitor)
    : Stream(std::move(monitor), "MemoryStream"),
      bytes_(bytes ? std::move(bytes) : std::make_shared<std::vector<uint8_t>>()) {}

MemoryStream::~MemoryStream() {
    // Done here because virtual calls from the base destructor would no longer reach this class's
    // DoClose.
    CloseQuietly();
}

ZefResult MemoryStream::DoOpen(int32_t mode) {
    if (mode == kStreamWrite) bytes_->clear();
    return kOk;
}

ZefResult MemoryStream::DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) {
    ReadAhead(*bytes_, position, buffer, count, moved);
    return kOk;
}

ZefResult MemoryStream::DoWrite(uint32_t position, const void* buffer, uint32_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t>& data = *bytes_;
    try {
        if (position > data.size()) data.resize(position);  // a gap reads as zeros
        // With 10 bytes, writing 6 at position 8 overwrites 2 and appends 4.
        const size_t overlap = std::min<size_t>(count, data.size() - position);
        if (overlap) std::memcpy(data.data() + position, bytes, overlap);
        // Appending copies once; resizing first would zero the bytes and then copy.
        data.insert(data.end(), bytes + overlap, bytes + count);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    return kOk;
}

BorrowedStream::BorrowedStream(std::span<const uint8_t> bytes, std::shared_ptr<Monitor> monitor)
    : Stream(std::move(monitor), "BorrowedStream"), bytes_(bytes) {}

BorrowedStream::~BorrowedStream() {
    CloseQuietly();
}

ZefResult BorrowedStream::DoOpen(int32_t mode) {
    return mode == kStreamWrite ? kErrInvalid : kOk;
}

ZefResult BorrowedStream::DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) {
    ReadAhead(bytes_, position, buffer, count, moved);
    return kOk;
}

}  // namespace zefrt
