// PNM input in all its kinds, read row by row: PAM (P7), PPM (P6, plain P3),
// PGM (P5, plain P2) and PBM (P4, plain P1; 1 is black). Samples of a maxval
// other than 255 are scaled to 0..255; above 255 raw samples take two bytes,
// most significant first.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bmpx/io/pixel_input.h"

namespace bmpx {
namespace {

class PnmReader final : public RowReader {
  public:
    ~PnmReader() override {
        if (file_) std::fclose(file_);
    }

    // `file` is open with its first two bytes read (the caller's look at
    // the kind of file).
    bool Open(std::FILE* file, const uint8_t* firstTwo, std::string* error) {
        file_ = file;
        const int p = firstTwo[0], n = firstTwo[1];
        bool ok = false;
        plain_ = n == '1' || n == '2' || n == '3';
        bitmap_ = n == '1' || n == '4';
        if (p == 'P' && n == '7')
            ok = ReadPamHeader(error);
        else if (p == 'P' && (n == '3' || n == '6'))
            ok = ReadPnmHeader(3, error);
        else if (p == 'P' && (n == '2' || n == '5'))
            ok = ReadPnmHeader(1, error);
        else if (p == 'P' && (n == '1' || n == '4'))
            ok = ReadPnmHeader(1, error);
        else
            *error = "it is not a PAM, PPM, PGM or PBM file";
        if (!ok) return false;
        if (width <= 0 || height <= 0 || maxval_ < 1 || maxval_ > 65535) {
            *error = "its header is not valid (size or maxval out of range)";
            return false;
        }
        sampleBytes_ = maxval_ > 255 ? 2 : 1;
        // A header that promises more pixels than the file holds is refused
        // before any row buffer is sized from it (a pipe cannot tell). A
        // plain sample takes at least a byte, a PBM pixel a bit.
        const uint64_t rowBytes = bitmap_ && !plain_ ? (static_cast<uint64_t>(width) + 7) / 8
                                  : plain_           ? static_cast<uint64_t>(width) * depth_
                                           : static_cast<uint64_t>(width) * depth_ * sampleBytes_;
        const long start = std::ftell(file_);
        if (start >= 0 && std::fseek(file_, 0, SEEK_END) == 0) {
            const long end = std::ftell(file_);
            std::fseek(file_, start, SEEK_SET);
            if (end < start ||
                rowBytes * static_cast<uint64_t>(height) > static_cast<uint64_t>(end - start)) {
                *error = "the file ends before its last row";
                return false;
            }
        }
        if (!plain_) raw_.resize(static_cast<size_t>(rowBytes));
        return true;
    }

