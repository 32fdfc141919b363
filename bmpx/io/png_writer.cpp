#include "bmpx/io/png_writer.h"

#include <libdeflate.h>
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

constexpr size_t kMaxChunk = size_t(1) << 30;
// libdeflate's level 4: on filtered photographs a file a little smaller than
// zlib's level 6 gives, in a seventh of its time (level 1 is faster still, and
// larger than Pillow's file).
constexpr int kLevel = 4;

void PutBigEndian(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// The rows of one band and what becomes of them. `raw` holds the band's rows
// and before them, when there is one, the row their first is filtered against.
struct Band {
    int32_t rows = 0;      // the band's own rows
    int32_t leadRows = 0;  // 0 or 1: a row held only as the one above
    bool last = false;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> out;  // raw deflate, ended on a byte boundary and, last, final
    uint32_t adler = 1;        // of the band's filtered bytes
    size_t filteredBytes = 0;
    bool done = false;
    std::string error;
};

// Sum of the filtered bytes taken as signed: the usual cheap guess at which
// filter deflates best. Added up in blocks whose sums fit 32 bits (at most
// 128 a byte), so that the loop stays vector code on rows of any length.
inline uint64_t Cost(const uint8_t* p, size_t n) {
    constexpr size_t kBlock = size_t{1} << 24;
    uint64_t sum = 0;
    for (size_t at = 0; at < n; at += kBlock) {
        const size_t end = std::min(n, at + kBlock);
        uint32_t part = 0;
        for (size_t i = at; i < end; ++i) part += std::min<uint8_t>(p[i], uint8_t(-p[i]));
        sum += part;
    }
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
    // One plain loop a filter, so that each becomes vector code.
    for (size_t i = s; i < n; ++i) sub[i] = uint8_t(row[i] - row[i - s]);
    for (size_t i = s; i < n; ++i) up[i] = uint8_t(row[i] - above[i]);
    for (size_t i = s; i < n; ++i) avg[i] = uint8_t(row[i] - ((row[i - s] + above[i]) >> 1));
    for (size_t i = s; i < n; ++i) {
        const int16_t a = row[i - s], b = above[i], c = above[i - s];
        const int16_t pa = int16_t(std::abs(b - c)), pb = int16_t(std::abs(a - c)),
                      pc = int16_t(std::abs(a + b - 2 * c));
        const int16_t predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        paeth[i] = uint8_t(row[i] - predictor);
    }
    const uint8_t* candidates[5] = {row, sub, up, avg, paeth};
    int best = 0;
    uint64_t bestCost = Cost(row, n);
    for (int f = 1; f < 5; ++f) {
        const uint64_t cost = Cost(candidates[f], n);
        if (cost < bestCost) best = f, bestCost = cost;
    }
    out[0] = uint8_t(best);
    std::memcpy(out + 1, candidates[best], n);
}

// Bytes readable past the end of a stream given to FindFinalBlock: the
// reader loads 8 at a time unchecked, and the walk looks for an overrun at
// most a block header (71 bits) or a match (48 bits) apart.
constexpr size_t kReadSlack = 32;

// Bits of a deflate stream, first bit lowest; Overrun() tells when they
// went past its end.
class BitReader {
  public:
    // `data` has kReadSlack readable bytes past its `n`.
    BitReader(const uint8_t* data, size_t n) : data_(data), n_(n) {}
    // At least 57 bits from the current one on.
    uint64_t Peek() const {
        uint64_t v;
        std::memcpy(&v, data_ + (pos_ >> 3), 8);
        return v >> (pos_ & 7);
    }
    uint32_t Take(int bits) {
        const uint32_t v = uint32_t(Peek() & ((uint64_t(1) << bits) - 1));
        pos_ += size_t(bits);
        return v;
    }
    void Skip(size_t bits) { pos_ += bits; }
    void ToByte() { pos_ = (pos_ + 7) & ~size_t(7); }
    size_t Position() const { return pos_; }
    bool Overrun() const { return pos_ > 8 * n_; }

  private:
    const uint8_t* data_;
    size_t n_;
    size_t pos_ = 0;
};

// A canonical Huffman code: a table for the short codes, counted lengths for
// the rest.
class Huffman {
  public:
    // False when the lengths promise more codes than there are. `extra`
    // gives the extra bits that follow each symbol's code.
    bool Build(const uint8_t* lengths, int n, const uint8_t* extra) {
        std::memset(count_, 0, sizeof count_);
        for (int i = 0; i < n; ++i) ++count_[lengths[i]];
        count_[0] = 0;
        int left = 1;
        for (int len = 1; len <= 15; ++len) {
            left = 2 * left - count_[len];
            if (left < 0) return false;
        }
        uint16_t offset[16] = {};
        for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + count_[len]);
        for (int i = 0; i < n; ++i)
            if (lengths[i] > 0) symbols_[offset[lengths[i]]++] = uint16_t(i);
        std::memset(fast_, 0, sizeof fast_);
        uint32_t code = 0;
        int k = 0;
        for (int len = 1; len <= kFastBits; ++len, code <<= 1) {
            for (int j = 0; j < count_[len]; ++j, ++code, ++k) {
                uint32_t reversed = 0;
                for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
                for (uint32_t at = reversed; at < (1u << kFastBits); at += 1u << len)
                    fast_[at] = uint32_t(symbols_[k]) << 10 |
                                uint32_t(len + extra[symbols_[k]]) << 5 | uint32_t(len);
            }
        }
        return true;
    }

    // The short code `bits` begin with: its symbol << 10, its length with
    // the extra bits after it << 5, its length; 0 for a longer code or none.
    uint32_t Short(uint64_t bits) const { return fast_[bits & ((1u << kFastBits) - 1)]; }

    // The next symbol, its code taken, or -1 for bits that are no code.
    int Decode(BitReader& in) const {
        const uint64_t bits = in.Peek();
        const uint32_t entry = Short(bits);
        if (entry != 0) {
            in.Skip(entry & 31);
            return int(entry >> 10);
        }
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            code |= int((bits >> (len - 1)) & 1);
            if (code - first < count_[len]) {
                in.Skip(size_t(len));
                return symbols_[index + code - first];
            }
            index += count_[len];
            first = (first + count_[len]) << 1;
            code <<= 1;
        }
        return -1;
    }

  private:
    static constexpr int kFastBits = 11;
    uint32_t fast_[1 << kFastBits];
    uint16_t count_[16];
    uint16_t symbols_[288];
};

