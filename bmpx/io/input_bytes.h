// The bytes of an input file for a reader that seeks (TIFF) or passes over
// the file twice (GIF): a regular file is read in place; a pipe is copied
// into a store first, in memory up to its budget and beyond it in an
// unnamed temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bmpx/io/spill_store.h"

namespace bmpx {

class InputBytes {
  public:
    InputBytes() = default;
    ~InputBytes();
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    // Takes `file`, whose first two bytes (`firstTwo`) the caller has read,
    // and closes it; false with `error` set.
    bool Open(std::FILE* file, const uint8_t* firstTwo, std::string* error);
    // Up to `n` bytes at `offset`; fewer at the end of the file, -1 on a
    // read error.
    int64_t Read(uint64_t offset, uint8_t* bytes, size_t n) const;
    uint64_t size() const { return size_; }

  private:
    int fd_ = -1;
    std::unique_ptr<SpillStore> store_;
    uint64_t size_ = 0;
};

}  // namespace bmpx
