// PNG input through libpng: gray, gray with alpha, palette, RGB and RGBA, of
// any bit depth (16-bit channels reduced to their high byte), read row by row.
// libpng reads the chunks before the pixels; then the rows of 8-bit samples
// are ours to make: an image that fits in memory is inflated whole by
// libdeflate, a larger one a stretch at a time by ISA-L's streaming inflate
// (both much faster than zlib's), and each row is unfiltered here; 16-bit
// samples without a colour key stream too. Anything else, and any image data
// neither takes, is left to libpng.
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bmpx/io/pixel_input.h"
#include "bmpx/io/row_count.h"
#include "bmpx/io/spill_store.h"

namespace bmpx {
namespace {

// Pages of their own for the inflated rows, in huge pages where the system
// gives them on request: tens of megabytes touched once each cost a page
// fault every 4 KiB otherwise.
class MappedBytes {
  public:
    MappedBytes() = default;
    ~MappedBytes() { reset(); }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    bool Map(size_t size) {
        reset();
        void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) return false;
        madvise(at, size, MADV_HUGEPAGE);
        bytes_ = static_cast<uint8_t*>(at);
        size_ = size;
        return true;
    }
    void reset() {
        if (bytes_) munmap(bytes_, size_);
        bytes_ = nullptr;
        size_ = 0;
    }
    uint8_t* get() const { return bytes_; }
    explicit operator bool() const { return bytes_ != nullptr; }
    uint8_t& operator[](size_t i) const { return bytes_[i]; }

  private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

uint32_t BigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

#if defined(__SSE2__)
__m128i Abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}
__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Sub, average and Paeth (filters 1, 3, 4) for pixels of 3 or 4 bytes, a
// pixel at a time in 16-bit lanes: each pixel waits for the one on its
// left, but its channels do not wait for each other.
template <size_t kStep>
void UnfilterPixels(int filter, uint8_t* row, const uint8_t* above, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    // Four bytes at a time where the row has them (the fourth of a 3-byte
    // pixel rides along unused): a 3-byte copy through memory would stall.
    const auto load = [&](const uint8_t* p, bool whole) {
        uint32_t v = 0;
        if (whole) {
            std::memcpy(&v, p, 4);
        } else {
            std::memcpy(&v, p, kStep);
        }
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero);
    };
    __m128i a = zero, c = zero;  // left and above left, unfiltered
    for (size_t i = 0; i + kStep <= n; i += kStep) {
        const bool whole = i + 4 <= n;
        const __m128i b = load(above + i, whole);
        __m128i predictor = a;
        if (filter == 3) {
            predictor = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        } else if (filter == 4) {
            const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
            const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(bc, ac));
            // a on a tie with b or c, then b before c.
            const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
            predictor = Select(notA, Select(_mm_cmpgt_epi16(pb, pc), c, b), a);
        }
        a = _mm_and_si128(_mm_add_epi16(load(row + i, whole), predictor), _mm_set1_epi16(0xFF));
        c = b;
        const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
        std::memcpy(row + i, &out, kStep);
    }
}
#endif

// Undoes a row's filter in place, against the row above (zeros for the top row).
void Unfilter(int filter, uint8_t* row, const uint8_t* above, size_t n, size_t step) {
#if defined(__SSE2__)
    if (filter != 2 && (step == 3 || step == 4)) {
        if (filter == 0 || filter > 4) return;
        return step == 3 ? UnfilterPixels<3>(filter, row, above, n)
                         : UnfilterPixels<4>(filter, row, above, n);
    }
#endif
    switch (filter) {
        case 1:
            for (size_t i = step; i < n; ++i) row[i] = uint8_t(row[i] + row[i - step]);
            return;
        case 2:
            for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + above[i]);
            return;
        case 3:
            for (size_t i = 0; i < step && i < n; ++i) row[i] = uint8_t(row[i] + (above[i] >> 1));
            for (size_t i = step; i < n; ++i)
                row[i] = uint8_t(row[i] + ((row[i - step] + above[i]) >> 1));
            return;
        case 4:
            for (size_t i = 0; i < step && i < n; ++i) row[i] = uint8_t(row[i] + above[i]);
            for (size_t i = step; i < n; ++i) {
                const int a = row[i - step], b = above[i], c = above[i - step];
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                row[i] = uint8_t(row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
            }
            return;
        default:
            return;
    }
}