// Walks a whole raw deflate stream: where its final block's header is and
// where its last bit ends. False for anything that is not such a stream.
// `data` has kReadSlack readable bytes past its `n`.
bool FindFinalBlock(const uint8_t* data, size_t n, size_t* headerBit, size_t* endBit) {
    // The extra bits after each literal or length and each distance.
    static const struct Extra {
        uint8_t literals[288] = {}, distances[32] = {};
        Extra() {
            for (int s = 265; s < 285; ++s) literals[s] = uint8_t((s - 261) / 4);
            for (int d = 4; d < 30; ++d) distances[d] = uint8_t((d - 2) / 2);
        }
    } kExtra;
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    BitReader in(data, n);
    Huffman literals, distances;
    for (;;) {
        const size_t header = in.Position();
        const uint32_t head = in.Take(3);
        const int type = int(head >> 1);
        if (type == 0) {
            in.ToByte();
            const uint32_t len = in.Take(16), nlen = in.Take(16);
            if ((len ^ nlen) != 0xFFFF) return false;
            in.Skip(size_t(len) * 8);
        } else if (type == 3) {
            return false;
        } else {
            uint8_t lengths[320] = {};
            int nLiterals = 288, nDistances = 32;
            if (type == 1) {
                std::memset(lengths, 8, 144);
                std::memset(lengths + 144, 9, 112);
                std::memset(lengths + 256, 7, 24);
                std::memset(lengths + 280, 8, 8);
                std::memset(lengths + 288, 5, 32);
            } else {
                nLiterals = int(in.Take(5)) + 257;
                nDistances = int(in.Take(5)) + 1;
                const int nCodes = int(in.Take(4)) + 4;
                uint8_t codeLengths[19] = {};
                for (int i = 0; i < nCodes; ++i) codeLengths[kOrder[i]] = uint8_t(in.Take(3));
                static const uint8_t kNoExtra[19] = {};
                Huffman lengthCode;
                if (!lengthCode.Build(codeLengths, 19, kNoExtra)) return false;
                for (int i = 0; i < nLiterals + nDistances;) {
                    const int symbol = lengthCode.Decode(in);
                    if (symbol < 0 || in.Overrun()) return false;
                    if (symbol < 16) {
                        lengths[i++] = uint8_t(symbol);
                        continue;
                    }
                    const int repeat = symbol == 16   ? 3 + int(in.Take(2))
                                       : symbol == 17 ? 3 + int(in.Take(3))
                                                      : 11 + int(in.Take(7));
                    if (symbol == 16 && i == 0) return false;
                    if (i + repeat > nLiterals + nDistances) return false;
                    const uint8_t value = symbol == 16 ? lengths[i - 1] : 0;
                    for (int r = 0; r < repeat; ++r) lengths[i++] = value;
                }
                // The distances' lengths follow the literals' with no gap.
                std::memmove(lengths + 288, lengths + nLiterals, size_t(nDistances));
                std::memset(lengths + nLiterals, 0, size_t(288 - nLiterals));
            }
            if (!literals.Build(lengths, 288, kExtra.literals) ||
                !distances.Build(lengths + 288, 32, kExtra.distances))
                return false;
            for (;;) {
                // A literal, or a length and its distance, from one load and with
                // one branch that goes the same way nearly always: short codes and
                // their extra bits take at most 40 of its 57 bits.
                const uint64_t bits = in.Peek();
                const uint32_t literal = literals.Short(bits);
                const uint32_t symbol = literal >> 10;
                const uint32_t distance = distances.Short(bits >> ((literal >> 5) & 31));
                const bool match = symbol > 256;
                if (literal != 0 && symbol != 256 && symbol <= 285 &&
                    (!match || (distance != 0 && distance >> 10 <= 29))) {
                    in.Skip(((literal >> 5) & 31) + (match ? (distance >> 5) & 31 : 0));
                    if (in.Overrun()) return false;
                    continue;
                }
                // The end of the block, a long code, or bits that are no code.
                const int slow = literals.Decode(in);
                if (slow < 0 || slow > 285 || in.Overrun()) return false;
                if (slow == 256) break;
                if (slow < 256) continue;
                in.Skip(kExtra.literals[slow]);
                const int far = distances.Decode(in);
                if (far < 0 || far > 29) return false;
                in.Skip(kExtra.distances[far]);
                if (in.Overrun()) return false;
            }
        }
        if (in.Overrun()) return false;
        if (head & 1) {
            *headerBit = header;
            *endBit = in.Position();
            return true;
        }
    }
}

