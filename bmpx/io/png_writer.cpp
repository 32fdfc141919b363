#include "bmpx/io/png_writer.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace bmpx {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

size_t PngLayout::RowBytes() const {
    const int samples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    return (size_t(width) * size_t(samples) * size_t(bitDepth) + 7) / 8;
}

int PngLayout::FilterStep() const {
    const int samples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    return std::max(1, samples * bitDepth / 8);
}

namespace {

constexpr size_t kWindow = 32768;  // deflate's reach back: the dictionary of a band
constexpr size_t kMaxChunk = size_t(1) << 30;
constexpr int kLevel = 6;

void PutBigEndian(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// The rows of one band and what becomes of them. `raw` begins with the rows
// before the band that its dictionary is filtered from (`dictRows`), and
// before those, when there is one, the row their first is filtered against.
struct Band {
    int32_t index = 0;
    int32_t rows = 0;      // the band's own rows
    int32_t leadRows = 0;  // 0 or 1: a row held only as the one above
    int32_t dictRows = 0;
    bool last = false;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> out;  // raw deflate, ended by a sync flush or, last, a finish
    uint32_t adler = 1;        // of the band's filtered bytes
    size_t filteredBytes = 0;
    bool done = false;
    std::string error;
};

// Sum of the filtered bytes taken as signed: the usual cheap guess at which
// filter deflates best.
inline uint32_t Cost(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i] < 128 ? p[i] : 256 - p[i];
    return sum;
}

// Filters `row` against `above` into `out` (filter byte, then the row):
// with `adaptive`, each of the five filters is tried and the cheapest kept;
// otherwise none. `trial` has room for five filtered rows.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t n, int step, bool adaptive,
               uint8_t* trial, uint8_t* out) {
    if (!adaptive) {
        out[0] = 0;
        std::memcpy(out + 1, row, n);
        return;
    }
    const size_t s = std::min(size_t(step), n);
    uint8_t* sub = trial;
    uint8_t* up = trial + n;
    uint8_t* avg = trial + 2 * n;
    uint8_t* paeth = trial + 3 * n;
    for (size_t i = 0; i < s; ++i) {
        sub[i] = row[i];
        up[i] = uint8_t(row[i] - above[i]);
        avg[i] = uint8_t(row[i] - (above[i] >> 1));
        paeth[i] = uint8_t(row[i] - above[i]);
    }
    for (size_t i = s; i < n; ++i) {
        const int a = row[i - s], b = above[i], c = above[i - s];
        sub[i] = uint8_t(row[i] - a);
        up[i] = uint8_t(row[i] - b);
        avg[i] = uint8_t(row[i] - ((a + b) >> 1));
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        paeth[i] = uint8_t(row[i] - predictor);
    }
    const uint8_t* candidates[5] = {row, sub, up, avg, paeth};
    int best = 0;
    uint32_t bestCost = Cost(row, n);
    for (int f = 1; f < 5; ++f) {
        const uint32_t cost = Cost(candidates[f], n);
        if (cost < bestCost) best = f, bestCost = cost;
    }
    out[0] = uint8_t(best);
    std::memcpy(out + 1, candidates[best], n);
}

// What one thread needs to do a band: a deflate stream kept from band to
// band, and room for the filtered rows.
class BandWorker {
  public:
    BandWorker() = default;
    ~BandWorker() {
        if (ready_) deflateEnd(&z_);
    }
    BandWorker(const BandWorker&) = delete;
    BandWorker& operator=(const BandWorker&) = delete;

    void Do(Band& band, const PngLayout& layout) {
        try {
            DoOrThrow(band, layout);
        } catch (const std::bad_alloc&) {
            band.error = "there is not enough memory to compress the image";
        }
        band.raw = {};
    }