// Unfilters `line` (its filter byte, then `n` bytes) in place against the
// unfiltered row `above` and copies the result into `row`.
void GiveRow(uint8_t* line, const uint8_t* above, size_t n, size_t step, uint8_t* row) {
    Unfilter(line[0], line + 1, above, n, step);
    std::memcpy(row, line + 1, n);
}

// The rows of an image of 8 or 16-bit samples (given as their high bytes),
// not interlaced, inflated from the IDAT chunks a stretch at a time into a window of whole rows and unfiltered
// one by one: the memory is a few rows and a stretch of compressed data,
// whatever the image's size. A row is given only once all its bytes are
// inflated, and the last only once the stream has ended with it, its
// checksum right; anything amiss (a CRC, a cut file, deflate data ISA-L
// refuses, a filter type that does not exist, rows too few or too many)
// ends the rows here, and the reader asks libpng, which tells what it is.
class StreamedRows {
  public:
    // `file` stands at the data of the first IDAT chunk, `length` bytes long;
    // `rowBytes` and `step` (bytes a pixel) are the stored rows', whose
    // samples take `sampleBytes` each.
    bool Start(std::FILE* file, uint32_t length, size_t rowBytes, size_t step, int32_t height,
               int sampleBytes) {
        file_ = file;
        left_ = height;
        wide_ = sampleBytes == 2;
        chunkLeft_ = length;
        crc_ = libdeflate_crc32(0, "IDAT", 4);
        step_ = step;
        stride_ = rowBytes + 1;
        // Stretches of about a megabyte: large enough that each call inflates
        // for long, small enough to stay in the cache while it is unfiltered.
        const size_t rows = std::max<size_t>(2, (size_t(1) << 20) / stride_);
        if (stride_ > (size_t(1) << 28)) return false;  // beyond what one call inflates
        window_.reset(new (std::nothrow) uint8_t[rows * stride_]);
        input_.reset(new (std::nothrow) uint8_t[kInput]);
        state_.reset(new (std::nothrow) inflate_state);
        if (!window_ || !input_ || !state_) return false;
        capacity_ = rows * stride_;
        above_.assign(rowBytes, 0);  // the row above the top row: zeros
        isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_ZLIB;
        return true;
    }

    // The next row into `row`; false when the rows end here (see above).
    bool Next(uint8_t* row) {
        if (left_ <= 0 || (at_ + stride_ > held_ && !Fill())) return false;
        if (--left_ == 0 && !EndsHere()) return false;
        uint8_t* line = window_.get() + at_;
        if (line[0] > 4) return false;
        const uint8_t* above = at_ == 0 ? above_.data() : line - stride_ + 1;
        if (wide_) {
            Unfilter(line[0], line + 1, above, stride_ - 1, step_);
            for (size_t i = 0; i < (stride_ - 1) / 2; ++i) row[i] = line[1 + 2 * i];
        } else {
            GiveRow(line, above, stride_ - 1, step_, row);
        }
        at_ += stride_;
        return true;
    }

  private:
    static constexpr size_t kInput = size_t(1) << 17;

    // Inflates until the window is full, keeping the last row given as the
    // row above the next; true when it holds at least one new row.
    bool Fill() {
        if (at_ > 0) {
            std::memcpy(above_.data(), window_.get() + at_ - stride_ + 1, stride_ - 1);
            std::memmove(window_.get(), window_.get() + at_, held_ - at_);
            held_ -= at_;
            at_ = 0;
        }
        while (!over_ && held_ < capacity_) {
            if (state_->avail_in == 0 && !Feed()) {
                over_ = true;
                break;
            }
            state_->next_out = window_.get() + held_;
            state_->avail_out = uint32_t(capacity_ - held_);
            const uint32_t before = state_->avail_in;
            const int result = isal_inflate(state_.get());
            const size_t made = capacity_ - held_ - state_->avail_out;
            held_ += made;
            // The end of the stream, or data it refuses, or no step forward.
            ended_ = result == ISAL_DECOMP_OK && state_->block_state == ISAL_BLOCK_FINISH;
            if (result != ISAL_DECOMP_OK || ended_ || (made == 0 && state_->avail_in == before))
                over_ = true;
        }
        return held_ >= stride_;
    }