    bool ReadRow(uint8_t* row) override {
        if (plain_) return ReadPlainRow(row);
        if (std::fread(raw_.data(), 1, raw_.size(), file_) != raw_.size()) {
            error = "the file ends before its last row";
            return false;
        }
        const size_t samples = static_cast<size_t>(width) * depth_;
        if (bitmap_) {
            for (size_t x = 0; x < samples; ++x)
                row[x] = (raw_[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            return true;
        }
        for (size_t i = 0; i < samples; ++i) {
            uint32_t v =
                sampleBytes_ == 2 ? (uint32_t{raw_[2 * i]} << 8) | raw_[2 * i + 1] : raw_[i];
            if (v > maxval_) v = maxval_;
            row[i] = maxval_ == 255 ? static_cast<uint8_t>(v)
                                    : static_cast<uint8_t>((v * 255 + maxval_ / 2) / maxval_);
        }
        return true;
    }

  private:
    // Plain samples are decimal numbers apart by white space; a plain PBM's
    // digits need nothing between them.
    bool ReadPlainRow(uint8_t* row) {
        const size_t samples = static_cast<size_t>(width) * depth_;
        for (size_t i = 0; i < samples; ++i) {
            uint32_t v = 0;
            if (bitmap_) {
                const int c = SkipSpace();
                if (c != '0' && c != '1') return Short();
                row[i] = c == '1' ? 0 : 255;
                continue;
            }
            if (!Number(&v, true)) return Short();
            if (v > maxval_) v = maxval_;
            row[i] = static_cast<uint8_t>((uint64_t{v} * 255 + maxval_ / 2) / maxval_);
        }
        return true;
    }

    bool Short() {
        error = std::feof(file_) ? "the file ends before its last row"
                                 : "its pixels are not numbers as a plain PNM file's are";
        return false;
    }

    // A decimal number after white space and comments; false at anything
    // else. A header number is followed by exactly one white space before
    // the pixels; a plain sample may end the file.
    bool Number(uint32_t* value, bool sample = false) {
        int c = SkipSpace();
        if (!std::isdigit(c)) return false;
        uint64_t v = 0;
        while (std::isdigit(c)) {
            v = v * 10 + static_cast<uint64_t>(c - '0');
            if (v > 0x7FFFFFFF) return false;
            c = std::fgetc(file_);
        }
        *value = static_cast<uint32_t>(v);
        if (sample && c == EOF) return true;
        if (sample && c == '#') std::ungetc(c, file_);
        return std::isspace(c) != 0 || (sample && c == '#');
    }

    int SkipSpace() {
        int c = std::fgetc(file_);
        for (;;) {
            if (c == '#') {
                while (c != '\n' && c != EOF) c = std::fgetc(file_);
            } else if (!std::isspace(c)) {
                return c;
            }
            c = std::fgetc(file_);
        }
    }

    bool ReadPnmHeader(int channels, std::string* error) {
        uint32_t w = 0, h = 0;
        if (bitmap_) maxval_ = 1;
        if (!Number(&w) || !Number(&h) || (!bitmap_ && !Number(&maxval_))) {
            *error = "its header is not valid";
            return false;
        }
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        depth_ = channels;
        kind = channels == 3 ? PixelKind::Rgb : PixelKind::Gray;
        return true;
    }

    bool ReadPamHeader(std::string* error) {
        char line[256];
        std::string tupleType;
        uint32_t w = 0, h = 0, depth = 0;
        bool ended = false;
        while (std::fgets(line, sizeof line, file_)) {
            char key[64] = {}, value[128] = {};
            if (line[0] == '#' || line[0] == '\n') continue;
            if (std::sscanf(line, "%63s %127s", key, value) < 1) continue;
            const std::string k = key;
            if (k == "ENDHDR") {
                ended = true;
                break;
            }
            if (k == "WIDTH")
                w = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            else if (k == "HEIGHT")
                h = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            else if (k == "DEPTH")
                depth = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            else if (k == "MAXVAL")
                maxval_ = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            else if (k == "TUPLTYPE")
                tupleType = value;
        }
        if (!ended || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
            *error = "its PAM header is not valid";
            return false;
        }
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        depth_ = static_cast<int>(depth);
        // The depth decides; the tuple type only has to agree with it.
        switch (depth) {
            case 1:
                kind = PixelKind::Gray;
                break;
            case 2:
                kind = PixelKind::GrayAlpha;
                break;
            case 3:
                kind = PixelKind::Rgb;
                break;
            case 4:
                kind = PixelKind::Rgba;
                break;
            default:
                *error = "its PAM depth is not 1 to 4";
                return false;
        }
        return true;
    }

    std::FILE* file_ = nullptr;
    uint32_t maxval_ = 0;
    int depth_ = 0;
    int sampleBytes_ = 1;
    bool plain_ = false;   // samples as decimal text (P1, P2, P3)
    bool bitmap_ = false;  // PBM: a bit a pixel, 1 black
    std::vector<uint8_t> raw_;
};

}  // namespace

std::unique_ptr<RowReader> OpenPnmReader(std::FILE* file, const uint8_t* firstTwo,
                                         std::string* error) {
    return OpenAs<PnmReader>(file, firstTwo, error);
}

}  // namespace bmpx
