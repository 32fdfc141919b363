// The banded PNG writer: libpng reads back every row it was given, and the
// file is the same byte for byte whatever the number of threads.
#include "bmpx/io/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bmpx {
namespace {

// Rows like a photograph: smooth runs broken by `noiseBits` of noise, so
// that every filter wins somewhere and the bands do not compress to nothing;
// with 8 bits nothing deflates (stored blocks), with none little is left.
std::vector<uint8_t> MakeRows(const PngLayout& layout, uint32_t seed, int noiseBits = 4) {
    std::vector<uint8_t> rows(layout.RowBytes() * size_t(layout.height));
    uint32_t state = seed;
    for (size_t i = 0; i < rows.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const size_t x = i % layout.RowBytes(), y = i / layout.RowBytes();
        rows[i] = uint8_t((x / 7 + y * 3) + ((state >> 24) & ((1u << noiseBits) - 1)));
    }
    if (layout.colourType == 3 && layout.bitDepth == 8)
        for (uint8_t& index : rows) index = uint8_t(index % layout.paletteEntries);
    // Bits past the last pixel of a row are not the image's: they are 0.
    const int spare = int(layout.RowBytes() * 8 - size_t(layout.width) * size_t(layout.bitDepth));
    if (layout.colourType == 3 && spare > 0)
        for (int32_t y = 0; y < layout.height; ++y)
            rows[(size_t(y) + 1) * layout.RowBytes() - 1] &= uint8_t(0xFF << spare);
    return rows;
}

// A stdio file that writes into memory.
class MemoryFile {
  public:
    // The stream keeps the addresses of `buffer_` and `size_`, so the object has to stay where it
    // was made.
    MemoryFile() : file_(open_memstream(&buffer_, &size_)) {}
    ~MemoryFile() {
        // Closing comes first, because it may still write into the buffer; the buffer belongs to
        // the caller of open_memstream and is freed after that.
        if (file_) std::fclose(file_);
        std::free(buffer_);
    }
    std::FILE* file() const { return file_; }
    std::vector<uint8_t> Bytes() {
        // The flush brings `buffer_` and `size_` up to date; before it they may lag behind what
        // was written.
        std::fflush(file_);
        return std::vector<uint8_t>(buffer_, buffer_ + size_);
    }

  private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    // Declared last, so that the two members above are initialized before open_memstream gets
    // their addresses.
    std::FILE* file_;
};

std::vector<uint8_t> Encode(const PngLayout& layout, const std::vector<uint8_t>& rows,
                            int threads) {
    // Declared before the writer and so destroyed after it: the writer never outlives its file.
    MemoryFile out;
    PngWriter writer(out.file(), layout, threads);
    // EXPECT and not ASSERT, which can only be used in a function that returns nothing.
    EXPECT_TRUE(writer.Start()) << writer.error();
    for (int32_t y = 0; y < layout.height; ++y)
        EXPECT_TRUE(writer.PutRow(rows.data() + size_t(y) * layout.RowBytes())) << y;
    EXPECT_TRUE(writer.Finish()) << writer.error();
    return out.Bytes();
}

// What libpng found in a file. An empty `error` means it was read to the end, and the pixels per
// metre stay 0 when the file has no pHYs chunk.
struct Decoded {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    std::vector<uint8_t> rows;  // packed as in the file
    std::vector<uint8_t> palette;
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    std::string error;
};

// The bytes are borrowed and must outlive the reading; `at` is the next one to hand out.
struct MemoryIn {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t n) {
    auto* in = static_cast<MemoryIn*>(png_get_io_ptr(png));
    // A read function has no result to return, so a short file is reported through png_error,
    // which does not come back here.
    if (in->at + n > in->bytes->size()) png_error(png, "the file ends early");
    std::memcpy(out, in->bytes->data() + in->at, n);
    in->at += n;
}

void OnError(png_structp png, png_const_charp message) {
    // The error pointer is the `out` given to png_create_read_struct. The message is copied before
    // the jump, as nothing after the jump runs.
    static_cast<Decoded*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Reads `bytes` with libpng into `out`, rows as stored, every CRC and the
// Adler-32 checked. `out` lives outside this frame, which libpng's errors
// leave by a long jump.
void DecodeWithLibpng(const std::vector<uint8_t>& bytes, Decoded* out) {
    Decoded& d = *out;
    MemoryIn in{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, out, &OnError, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // An empty message would otherwise pass for success, since callers look only at `error`.
        if (d.error.empty()) d.error = "failed";
        return;
    }
    png_set_read_fn(png, &in, &ReadFromMemory);
    png_read_info(png, info);
    png_get_IHDR(png, info, &d.width, &d.height, &d.bitDepth, &d.colourType, nullptr, nullptr,
                 nullptr);
    int unit = 0;
    png_get_pHYs(png, info, &d.xPerMetre, &d.yPerMetre, &unit);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count))
        for (int i = 0; i < count; ++i)
            d.palette.insert(d.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    // No conversion has been asked for, so this is the packed size in the file: 2001 bytes for
    // 4001 pixels of 4 bits.
    const size_t rowBytes = png_get_rowbytes(png, info);
    d.rows.resize(rowBytes * d.height);
    for (png_uint_32 y = 0; y < d.height; ++y)
        png_read_row(png, d.rows.data() + y * rowBytes, nullptr);
    // Reads on to IEND, so that faults behind the last row are found as well.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

struct Case {
    const char* name;
    int32_t width, height;
    int colourType, bitDepth;
    int noiseBits = 4;
};

// One band; many bands of many rows; bands of one row longer than the
// window; a last band shorter than the rest; every colour type and depth;
// bands that deflate to stored blocks and bands with little left to deflate.
const Case kCases[] = {
    {"one pixel", 1, 1, 2, 8},
    {"RGB, many bands", 700, 301, 2, 8},
    {"RGBA, many bands", 300, 500, 6, 8},
    {"RGB rows longer than the window", 12000, 9, 2, 8},
    {"8-bit palette", 513, 700, 3, 8},
    {"4-bit palette, odd width", 4001, 90, 3, 4},
    {"2-bit palette, odd width", 3001, 150, 3, 2},
    {"1-bit palette", 9999, 200, 3, 1},
    {"grey", 800, 400, 0, 8},
    {"grey with alpha", 600, 300, 4, 8},
    {"RGB noise that does not deflate", 500, 400, 2, 8, 8},
    {"RGBA without noise", 900, 300, 6, 8, 0},
    {"one column of many bands", 1, 40000, 2, 8},
    {"grey column without noise, many bands", 1, 100000, 0, 8, 0},
};

PngLayout LayoutFor(const Case& c) {
    PngLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.colourType = c.colourType;
    layout.bitDepth = c.bitDepth;
    if (c.colourType == 3) {
        // As many colours as the depth can index: 2, 16 or 256. Entry 40 is (40, 215, 24), its
        // blue being 280 cut to a byte.
        layout.paletteEntries = 1 << c.bitDepth;
        for (int i = 0; i < layout.paletteEntries; ++i)
            layout.palette[i][0] = uint8_t(i), layout.palette[i][1] = uint8_t(255 - i),
            layout.palette[i][2] = uint8_t(i * 7);
    }
    // The two differ, so a writer that swapped them would be caught.
    layout.xPerMetre = 2835;
    layout.yPerMetre = 3780;
    return layout;
}

TEST(PngWriter, LibpngReadsBackEveryRowAndTheThreadsChangeNoByte) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const PngLayout layout = LayoutFor(c);
        const std::vector<uint8_t> rows =
            MakeRows(layout, uint32_t(c.width * 31 + c.height), c.noiseBits);
        const std::vector<uint8_t> one = Encode(layout, rows, 1);
        for (int threads : {2, 3, 5, 8})
            EXPECT_TRUE(Encode(layout, rows, threads) == one) << threads;

        Decoded d;
        DecodeWithLibpng(one, &d);
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.width, png_uint_32(c.width));
        EXPECT_EQ(d.height, png_uint_32(c.height));
        EXPECT_EQ(d.colourType, c.colourType);
        EXPECT_EQ(d.bitDepth, c.bitDepth);
        EXPECT_EQ(d.xPerMetre, 2835u);
        EXPECT_EQ(d.yPerMetre, 3780u);
        EXPECT_TRUE(d.rows == rows);
        if (c.colourType == 3) {
            ASSERT_EQ(d.palette.size(), size_t(3 * layout.paletteEntries));
            EXPECT_EQ(0, std::memcmp(d.palette.data(), layout.palette, d.palette.size()));
        }
    }
}

