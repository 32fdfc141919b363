#include "runtime/file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace zefrt {

namespace {

// pread until `count` bytes or the end; -1 on an error.
int64_t ReadFully(int fd, uint8_t* buffer, size_t count, uint64_t position) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool WriteFully(int fd, const uint8_t* buffer, size_t count, uint64_t position) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(fd, buffer + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

FileStream::FileStream(std::string path, std::shared_ptr<Monitor> monitor)
    : Stream(std::move(monitor), "FileStream"), path_(std::move(path)) {}

FileStream::FileStream(int fd, uint64_t base, std::shared_ptr<Monitor> monitor)
    : Stream(std::move(monitor), "FileStream"),
      path_("/proc/self/fd/" + std::to_string(fd)),
      adoptedFd_(fd),
      base_(base) {}

FileStream::~FileStream() {
    CloseQuietly();
}

ZefResult FileStream::Fail() {
    lastError_ = std::strerror(errno);
    return kErrInvalid;
}

ZefResult FileStream::DoOpen(int32_t mode) {
    buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
    if (!buffer_) return kErrNoMemory;
    // Writing keeps the file (its mode, owner and links) and its bytes until
    // the first Write: a write that fails before it leaves the file as it was.
    int flags = mode == kStreamWrite ? O_RDWR | O_CREAT : O_RDONLY;
    fd_ = adoptedFd_ >= 0 ? adoptedFd_ : ::open(path_.c_str(), flags | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        buffer_.reset();
        return Fail();
    }
    // The caller's file keeps what lies around the bytes written.
    emptyAtFirstWrite_ = mode == kStreamWrite && adoptedFd_ < 0;
    writtenEnd_ = 0;
    bufferStart_ = 0;
    validBegin_ = bufferLength_ = 0;
    dirtyBegin_ = dirtyEnd_ = 0;
    return kOk;
}

ZefResult FileStream::DoClose() {
    ZefResult result = FlushBuffer();
    if (fd_ != adoptedFd_ && ::close(fd_) != 0 && result == kOk) result = Fail();
    fd_ = -1;
    buffer_.reset();
    validBegin_ = bufferLength_ = 0;
    return result;
}

ZefResult FileStream::FlushBuffer() {
    if (dirtyBegin_ == dirtyEnd_) return kOk;
    uint32_t begin = dirtyBegin_, end = dirtyEnd_;
    dirtyBegin_ = dirtyEnd_ = 0;
    // A write past the end of the file leaves the gap as zeros.
    if (!WriteFully(fd_, buffer_.get() + begin, end - begin, base_ + bufferStart_ + begin))
        return Fail();
    return kOk;
}

ZefResult FileStream::FillBuffer(uint64_t position) {
    if (ZefResult result = FlushBuffer()) return result;
    bufferStart_ = position;
    validBegin_ = bufferLength_ = 0;
    int64_t got = ReadFully(fd_, buffer_.get(), kBufferSize, base_ + position);
    if (got < 0) return Fail();
    bufferLength_ = static_cast<uint32_t>(got);
    return kOk;
}

ZefResult FileStream::DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    if (emptyAtFirstWrite_) {
        // Opened for writing, the stream holds nothing yet, whatever the disk still does.
        *moved = 0;
        return kOk;
    }
    while (done < count) {
        uint64_t at = uint64_t{position} + done;
        uint64_t windowEnd = bufferStart_ + bufferLength_;
        if (at >= bufferStart_ + validBegin_ && at < windowEnd) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count - done, windowEnd - at));
            std::memcpy(out + done, buffer_.get() + (at - bufferStart_), n);
            done += n;
            continue;
        }
        if (count - done >= kBufferSize) {
            // Large reads bypass the buffer once what it holds is on disk.
            if (ZefResult result = FlushBuffer()) return result;
            int64_t got = ReadFully(fd_, out + done, count - done, base_ + at);
            if (got < 0) return Fail();
            done += static_cast<uint32_t>(got);
            break;
        }
        if (ZefResult result = FillBuffer(at)) return result;
        if (bufferLength_ == 0) break;  // the end of the file
    }
    *moved = done;
    return kOk;
}

ZefResult FileStream::DoWrite(uint32_t position, const void* buffer, uint32_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (emptyAtFirstWrite_) {
        // The new content replaces the old in place: no old byte stays behind
        // a shorter file, and whatever the window held of it is gone.
        if (ZefResult result = FlushBuffer()) return result;
        if (::ftruncate(fd_, 0) != 0) return Fail();
        emptyAtFirstWrite_ = false;
        bufferStart_ = 0;
        validBegin_ = bufferLength_ = 0;
    }
    writtenEnd_ = std::max(writtenEnd_, uint64_t{position} + count);
    if (count >= kBufferSize) {
        if (ZefResult result = FlushBuffer()) return result;
        validBegin_ = bufferLength_ = 0;  // the window may hold what this write replaces
        if (!WriteFully(fd_, in, count, base_ + position)) return Fail();
        return kOk;
    }
    // The window holds the file's bytes from validBegin_ to bufferLength_; a
    // write joins it where it stays one stretch within the buffer.
    const uint64_t end = uint64_t{position} + count;
    const uint64_t validStart = bufferStart_ + validBegin_;
    const uint64_t windowEnd = bufferStart_ + bufferLength_;
    bool fits = position >= bufferStart_ && end <= bufferStart_ + kBufferSize &&
                position <= windowEnd && end >= validStart;
    if (!fits) {
        if (ZefResult result = FlushBuffer()) return result;
        // Ending where the window's bytes begin: rows stored bottom first but
        // handed top first. The next window ends with this write, so that the
        // rows before it gather there too.
        const bool backward = end == validStart && bufferLength_ > validBegin_;
        bufferStart_ = !backward ? position : end > kBufferSize ? end - kBufferSize : 0;
        validBegin_ = bufferLength_ = static_cast<uint32_t>(position - bufferStart_);
    }
    const auto offset = static_cast<uint32_t>(position - bufferStart_);
    std::memcpy(buffer_.get() + offset, in, count);
    validBegin_ = std::min(validBegin_, offset);
    bufferLength_ = std::max(bufferLength_, offset + count);
    if (dirtyBegin_ == dirtyEnd_) {
        dirtyBegin_ = offset;
        dirtyEnd_ = offset + count;
    } else {
        dirtyBegin_ = std::min(dirtyBegin_, offset);
        dirtyEnd_ = std::max(dirtyEnd_, offset + count);
    }
    return kOk;
}

ZefResult FileStream::DoFlush() {
    return FlushBuffer();
}

}  // namespace zefrt