    // For the last row, which the window holds: true when the stream ends
    // cleanly right after it.
    bool EndsHere() {
        uint8_t spare[64];  // where anything past the rows would go
        bool surplus = held_ > at_ + stride_;
        while (!over_ && !surplus) {
            if (state_->avail_in == 0 && !Feed()) break;
            state_->next_out = spare;
            state_->avail_out = sizeof spare;
            const uint32_t before = state_->avail_in;
            const int result = isal_inflate(state_.get());
            ended_ = result == ISAL_DECOMP_OK && state_->block_state == ISAL_BLOCK_FINISH;
            surplus = state_->avail_out != sizeof spare;
            if (result != ISAL_DECOMP_OK || ended_ || state_->avail_in == before) break;
        }
        over_ = true;
        return ended_ && !surplus;
    }

    // Gives the inflater the next stretch of IDAT data, each chunk's CRC
    // checked once its data are read; false at the end of the data, at a
    // wrong CRC and at the end of the file.
    bool Feed() {
        while (chunkLeft_ == 0) {
            uint8_t tail[12];  // this chunk's CRC, the next chunk's length and type
            if (std::fread(tail, 1, sizeof tail, file_) != sizeof tail ||
                BigEndian(tail) != crc_ || std::memcmp(tail + 8, "IDAT", 4) != 0)
                return false;
            chunkLeft_ = BigEndian(tail + 4);
            crc_ = libdeflate_crc32(0, "IDAT", 4);
        }
        const size_t n = std::min<size_t>(chunkLeft_, kInput);
        if (std::fread(input_.get(), 1, n, file_) != n) return false;
        crc_ = libdeflate_crc32(crc_, input_.get(), n);
        chunkLeft_ -= uint32_t(n);
        state_->next_in = input_.get();
        state_->avail_in = uint32_t(n);
        return true;
    }

    std::FILE* file_ = nullptr;
    uint32_t chunkLeft_ = 0;  // bytes of the current chunk not yet read
    uint32_t crc_ = 0;        // of the current chunk so far
    size_t step_ = 0, stride_ = 0;
    std::unique_ptr<inflate_state> state_;
    std::unique_ptr<uint8_t[]> input_, window_;
    size_t capacity_ = 0, held_ = 0, at_ = 0;  // the window's bytes: room, inflated, given
    bool over_ = false;                        // nothing more will be inflated
    bool ended_ = false;                       // the stream ended, its checksum right
    bool wide_ = false;                        // 16-bit samples, of which the row takes the high byte
    int32_t left_ = 0;                         // rows not yet given
    std::vector<uint8_t> above_;
};

class PngReader final : public RowReader {
  public:
    ~PngReader() override {
        if (png_) png_destroy_read_struct(&png_, &info_, nullptr);
        if (file_) std::fclose(file_);
    }

