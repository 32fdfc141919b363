#include "bmpx/io/input_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bmpx/io/row_count.h"

namespace bmpx {

InputBytes::~InputBytes() {
    if (fd_ >= 0) close(fd_);
}

bool InputBytes::Open(std::FILE* file, const uint8_t* firstTwo, std::string* error) {
    struct stat st {};
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
        fd_ = dup(fileno(file));
        std::fclose(file);
        if (fd_ < 0) {
            *error = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        size_ = uint64_t(st.st_size);
        return true;
    }
    store_ = std::make_unique<SpillStore>();
    bool ok = store_->Write(0, firstTwo, 2);
    uint8_t block[64 * 1024];
    size_t got = 0;
    while (ok && (got = std::fread(block, 1, sizeof block, file)) > 0) {
        ok = store_->Write(store_->size(), block, got);
        CountBytes(store_->size());
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (!ok) {
        *error = "the input could not be held: " + store_->error();
        return false;
    }
    if (failed) {
        *error = "cannot read it";
        return false;
    }
    size_ = store_->size();
    return true;
}

int64_t InputBytes::Read(uint64_t offset, uint8_t* bytes, size_t n) const {
    if (offset >= size_) return 0;
    n = size_t(std::min<uint64_t>(n, size_ - offset));
    if (store_) return store_->Read(offset, bytes, n) ? int64_t(n) : -1;
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd_, bytes + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return int64_t(done);
}

}  // namespace bmpx