  private:
    void DoOrThrow(Band& band, const PngLayout& layout) {
        if (!ready_) {
            if (deflateInit2(&z_, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
                band.error = "there is not enough memory to compress the image";
                return;
            }
            ready_ = true;
        } else if (deflateReset(&z_) != Z_OK) {
            band.error = "the compressor failed";
            return;
        }
        const size_t n = layout.RowBytes();
        const bool adaptive = layout.colourType != 3 && layout.bitDepth >= 8;
        const int32_t filtered = band.dictRows + band.rows;
        filtered_.resize(size_t(filtered) * (n + 1));
        trial_.resize(4 * n);
        zeros_.assign(n, 0);
        for (int32_t i = 0; i < filtered; ++i) {
            const int32_t at = band.leadRows + i;
            const uint8_t* above = at == 0 ? zeros_.data() : band.raw.data() + size_t(at - 1) * n;
            FilterRow(band.raw.data() + size_t(at) * n, above, n, layout.FilterStep(), adaptive,
                      trial_.data(), filtered_.data() + size_t(i) * (n + 1));
        }
        band.raw = {};
        const size_t dictBytes = size_t(band.dictRows) * (n + 1);
        const uint8_t* own = filtered_.data() + dictBytes;
        band.filteredBytes = size_t(band.rows) * (n + 1);
        if (dictBytes > 0) {
            const size_t take = std::min(dictBytes, kWindow);
            if (deflateSetDictionary(&z_, own - take, uInt(take)) != Z_OK) {
                band.error = "the compressor failed";
                return;
            }
        }
        band.adler = uint32_t(adler32_z(1, own, band.filteredBytes));
        band.out.resize(deflateBound(&z_, uLong(band.filteredBytes)) + 64);
        z_.next_in = const_cast<uint8_t*>(own);
        size_t inLeft = band.filteredBytes;
        size_t used = 0;
        const int flush = band.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            // zlib counts in 32 bits: a band larger than that goes in pieces.
            const uInt in = uInt(std::min<size_t>(inLeft, 1u << 30));
            z_.avail_in = in;
            z_.next_out = band.out.data() + used;
            z_.avail_out = uInt(std::min<size_t>(band.out.size() - used, 1u << 30));
            const uInt outBefore = z_.avail_out;
            const int r = deflate(&z_, in == inLeft ? flush : Z_NO_FLUSH);
            used += outBefore - z_.avail_out;
            inLeft -= in - z_.avail_in;
            if (r == Z_STREAM_END) break;
            if (r != Z_OK && r != Z_BUF_ERROR) {
                band.error = "the compressor failed";
                return;
            }
            // A sync flush is complete once it leaves output room unused.
            if (!band.last && inLeft == 0 && z_.avail_out > 0) break;
            if (z_.avail_out == 0) band.out.resize(band.out.size() * 2);
        }
        band.out.resize(used);
    }

    z_stream z_{};
    bool ready_ = false;
    std::vector<uint8_t> filtered_, trial_, zeros_;
};

}  // namespace

struct PngWriter::State {
    std::FILE* file;
    PngLayout layout;
    size_t rowBytes;
    int32_t bandRows;
    int32_t windowRows;  // rows whose filtered bytes fill the window
    int threads;
    std::string error;

    // The rows just passed, for the next band's dictionary: windowRows + 1 of them.
    std::vector<uint8_t> recent;
    int32_t nextRow = 0;
    std::unique_ptr<Band> filling;
    uint32_t adler = 1;
    bool started = false, finished = false;

    // Bands given out and not yet written, oldest first.
    std::deque<std::unique_ptr<Band>> inFlight;
    std::deque<Band*> queue;  // bands no worker has taken yet
    std::mutex mutex;
    std::condition_variable work, doneOne;
    bool stopping = false;
    std::vector<std::thread> workers;
    std::unique_ptr<BandWorker> inlineWorker;

    State(std::FILE* f, const PngLayout& l, int t)
        : file(f), layout(l), rowBytes(l.RowBytes()), bandRows(PngWriter::BandRows(l)) {
        windowRows = int32_t(std::min<size_t>((kWindow + rowBytes) / (rowBytes + 1),
                                              size_t(std::max(layout.height, 1))));
        const int32_t bands = (layout.height + bandRows - 1) / bandRows;
        threads = std::min(t < 1 ? UsableCores() : t, std::max(bands, 1));
    }

