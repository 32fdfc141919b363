#include "bmpx/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "bmpx/command.h"
#include "bmpx/io/row_count.h"
#include "bmpx/text.h"
#include "runtime/receptor_base.h"

namespace bmpx {

namespace {

using Clock = std::chrono::steady_clock;
// Measured from start_, so work that ends within half a second draws nothing through Tick.
constexpr auto kQuietFor = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
    char text[32];
    // Rounds to whole seconds first, so 59.6 becomes 60 and prints as "1m00s", not "0m60s". From
    // an hour up the seconds are dropped: 3725 gives "1h02m".
    const long s = long(seconds + 0.5);
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
    } else {
        std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
    }
    return text;
}

// Forwards every call to `inner` and counts the rows for the progress line.
class WatchingReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    WatchingReceptor(IZefReceptorPixels* inner, const std::string& name)
        : inner_(inner), name_(name) {}
    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount,
                           ImageSize* sizes, uint32_t value, int32_t rowOrderCount,
                           int32_t* rowOrders) override {
        return inner_->SelectFormat(layoutCount, layouts, sizeCount, sizes, value, rowOrderCount,
                                    rowOrders);
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        // A null description starts no image here but is still passed on, so the inner receptor
        // decides the result.
        if (d) Progress::Line().StartImage(name_, d->height);
        return inner_->BeginImage(d);
    }
    ZefResult PutRow(int32_t index, const uint8_t* bytes, int32_t count) override {
        Progress::Line().Row();
        return inner_->PutRow(index, bytes, count);
    }
    ZefResult EndImage() override { return inner_->EndImage(); }

  private:
    // A plain pointer that holds no reference: the caller's receptor must outlive the use of this
    // wrapper.
    IZefReceptorPixels* inner_;
    std::string name_;
};

class WatchingSource final : public zefrt::PixelSourceBase {
  public:
    WatchingSource(zefrt::Ref<IZefReader> inner, std::string name)
        : inner_(std::move(inner)), name_(std::move(name)) {}
    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId* type) override {
        // Checked here because the inner reader would only see the wrapper, which is never null.
        if (!receptor) return kErrInvalid;
        auto watch = zefrt::MakeRef<WatchingReceptor>(receptor, name_);
        return inner_->ReadImage(watch.get(), type);
    }

  private:
    zefrt::Ref<IZefReader> inner_;
    std::string name_;
};

}  // namespace

Progress& Progress::Line() {
    static Progress line;
    // The parts that hold rows for another pass count them here.
    static const bool counted = [] {
        SetRowCounter({[](int64_t rows) { Line().MorePasses(rows); }, [] { Line().Row(); },
                       [](int64_t rows) { Line().FewerPasses(rows); },
                       [](uint64_t total) { Line().BytesRead(total); }});
        return true;
    }();
    (void)counted;
    return line;
}

void Progress::Enable() {
    // Control sequences are of use only on a terminal, so redirected stderr turns the line off.
    enabled_ = CurrentVerbosity() != Verbosity::kQuiet && isatty(STDERR_FILENO);
    start_ = lastDraw_ = Clock::now();
}

void Progress::StartBatch(uint64_t files) {
    files_ = files;
    filesDone_ = 0;
    start_ = Clock::now();
}

void Progress::FileDone() {
    ++filesDone_;
    if (enabled_) Tick();
}

void Progress::BatchRows(uint64_t rows) {
    batchRows_ = rows;
    if (enabled_) Tick();
}

void Progress::StartInput(const std::string& name) {
    name_ = ShowName(name);
    imageRows_ = work_ = rows_ = 0;
    bytes_ = 0;
    reading_ = false;
    imageStart_ = Clock::now();
}

void Progress::BytesRead(uint64_t total) {
    bytes_ = total;
    if (enabled_) Tick();
}

void Progress::StartReading(const std::string& name, int64_t rows) {
    reading_ = false;
    StartImage(name, rows);
    work_ += imageRows_;
    reading_ = true;
}

void Progress::ReadRows(int64_t done) {
    done = std::clamp<int64_t>(done, 0, imageRows_);
    if (done <= rows_) return;
    if (sharedRows_) sharedRows_->fetch_add(uint64_t(done - rows_), std::memory_order_relaxed);
    rows_ = done;
    if (enabled_) Tick();
}

void Progress::StartImage(const std::string& name, int64_t rows) {
    if (reading_ && ShowName(name) == name_ && (rows < 0 ? -rows : rows) == imageRows_) {
        // The rows of the image whose bytes were read: the reading is one pass done.
        reading_ = false;
        ReadRows(imageRows_);
        return;
    }
    reading_ = false;
    bytes_ = 0;
    name_ = ShowName(name);
    imageRows_ = work_ = rows < 0 ? -rows : rows;
    rows_ = 0;
    imageStart_ = Clock::now();
    if (enabled_) Tick();
}

void Progress::Tick() {
    const auto now = Clock::now();
    // Both limits must have passed: one since start_, one since the last drawing.
    if (now - start_ < kQuietFor || now - lastDraw_ < kRedrawEvery) return;
    Draw(now);
}

void Progress::Draw(Clock::time_point now) {
    lastDraw_ = now;
    std::string text;
    char part[160];
    if (files_ > 0) {
        // A batch: files done of all, files a second, time left.
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? filesDone_ / seconds : 0;
        std::snprintf(part, sizeof part, "%llu of %llu files, %.1f files/s",
                      static_cast<unsigned long long>(filesDone_),
                      static_cast<unsigned long long>(files_), rate);
        text = part;
        // The rows the workers make keep the line moving within a large file.
        if (batchRows_ > 0 && seconds > 0) {
            std::snprintf(part, sizeof part, ", %.0f rows/s", double(batchRows_) / seconds);
            text += part;
        }
        if (rate > 0) text += ", " + Duration((files_ - filesDone_) / rate) + " left";
    } else if (imageRows_ > 0) {
        // Over several passes the row shown is the share of the work done.
        const int64_t done = std::min(rows_, work_);
        const double seconds = std::chrono::duration<double>(now - imageStart_).count();
        const double rate = seconds > 0 ? done / seconds : 0;
        std::snprintf(part, sizeof part, ": row %lld of %lld (%d%%), %.0f rows/s",
                      static_cast<long long>(done * imageRows_ / work_),
                      static_cast<long long>(imageRows_), int(done * 100 / work_), rate);
        text = name_ + part;
        if (rate > 0) text += ", " + Duration((work_ - done) / rate) + " left";
    } else if (bytes_ > 0) {
        // Rows unknown until the whole input is in: its bytes so far.
        const double seconds = std::chrono::duration<double>(now - imageStart_).count();
        const double mb = double(bytes_) / 1e6;
        std::snprintf(part, sizeof part, ": %.1f MB read, %.1f MB/s", mb,
                      seconds > 0 ? mb / seconds : 0.0);
        text = name_ + part;
    } else {
        return;
    }
    if (text.size() > 200) text = "..." + text.substr(text.size() - 197);
    std::fprintf(stderr, "\r\x1b[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Clear() {
    // Leaves the terminal untouched unless a line is showing.
    if (!shown_) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    shown_ = false;
}

zefrt::Ref<IZefReader> WatchRows(zefrt::Ref<IZefReader> source, std::string name) {
    return zefrt::MakeRef<WatchingSource>(std::move(source), std::move(name));
}

}  // namespace bmpx
