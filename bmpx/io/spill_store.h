// A random-access byte store that lives in memory up to a budget and beyond
// it in an unnamed temporary file: for output that must be written out of
// order (the BMP writer seeks) before it goes to a target that cannot seek,
// and for rows that wait, without holding a large image in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bmpx {

class SpillStore {
  public:
    static constexpr uint64_t kDefaultBudget = uint64_t{64} << 20;

    explicit SpillStore(uint64_t budget = kDefaultBudget) : budget_(budget) {}
    ~SpillStore();
    SpillStore(const SpillStore&) = delete;
    SpillStore& operator=(const SpillStore&) = delete;

    // Stores `n` bytes at `offset`; a gap before it reads as zeros. Once the
    // store would pass its budget, everything moves to a temporary file in
    // $TMPDIR (or /tmp) that has no name, so nothing is left if the process
    // dies. False with error() set when the file cannot be made or written.
    bool Write(uint64_t offset, const uint8_t* bytes, size_t n);
    // Reads `n` bytes at `offset`; false when they are not all within size().
    bool Read(uint64_t offset, uint8_t* bytes, size_t n) const;
    // One past the last byte written.
    uint64_t size() const { return size_; }
    // Whether the bytes have moved to the temporary file.
    bool spilled() const { return fd_ >= 0; }
    // That file, once they have (-1 before).
    int descriptor() const { return fd_; }
    // Writes every byte, in order, to the file descriptor `fd`; false with
    // error() set.
    bool CopyTo(int fd);
    const std::string& error() const { return error_; }

  private:
    bool Spill();
    bool Fail(const std::string& what);
    // The bytes in memory, in blocks made (zeroed) as writes reach them, so
    // that growing never copies what is held nor needs twice its room.
    static constexpr size_t kBlockBytes = size_t{1} << 20;
    uint8_t* Block(uint64_t offset) const { return blocks_[size_t(offset / kBlockBytes)].get(); }

    uint64_t budget_;
    uint64_t size_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    int fd_ = -1;
    mutable std::string error_;
};

}  // namespace bmpx
