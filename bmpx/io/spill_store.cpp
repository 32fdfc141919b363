#include "bmpx/io/spill_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace bmpx {

namespace {

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// An unnamed file in `folder`: O_TMPFILE where the filesystem has it, else a
// named one that is unlinked at once.
int OpenUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string pattern = folder + "/.bmpx.XXXXXX";
    const int named = mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) unlink(pattern.c_str());
    return named;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t n, uint64_t offset) {
    while (n > 0) {
        const ssize_t done = pwrite(fd, bytes, n, off_t(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done, n -= size_t(done), offset += uint64_t(done);
    }
    return true;
}

}  // namespace

SpillStore::~SpillStore() {
    if (fd_ >= 0) close(fd_);
}

bool SpillStore::Fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool SpillStore::Spill() {
    const std::string folder = TemporaryFolder();
    fd_ = OpenUnnamed(folder);
    if (fd_ < 0) return Fail("cannot make a temporary file in " + folder);
    for (uint64_t at = 0; at < size_; at += kBlockBytes) {
        const size_t n = size_t(std::min<uint64_t>(kBlockBytes, size_ - at));
        if (!WriteAll(fd_, Block(at), n, at))
            return Fail("cannot write a temporary file in " + folder);
    }
    blocks_.clear();
    return true;
}

bool SpillStore::Write(uint64_t offset, const uint8_t* bytes, size_t n) {
    if (n == 0) return true;
    if (offset > UINT64_MAX - n) {
        errno = EFBIG;
        return Fail("the output is too large");
    }
    const uint64_t end = offset + n;
    if (fd_ < 0 && end > budget_ && !Spill()) return false;
    if (fd_ >= 0) {
        if (!WriteAll(fd_, bytes, n, offset)) return Fail("cannot write a temporary file");
    } else {
        while (uint64_t(blocks_.size()) * kBlockBytes < end)
            blocks_.push_back(std::make_unique<uint8_t[]>(kBlockBytes));
        for (uint64_t at = offset; at < end;) {
            const size_t inBlock = size_t(at % kBlockBytes);
            const size_t piece = size_t(std::min<uint64_t>(kBlockBytes - inBlock, end - at));
            std::memcpy(Block(at) + inBlock, bytes + (at - offset), piece);
            at += piece;
        }
    }
    size_ = std::max(size_, end);
    return true;
}

bool SpillStore::Read(uint64_t offset, uint8_t* bytes, size_t n) const {
    if (offset > size_ || n > size_ - offset) {
        error_ = "a read past the end of the store";
        return false;
    }
    if (fd_ < 0) {
        for (const uint64_t end = offset + n; offset < end;) {
            const size_t inBlock = size_t(offset % kBlockBytes);
            const size_t piece = size_t(std::min<uint64_t>(kBlockBytes - inBlock, end - offset));
            std::memcpy(bytes, Block(offset) + inBlock, piece);
            bytes += piece, offset += piece;
        }
        return true;
    }
    while (n > 0) {
        const ssize_t got = pread(fd_, bytes, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error_ = std::string("cannot read the temporary file: ") +
                     (got < 0 ? std::strerror(errno) : "it ended early");
            return false;
        }
        bytes += got, n -= size_t(got), offset += uint64_t(got);
    }
    return true;
}

bool SpillStore::CopyTo(int fd) {
    std::vector<uint8_t> block(fd_ < 0 ? 0 : size_t(std::min<uint64_t>(size_, kBlockBytes)));
    for (uint64_t at = 0; at < size_;) {
        const size_t n = size_t(std::min<uint64_t>(kBlockBytes, size_ - at));
        const uint8_t* from = block.data();
        if (fd_ < 0) {
            from = Block(at);
        } else if (!Read(at, block.data(), n)) {
            return false;
        }
        for (size_t done = 0; done < n;) {
            const ssize_t w = write(fd, from + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return Fail("writing failed");
            done += size_t(w);
        }
        at += n;
    }
    return true;
}

}  // namespace bmpx
