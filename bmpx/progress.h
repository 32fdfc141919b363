// The progress line: on a terminal, for work that has taken longer than half
// a second, one line on standard error that is rewritten in place (rows of
// the current file, files done of a batch, the rate and the time left). When
// standard error is no terminal, or with --quiet, it prints nothing.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "runtime/pixel_source_base.h"
#include "runtime/ref.h"

namespace bmpx {

class Progress {
  public:
    // The one line of this process; off until Enable.
    static Progress& Line();
    // On when standard error is a terminal and the run is not quiet.
    void Enable();
    // Off for good: a batch's workers leave the line to the parent.
    void Disable() { enabled_ = false; }
    bool enabled() const { return enabled_; }

    // A batch of `files`; each FileDone counts one.
    void StartBatch(uint64_t files);
    void FileDone();
    // In a batch's worker: every row is also added to `rows`, which the
    // parent reads for its line (BatchRows).
    void ShareRows(std::atomic<uint64_t>* rows) { sharedRows_ = rows; }
    // In the parent: the rows its workers have made so far; redraws.
    void BatchRows(uint64_t rows);
    // The input now opening: bytes it gives before its rows are known (a
    // pipe copied whole first) show as bytes read.
    void StartInput(const std::string& name);
    void BytesRead(uint64_t total);
    // The image's bytes are read whole before its rows pass: `rows` rows'
    // worth of reading (ReadRows, the rows' worth read so far), then the
    // rows, on one line; the next StartImage continues it.
    void StartReading(const std::string& name, int64_t rows);
    void ReadRows(int64_t done);
    // The rows of the image now passing, then each row as it passes.
    void StartImage(const std::string& name, int64_t rows);
    // Another pass over `rows` rows of the image (rows held and then given
    // again, or compressed at the end): the line counts both.
    void MorePasses(int64_t rows) { work_ += rows < 0 ? -rows : rows; }
    // Passes said to come that are not needed after all.
    void FewerPasses(int64_t rows) {
        work_ = std::max(work_ - (rows < 0 ? -rows : rows), imageRows_);
    }
    void Row() {
        ++rows_;
        if (sharedRows_) sharedRows_->fetch_add(1, std::memory_order_relaxed);
        if (enabled_ && (rows_ & 15) == 0) Tick();
    }
    // Takes the line away, before any other text on standard error and at the end.
    void Clear();

  private:
    void Tick();
    void Draw(std::chrono::steady_clock::time_point now);

    bool enabled_ = false;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_{}, lastDraw_{}, imageStart_{};
    uint64_t files_ = 0, filesDone_ = 0;
    int64_t rows_ = 0, imageRows_ = 0;
    int64_t work_ = 0;      // rows to pass, over every pass of the image
    bool reading_ = false;  // StartReading's image, whose rows come next
    uint64_t bytes_ = 0;    // read of an input whose rows are not yet known
    uint64_t batchRows_ = 0;
    std::atomic<uint64_t>* sharedRows_ = nullptr;
    std::string name_;
};

// A pixel source that hands on another's image unchanged, telling the
// progress line of each row that passes.
zefrt::Ref<IZefReader> WatchRows(zefrt::Ref<IZefReader> source, std::string name);

}  // namespace bmpx