    // `file` is open with its first two bytes read (the caller's look at
    // the kind of file).
    bool Open(std::FILE* file, const uint8_t* firstTwo, std::string* error, size_t wholeBudget) {
        file_ = file;
        wholeBudget_ = wholeBudget;
        start_ = ftello(file_) - 2;  // where a second reading would begin
        uint8_t signature[8] = {firstTwo[0], firstTwo[1]};
        if (std::fread(signature + 2, 1, 6, file_) != 6 || png_sig_cmp(signature, 0, 8) != 0) {
            *error = "it is not a PNG file";
            return false;
        }
        if (!Begin(error)) return false;
        // Samples of 8 bits, no interlace and nothing for libpng to change:
        // the rows are the file's own.
        const bool transparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        const bool asStored = storedDepth_ == 8 && passes_ == 1 &&
                              (!transparency || storedColourType_ == PNG_COLOR_TYPE_PALETTE);
        // 16-bit samples without a colour key stream too, reduced as libpng would.
        const bool streamable = asStored || (storedDepth_ == 16 && passes_ == 1 && !transparency);
        // The data are taken at the first row, once the output is open. From a
        // pipe they come at the writer's pace: row by row, so that the progress
        // line moves while they come instead of waiting for the last byte.
        // A regular file too large to inflate whole streams; it can be read
        // again from the start should libpng have to take over.
        struct stat st {};
        const bool regular = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
        const size_t rowBytes = static_cast<size_t>(width) * BytesPerPixel(kind);
        wholeWanted_ = asStored && regular && rowBytes * static_cast<size_t>(height) <= wholeBudget_;
        streamWanted_ = streamable && regular && !wholeWanted_ && wholeBudget_ > 0 && start_ >= 0;
        return true;
    }

  private:
    // Everything after the signature, up to the first IDAT chunk's data:
    // libpng reads the chunks, and is told the form the rows are to take.
    bool Begin(std::string* error) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
        if (!png_) {
            *error = "there is not enough memory to read it";
            return false;
        }
        info_ = png_create_info_struct(png_);
        if (!info_) {
            *error = "there is not enough memory to read it";
            return false;
        }
        if (setjmp(png_jmpbuf(png_))) {
            *error = Damage();
            return false;
        }
        png_set_read_fn(png_, this, &ReadData);
        png_set_sig_bytes(png_, 8);
        png_read_info(png_, info_);