// Makes a finished deflate stream of `used` bytes into a piece another can
// follow: its final block no longer final, then an empty stored block (as a
// sync flush ends) to bring the end to a whole byte. `out` holds at least
// kReadSlack bytes past `used`.
bool EndUnfinished(std::vector<uint8_t>& out, size_t used) {
    std::fill(out.begin() + std::ptrdiff_t(used), out.begin() + std::ptrdiff_t(used + kReadSlack),
              uint8_t(0));
    size_t header = 0, end = 0;
    if (!FindFinalBlock(out.data(), used, &header, &end)) return false;
    out[header >> 3] &= uint8_t(~(1u << (header & 7)));
    if (end & 7) out[end >> 3] &= uint8_t((1u << (end & 7)) - 1);
    const size_t whole = (end + 3 + 7) >> 3;  // three bits of the stored block's header
    out.resize(whole + 4);
    std::fill(out.begin() + std::ptrdiff_t((end + 7) >> 3), out.end(), uint8_t(0));
    out[whole + 2] = out[whole + 3] = 0xFF;  // length 0, and its complement
    return true;
}

// What one thread needs to do a band: a compressor kept from band to band,
// and room for the filtered rows.
class BandWorker {
  public:
    BandWorker() = default;
    ~BandWorker() {
        if (compressor_) libdeflate_free_compressor(compressor_);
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
        if (!compressor_) compressor_ = libdeflate_alloc_compressor(kLevel);
        if (!compressor_) {
            band.error = "there is not enough memory to compress the image";
            return;
        }
        const size_t n = layout.RowBytes();
        const bool adaptive = layout.colourType != 3 && layout.bitDepth >= 8;
        filtered_.resize(size_t(band.rows) * (n + 1));
        trial_.resize(4 * n);
        zeros_.assign(n, 0);
        for (int32_t i = 0; i < band.rows; ++i) {
            const int32_t at = band.leadRows + i;
            const uint8_t* above = at == 0 ? zeros_.data() : band.raw.data() + size_t(at - 1) * n;
            FilterRow(band.raw.data() + size_t(at) * n, above, n, layout.FilterStep(), adaptive,
                      trial_.data(), filtered_.data() + size_t(i) * (n + 1));
        }
        band.raw = {};
        band.filteredBytes = filtered_.size();
        band.adler = libdeflate_adler32(1, filtered_.data(), filtered_.size());
        const size_t bound = libdeflate_deflate_compress_bound(compressor_, filtered_.size());
        band.out.resize(bound + kReadSlack);
        const size_t used = libdeflate_deflate_compress(compressor_, filtered_.data(),
                                                        filtered_.size(), band.out.data(), bound);
        if (used == 0 || (!band.last && !EndUnfinished(band.out, used))) {
            band.error = "the compressor failed";
            return;
        }
        if (band.last) band.out.resize(used);
    }