    ~State() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        work.notify_all();
        for (std::thread& t : workers) t.join();
    }

    bool Fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }

    bool Write(const void* bytes, size_t n) {
        if (n == 0 || std::fwrite(bytes, 1, n, file) == n) return true;
        return Fail(std::string("writing failed: ") + std::strerror(errno));
    }

    // One chunk: its length, type, data (`data` then `tail`) and CRC.
    bool Chunk(const char* type, const uint8_t* data, size_t n, const uint8_t* tail = nullptr,
               size_t tailBytes = 0) {
        uint8_t head[8];
        PutBigEndian(head, uint32_t(n + tailBytes));
        std::memcpy(head + 4, type, 4);
        // zlib starts over when given no bytes: empty parts are left out.
        uLong crc = crc32(0, head + 4, 4);
        if (n > 0) crc = crc32_z(crc, data, n);
        if (tailBytes > 0) crc = crc32_z(crc, tail, tailBytes);
        uint8_t end[4];
        PutBigEndian(end, uint32_t(crc));
        return Write(head, 8) && Write(data, n) && Write(tail, tailBytes) && Write(end, 4);
    }

    bool WriteBand(Band& band) {
        if (!band.error.empty()) return Fail(band.error);
        adler = uint32_t(adler32_combine(adler, band.adler, z_off_t(band.filteredBytes)));
        const uint8_t* at = band.out.data();
        size_t left = band.out.size();
        while (left > kMaxChunk) {
            if (!Chunk("IDAT", at, kMaxChunk)) return false;
            at += kMaxChunk, left -= kMaxChunk;
        }
        if (!band.last) return Chunk("IDAT", at, left);
        uint8_t check[4];
        PutBigEndian(check, adler);
        return Chunk("IDAT", at, left, check, 4);
    }

    void WorkerLoop() {
        BandWorker worker;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            Band* band = queue.front();
            queue.pop_front();
            lock.unlock();
            worker.Do(*band, layout);
            lock.lock();
            band->done = true;
            doneOne.notify_all();
        }
    }

    // Writes the oldest bands in flight while they are done; with `wait`,
    // waits until no more than `keep` are left.
    bool Drain(size_t keep) {
        std::unique_lock<std::mutex> lock(mutex);
        while (!inFlight.empty()) {
            if (!inFlight.front()->done) {
                if (inFlight.size() <= keep) return true;
                doneOne.wait(lock, [&] { return inFlight.front()->done; });
            }
            std::unique_ptr<Band> band = std::move(inFlight.front());
            inFlight.pop_front();
            lock.unlock();
            if (!WriteBand(*band)) return false;
            lock.lock();
        }
        return true;
    }

    bool Dispatch(std::unique_ptr<Band> band) {
        if (threads <= 1) {
            if (!inlineWorker) inlineWorker = std::make_unique<BandWorker>();
            inlineWorker->Do(*band, layout);
            return WriteBand(*band);
        }
        if (workers.empty()) {
            // As many threads as the system gives, and with none the work is done here.
            try {
                for (int i = 0; i < threads; ++i) workers.emplace_back([this] { WorkerLoop(); });
            } catch (const std::system_error&) {
                if (workers.empty()) {
                    threads = 1;
                    return Dispatch(std::move(band));
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(band.get());
            inFlight.push_back(std::move(band));
        }
        work.notify_one();
        // Enough bands wait for each thread to have the next at hand.
        return Drain(size_t(threads) + 2);
    }

    bool PutRow(const uint8_t* row) {
        const int32_t y = nextRow;
        const int32_t ring = windowRows + 1;
        if (y % bandRows == 0) {
            filling = std::make_unique<Band>();
            Band& b = *filling;
            b.index = y / bandRows;
            b.rows = std::min(bandRows, layout.height - y);
            b.last = y + b.rows == layout.height;
            b.dictRows = std::min(y, windowRows);
            b.leadRows = y > b.dictRows ? 1 : 0;
            b.raw.resize(size_t(b.leadRows + b.dictRows + b.rows) * rowBytes);
            for (int32_t i = 0; i < b.leadRows + b.dictRows; ++i) {
                const int32_t from = y - b.leadRows - b.dictRows + i;
                std::memcpy(b.raw.data() + size_t(i) * rowBytes,
                            recent.data() + size_t(from % ring) * rowBytes, rowBytes);
            }
        }
        Band& b = *filling;
        const int32_t at = b.leadRows + b.dictRows + (y - b.index * bandRows);
        std::memcpy(b.raw.data() + size_t(at) * rowBytes, row, rowBytes);
        std::memcpy(recent.data() + size_t(y % ring) * rowBytes, row, rowBytes);
        ++nextRow;
        if (at + 1 == b.leadRows + b.dictRows + b.rows) return Dispatch(std::move(filling));
        return true;
    }
};

PngWriter::PngWriter(std::FILE* file, const PngLayout& layout, int threads)
    : state_(std::make_unique<State>(file, layout, threads)) {}

PngWriter::~PngWriter() = default;

const std::string& PngWriter::error() const {
    return state_->error;
}

int32_t PngWriter::BandRows(const PngLayout& layout) {
    // Bands of about a 128th of the image, between 64 and 512 KiB: enough
    // of them to keep many cores busy, each long enough that the cuts cost
    // little.
    const size_t rowBytes = layout.RowBytes() + 1;
    const size_t image = rowBytes * size_t(std::max(layout.height, 1));
    const size_t target = std::clamp<size_t>(image / 128, size_t(64) << 10, size_t(512) << 10);
    return int32_t(std::clamp<size_t>(target / rowBytes, 1, size_t(std::max(layout.height, 1))));
}

bool PngWriter::Start() {
    State& s = *state_;
    const PngLayout& l = s.layout;
    if (s.started || l.width < 1 || l.height < 1) return s.Fail("the image has no pixels");
    s.started = true;
    try {
        s.recent.resize(size_t(s.windowRows + 1) * s.rowBytes);
    } catch (const std::bad_alloc&) {
        return s.Fail("there is not enough memory to write the image");
    }
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13];
    PutBigEndian(header, uint32_t(l.width));
    PutBigEndian(header + 4, uint32_t(l.height));
    header[8] = uint8_t(l.bitDepth);
    header[9] = uint8_t(l.colourType);
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
    if (!s.Write(kSignature, 8) || !s.Chunk("IHDR", header, 13)) return false;
    if (l.colourType == 3 && !s.Chunk("PLTE", &l.palette[0][0], size_t(l.paletteEntries) * 3))
        return false;
    if (l.xPerMetre > 0 && l.yPerMetre > 0) {
        uint8_t phys[9];
        PutBigEndian(phys, l.xPerMetre);
        PutBigEndian(phys + 4, l.yPerMetre);
        phys[8] = 1;  // per metre
        if (!s.Chunk("pHYs", phys, 9)) return false;
    }
    // The zlib header goes alone; the bands follow it as raw deflate.
    static const uint8_t kZlibHeader[2] = {0x78, 0x9C};
    return s.Chunk("IDAT", kZlibHeader, 2);
}

bool PngWriter::PutRow(const uint8_t* row) {
    State& s = *state_;
    if (!s.started || s.finished || s.nextRow >= s.layout.height || !s.error.empty())
        return s.Fail("the PNG writer was given a row it cannot take");
    try {
        return s.PutRow(row);
    } catch (const std::bad_alloc&) {
        return s.Fail("there is not enough memory to write the image");
    }
}

bool PngWriter::Finish() {
    State& s = *state_;
    if (!s.started || s.finished || s.nextRow != s.layout.height || !s.error.empty())
        return s.Fail("the PNG writer was finished before its last row");
    s.finished = true;
    return s.Drain(0) && s.Chunk("IEND", nullptr, 0);
}

}  // namespace bmpx