        png_uint_32 w = 0, h = 0;
        int bitDepth = 0, colourType = 0, interlace = 0;
        png_get_IHDR(png_, info_, &w, &h, &bitDepth, &colourType, &interlace, nullptr, nullptr);
        if (w > INT32_MAX || h > INT32_MAX) {
            *error = "the image is too large";
            return false;
        }
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        storedDepth_ = bitDepth, storedColourType_ = colourType;
        if (bitDepth == 16) png_set_strip_16(png_);  // the high byte of each channel
        const bool transparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        switch (colourType) {
            case PNG_COLOR_TYPE_GRAY:
                if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png_);
                if (transparency) {
                    png_set_tRNS_to_alpha(png_);
                    kind = PixelKind::GrayAlpha;
                } else {
                    kind = PixelKind::Gray;
                }
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                kind = PixelKind::GrayAlpha;
                break;
            case PNG_COLOR_TYPE_PALETTE:
                ReadPalette(transparency);
                break;
            case PNG_COLOR_TYPE_RGB:
                if (transparency) {
                    png_set_tRNS_to_alpha(png_);
                    kind = PixelKind::Rgba;
                } else {
                    kind = PixelKind::Rgb;
                }
                break;
            default:
                kind = PixelKind::Rgba;
                break;
        }
        if (colourType == PNG_COLOR_TYPE_PALETTE && bitDepth < 8) png_set_packing(png_);
        // An interlaced image is read pass by pass, each a reduced image.
        passes_ = interlace == PNG_INTERLACE_ADAM7 ? 7 : 1;
        png_read_update_info(png_, info_);
        if (png_get_rowbytes(png_, info_) !=
            static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel(kind))) {
            *error = "its pixel layout is not one this reader expects";
            return false;
        }
        png_uint_32 xPerMetre = 0, yPerMetre = 0;
        int unit = 0;
        if (png_get_pHYs(png_, info_, &xPerMetre, &yPerMetre, &unit) &&
            unit == PNG_RESOLUTION_METER) {
            hResolution = static_cast<int32_t>(xPerMetre * 0.0254 + 0.5);
            vResolution = static_cast<int32_t>(yPerMetre * 0.0254 + 0.5);
        }
        return true;
    }

  public:
    bool ReadRow(uint8_t* row) override {
        const size_t rowBytes = static_cast<size_t>(width) * BytesPerPixel(kind);
        if (streamWanted_) {
            streamWanted_ = false;
            streamed_ = std::make_unique<StreamedRows>();
            const int sampleBytes = storedDepth_ / 8;
            if (std::memcmp(lastHeader_ + 4, "IDAT", 4) != 0 ||
                !streamed_->Start(file_, BigEndian(lastHeader_), rowBytes * sampleBytes,
                                  static_cast<size_t>(BytesPerPixel(kind) * sampleBytes), height,
                                  sampleBytes))
                streamed_.reset();
            // Nothing is read yet: libpng reads on where it stopped.
        }
        if (streamed_) {
            if (next_ < height && streamed_->Next(row)) {
                ++next_;
                return true;
            }
            streamed_.reset();
            if (next_ >= height) {
                error = "no rows are left";
                return false;
            }
            if (!ReadAgain()) return false;
        }
        if (setjmp(png_jmpbuf(png_))) {
            error = Damage();
            return false;
        }
        if (passes_ > 1) return ReadInterlacedRow(row);
        if (wholeWanted_) {
            wholeWanted_ = false;
            InflateWhole(rowBytes);
        }
        if (inflated_) return UnfilterRow(row);
        // After the streamed rows libpng reads the file afresh: it passes
        // over the rows given already and makes the one asked for.
        for (; skipped_ < next_; ++skipped_) png_read_row(png_, row, nullptr);
        png_read_row(png_, row, nullptr);
        ++next_, ++skipped_;
        return true;
    }

  private:
    // Hands the file to a new libpng reader from its first byte, on a doubt
    // about streamed rows: whatever is wrong, it is libpng's to tell.
    bool ReadAgain() {
        png_destroy_read_struct(&png_, &info_, nullptr);
        uint8_t signature[8];
        if (fseeko(file_, start_, SEEK_SET) != 0 ||
            std::fread(signature, 1, sizeof signature, file_) != sizeof signature) {
            error = "the PNG file could not be read again";
            return false;
        }
        return Begin(&error);
    }

    // libpng's reads: first whatever the whole-image path took from the
    // file and gave back, then the file.
    static void ReadData(png_structp png, png_bytep out, size_t n) {
        auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
        const size_t replayed = self->Replay(out, n);
        if (replayed < n &&
            std::fread(out + replayed, 1, n - replayed, self->file_) != n - replayed) {
            self->ended_ = true;
            png_error(png, "Read Error");
        }
        // libpng reads each chunk's length and type alone, in 8 bytes.
        if (n == 8) std::memcpy(self->lastHeader_, out, 8);
    }

    // A stretch of bytes taken from the file: in `data_` or in `frames_`.
    struct Piece {
        bool inData;
        size_t at, size;
    };

    size_t Replay(uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n && nextPiece_ < pieces_.size()) {
            Piece& p = pieces_[nextPiece_];
            const size_t take = std::min(n - done, p.size);
            std::memcpy(out + done, (p.inData ? data_.data() : frames_.data()) + p.at, take);
            p.at += take, p.size -= take, done += take;
            if (p.size == 0) ++nextPiece_;
        }
        if (nextPiece_ == pieces_.size() && !pieces_.empty()) {
            pieces_ = {}, data_ = {}, frames_ = {};
            nextPiece_ = 0;
        }
        return done;
    }

    // Reads up to `n` bytes of the file onto the end of `to`, noting them
    // for a replay; false when the file has fewer.
    bool Take(std::vector<uint8_t>& to, bool inData, size_t n) {
        const size_t at = to.size();
        to.resize(at + n);
        const size_t got = std::fread(to.data() + at, 1, n, file_);
        to.resize(at + got);
        if (got > 0) pieces_.push_back({inData, at, got});
        return got == n;
    }

    // From the first IDAT, whose header libpng has read: takes every IDAT's
    // data, checks its CRC, and inflates them all at once. On any doubt the
    // bytes taken go back to libpng, which reads on as if nothing happened.
    void InflateWhole(size_t rowBytes) {
        if (std::memcmp(lastHeader_ + 4, "IDAT", 4) != 0) return;
        uint32_t length = BigEndian(lastHeader_);
        // The rest of a regular file bounds the data: room for them at once,
        // not by doubling, which copies them over and over.
        struct stat st {};
        const off_t at = ftello(file_);
        if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size > at)
            data_.reserve(std::min(size_t(st.st_size - at), wholeBudget_ / 2));
        bool ok = true;
        for (;;) {
            const size_t start = data_.size();
            // The compressed data may take half as much again as the rows.
            if (length > wholeBudget_ / 2 - std::min(start, wholeBudget_ / 2) ||
                !Take(data_, true, length)) {
                ok = false;
                break;
            }
            const size_t crcAt = frames_.size();
            if (!Take(frames_, false, 4)) {
                ok = false;
                break;
            }
            const uint32_t crc =
                libdeflate_crc32(libdeflate_crc32(0, "IDAT", 4), data_.data() + start, length);
            const size_t headerAt = frames_.size();
            if (crc != BigEndian(frames_.data() + crcAt) || !Take(frames_, false, 8)) {
                ok = false;
                break;
            }
            if (std::memcmp(frames_.data() + headerAt + 4, "IDAT", 4) != 0) break;
            length = BigEndian(frames_.data() + headerAt);
        }
        if (ok) ok = Inflate(rowBytes);
        if (ok) {
            pieces_ = {}, data_ = {}, frames_ = {};
        } else {
            inflated_.reset();
        }
    }

    bool Inflate(size_t rowBytes) {
        const size_t stride = rowBytes + 1;
        const size_t total = stride * static_cast<size_t>(height);
        inflated_.Map(total);
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
        const bool ok =
            inflated_ && inflater &&
            libdeflate_zlib_decompress(inflater, data_.data(), data_.size(), inflated_.get(), total,
                                       nullptr) == LIBDEFLATE_SUCCESS;
        libdeflate_free_decompressor(inflater);
        if (!ok) return false;
        // A filter type past the five there are is libpng's to report.
        for (size_t at = 0; at < total; at += stride)
            if (inflated_[at] > 4) return false;
        stride_ = stride;
        zeros_.assign(rowBytes, 0);
        return true;
    }

    bool UnfilterRow(uint8_t* row) {
        if (next_ >= height) {
            error = "no rows are left";
            return false;
        }
        uint8_t* line = inflated_.get() + stride_ * static_cast<size_t>(next_);
        const uint8_t* above = next_ == 0 ? zeros_.data() : line - stride_ + 1;
        GiveRow(line, above, stride_ - 1, static_cast<size_t>(BytesPerPixel(kind)), row);
        ++next_;
        return true;
    }

    // An interlaced image comes in seven passes over the whole image, each a
    // reduced image of its own: the passes wait in a store (in memory up to
    // its budget, beyond it in an unnamed file), and each row is put
    // together from the passes that hold its pixels.
    bool ReadInterlacedRow(uint8_t* row) {
        const size_t pixel = static_cast<size_t>(BytesPerPixel(kind));
        if (passRow_.empty()) {
            passRow_.resize(pixel * static_cast<size_t>(width));
            heldPasses_ = StoreFor(uint64_t(pixel) * uint64_t(width) * uint64_t(height));
            uint64_t at = 0;
            // The passes read, counted in rows' worth of their pixels.
            const uint64_t rowBytes = uint64_t(pixel) * uint64_t(width);
            int64_t counted = 0;
            CountPass(height);
            for (int pass = 0; pass < 7; ++pass) {
                passStart_[pass] = at;
                const size_t bytes = pixel * PNG_PASS_COLS(png_uint_32(width), pass);
                const png_uint_32 rows = PNG_PASS_ROWS(png_uint_32(height), pass);
                // libpng skips a pass without pixels.
                for (png_uint_32 y = 0; bytes > 0 && y < rows; ++y, at += bytes) {
                    png_read_row(png_, passRow_.data(), nullptr);
                    if (!heldPasses_->Write(at, passRow_.data(), bytes)) {
                        error = "the image could not be held: " + heldPasses_->error();
                        return false;
                    }
                    for (; counted < int64_t((at + bytes) / rowBytes); ++counted) CountRow();
                }
            }
        }
        const png_uint_32 y = png_uint_32(next_++);
        for (int pass = 0; pass < 7; ++pass) {
            const png_uint_32 columns = PNG_PASS_COLS(png_uint_32(width), pass);
            if (columns == 0 || !PNG_ROW_IN_INTERLACE_PASS(y, pass)) continue;
            const uint64_t index = (y - PNG_PASS_START_ROW(pass)) >> PNG_PASS_ROW_SHIFT(pass);
            if (!heldPasses_->Read(passStart_[pass] + index * columns * pixel, passRow_.data(),
                                   columns * pixel)) {
                error = "the image could not be held: " + heldPasses_->error();
                return false;
            }
            const png_uint_32 first = PNG_PASS_START_COL(pass), shift = PNG_PASS_COL_SHIFT(pass);
            for (png_uint_32 i = 0; i < columns; ++i)
                std::memcpy(row + ((first + (i << shift)) * pixel), passRow_.data() + i * pixel,
                            pixel);
        }
        return true;
    }

    void ReadPalette(bool transparency) {
        kind = PixelKind::Indexed;
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png_, info_, &colours, &count);
        paletteCount = count;
        for (int i = 0; i < count && i < 256; ++i) {
            palette[i][0] = colours[i].red;
            palette[i][1] = colours[i].green;
            palette[i][2] = colours[i].blue;
            palette[i][3] = 255;
        }
        if (transparency) {
            png_bytep alpha = nullptr;
            int alphaCount = 0;
            png_get_tRNS(png_, info_, &alpha, &alphaCount, nullptr);
            for (int i = 0; i < alphaCount && i < 256; ++i) {
                palette[i][3] = alpha[i];
                if (alpha[i] != 255) paletteAlpha = true;
            }
        }
    }

    // A file cut short is said as for every other kind, not in libpng's words.
    std::string Damage() const {
        return ended_ ? "the file ends before its last row"
                      : "the PNG file is damaged (" + message_ + ")";
    }

    static void OnError(png_structp png, png_const_charp message) {
        static_cast<PngReader*>(png_get_error_ptr(png))->message_ = message;
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}

    std::FILE* file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int passes_ = 1;
    int storedDepth_ = 0, storedColourType_ = 0;  // as the file has them, before libpng's changes
    std::string message_;
    bool ended_ = false;  // the file gave fewer bytes than libpng asked for
    // Members, not locals: libpng's errors jump past locals.
    std::unique_ptr<SpillStore> heldPasses_;
    std::vector<uint8_t> passRow_;
    uint64_t passStart_[7] = {};
    int32_t next_ = 0;
    uint8_t lastHeader_[8] = {};
    size_t wholeBudget_ = 0;
    bool wholeWanted_ = false;
    // The whole-image path: what it took from the file, and the rows inflated.
    std::vector<uint8_t> data_, frames_;
    std::vector<Piece> pieces_;
    size_t nextPiece_ = 0;
    MappedBytes inflated_;
    size_t stride_ = 0;
    std::vector<uint8_t> zeros_;
    // The streamed path: the rows come from `streamed_` until it stops, then
    // from libpng, which first passes over the rows already given.
    off_t start_ = -1;  // the file's first byte
    bool streamWanted_ = false;
    std::unique_ptr<StreamedRows> streamed_;
    int32_t skipped_ = 0;  // rows libpng has made
};

}  // namespace

std::unique_ptr<RowReader> OpenPngReader(std::FILE* file, const uint8_t* firstTwo,
                                         std::string* error, size_t wholeBudget) {
    auto reader = std::make_unique<PngReader>();
    if (!reader->Open(file, firstTwo, error, wholeBudget)) return nullptr;
    return reader;
}

}  // namespace bmpx