TEST(PngWriter, FiltersAndBandsCostLittleAgainstOneLibpngStream) {
    // libpng with its defaults (adaptive filters, level 6) on the same rows;
    // Pillow's file of them is within 0.2% of libpng's.
    const PngLayout layout = LayoutFor(kCases[1]);
    const std::vector<uint8_t> rows = MakeRows(layout, 5);
    MemoryFile out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no handlers given, libpng's own prints the message and jumps back here with a value
    // other than 0, which ends the test.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, out.file());
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < layout.height; ++y)
        png_write_row(png, rows.data() + size_t(y) * layout.RowBytes());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Whole files are compared, chunk headers and the writer's pHYs included, and 2% more than
    // libpng's size is the limit.
    EXPECT_LT(double(Encode(layout, rows, 4).size()), 1.02 * double(out.Bytes().size()));
}

TEST(PngWriter, RefusesRowsOutOfTurnAndReportsAFailedWrite) {
    const PngLayout layout = LayoutFor(kCases[1]);
    const std::vector<uint8_t> rows = MakeRows(layout, 9);
    MemoryFile out;
    {
        PngWriter writer(out.file(), layout, 2);
        EXPECT_FALSE(writer.PutRow(rows.data()));  // before Start
        EXPECT_NE(writer.error(), "");
    }
    {
        PngWriter writer(out.file(), layout, 2);
        ASSERT_TRUE(writer.Start());
        EXPECT_TRUE(writer.PutRow(rows.data()));
        // One row of 301 was given. The writer is then destroyed with its image unfinished.
        EXPECT_FALSE(writer.Finish());  // rows are missing
        EXPECT_NE(writer.error(), "");
    }

    // On Linux every write to this device fails as if the disk were full.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Without a buffer the failure comes back from the write itself; with one it could stay hidden
    // until fclose, after the writer has reported.
    std::setvbuf(full, nullptr, _IONBF, 0);
    {
        PngWriter writer(full, layout, 3);
        bool ok = writer.Start();
        for (int32_t y = 0; ok && y < layout.height; ++y)
            ok = writer.PutRow(rows.data() + size_t(y) * layout.RowBytes());
        // The failure may show in Start, in some PutRow or only here, as the test does not fix
        // where; Finish is called only if nothing has failed before.
        ok = ok && writer.Finish();
        EXPECT_FALSE(ok);
        EXPECT_NE(writer.error().find("writing failed"), std::string::npos) << writer.error();
    }
    std::fclose(full);
}

}  // namespace
}  // namespace bmpx