    libdeflate_compressor* compressor_ = nullptr;
    std::vector<uint8_t> filtered_, trial_, zeros_;
};

}  // namespace

struct PngWriter::State {
    std::FILE* file;
    PngLayout layout;
    size_t rowBytes;
    int32_t bandRows;
    int threads;
    std::string error;

    // The last row of the band before, which the next band's first is filtered against.
    std::vector<uint8_t> previous;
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
        uint32_t crc = libdeflate_crc32(0, head + 4, 4);
        if (n > 0) crc = libdeflate_crc32(crc, data, n);
        if (tailBytes > 0) crc = libdeflate_crc32(crc, tail, tailBytes);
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
        if (y % bandRows == 0) {
            filling = std::make_unique<Band>();
            Band& b = *filling;
            b.rows = std::min(bandRows, layout.height - y);
            b.last = y + b.rows == layout.height;
            b.leadRows = y > 0 ? 1 : 0;
            b.raw.resize(size_t(b.leadRows + b.rows) * rowBytes);
            if (b.leadRows) std::memcpy(b.raw.data(), previous.data(), rowBytes);
        }
        Band& b = *filling;
        const int32_t at = b.leadRows + y % bandRows;
        std::memcpy(b.raw.data() + size_t(at) * rowBytes, row, rowBytes);
        ++nextRow;
        if (at + 1 < b.leadRows + b.rows) return true;
        std::memcpy(previous.data(), b.raw.data() + size_t(at) * rowBytes, rowBytes);
        return Dispatch(std::move(filling));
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
        s.previous.resize(s.rowBytes);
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
