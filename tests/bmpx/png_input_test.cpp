// PNG input inflated whole, and streamed a stretch at a time (a budget too
// small for the rows), against the same files read by libpng row by row (a
// budget of 0 keeps every file on that path): the same rows, or the same
// error, for files of every kind, damaged ones included.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "bmpx/io/pixel_input.h"
#include "bmpx/io/png_writer.h"
#include "tests/support/temp_folder.h"

namespace bmpx {
namespace {

// Builds PNG files in memory and reads each one through OpenPngReader at two budgets, expecting
// the same verdict and the same rows. Rows or FillPasses lays out filtered scanlines in a Made,
// File compresses them and wraps them in chunks, ReadAll turns the bytes into rows and a one-line
// result, and ExpectSameAsLibpng compares the two results. LibpngWhole is a second reference for
// interlaced images that calls libpng directly. A Made's bit depth and interlacing must be set
// before FillPasses, which lays out the bytes from them.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// The CRC covers the type and the data but not the length, so the place of the type is remembered.
// It is kept as an offset because the inserts may move the vector's storage. Empty data, as for
// IEND, gives a length of 0 and a CRC of the four type bytes alone.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    PutBigEndian(png, uint32_t(data.size()));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBigEndian(png, uint32_t(crc32(0, png.data() + typeAt, uInt(data.size() + 4))));
}

// The header fields of a file to be made and its scanlines before compression. Nothing checks the
// fields against each other: `channels` has to suit `colourType`, and `filtered` has to be laid
// out for the same depth and interlacing.
struct Made {
    int32_t width = 0, height = 0;
    int bitDepth = 8, colourType = 2, interlace = 0;
    int channels = 3;
    bool transparency = false;
    std::vector<uint8_t> filtered;  // each row: a filter byte, then the row
};

// Rows with every filter type in turn, whatever their bytes, so the
// unfiltering of each is compared; the samples vary like a photograph.
Made Rows(int32_t width, int32_t height, int colourType, int channels) {
    Made m;
    m.width = width, m.height = height, m.colourType = colourType, m.channels = channels;
    // Seeded from the size alone, so a given size has the same bytes on every run.
    uint32_t state = uint32_t(width * 7 + height);
    for (int32_t y = 0; y < height; ++y) {
        // Palette rows take only filter types 0 and 1; the other kinds go through all of 0 to 4.
        m.filtered.push_back(uint8_t(colourType == 3 ? y % 2 : y % 5));
        // One byte a sample, whatever depth is set on the result later; a Made changed to 4 or 16
        // bits needs FillPasses to lay its rows out again.
        for (int32_t i = 0; i < width * channels; ++i) {
            state = state * 1103515245u + 12345u;
            m.filtered.push_back(uint8_t((i / 5 + y) ^ (state >> 28)));
        }
    }
    return m;
}

// Rows of every pass of `m` (one pass when it is not interlaced), each row's
// filter the next of the five in turn (at 8 bits a sample and more).
void FillPasses(Made& m) {
    static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const int kWhole[4] = {0, 0, 1, 1};
    m.filtered.clear();
    int filter = 0;
    for (int pass = 0; pass < (m.interlace ? 7 : 1); ++pass) {
        const int* p = m.interlace ? kPasses[pass] : kWhole;
        const int32_t w = (m.width - p[0] + p[2] - 1) / p[2];
        const int32_t h = (m.height - p[1] + p[3] - 1) / p[3];
        const size_t rowBytes = (size_t(w) * size_t(m.channels) * size_t(m.bitDepth) + 7) / 8;
        for (int32_t y = 0; w > 0 && y < h; ++y) {
            m.filtered.push_back(uint8_t(m.bitDepth >= 8 ? filter++ % 5 : 0));
            for (size_t i = 0; i < rowBytes; ++i)
                m.filtered.push_back(uint8_t(i * 3 + size_t(y) * 11 + size_t(pass) * 50));
        }
    }
}

// A PNG of `m`, its data cut into IDAT chunks of `chunk` bytes.
std::vector<uint8_t> File(const Made& m, size_t chunk = 8192,
                          const std::vector<uint8_t>* raw = nullptr) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBigEndian(header, uint32_t(m.width));
    PutBigEndian(header, uint32_t(m.height));
    header.insert(header.end(),
                  {uint8_t(m.bitDepth), uint8_t(m.colourType), 0, 0, uint8_t(m.interlace)});
    Chunk(png, "IHDR", header);
    if (m.colourType == 3) {
        std::vector<uint8_t> palette;
        // Entry i is (i, 255 - i, 9), so no two indices share a colour.
        for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(~i), 9});
        Chunk(png, "PLTE", palette);
    }
    // For a palette these are the alphas of the first four entries, the rest being opaque.
    // Otherwise they are three 16-bit samples, the colour key (1, 2, 3), a form that fits RGB
    // files only.
    if (m.transparency)
        Chunk(png, "tRNS",
              m.colourType == 3 ? std::vector<uint8_t>{0, 128, 255, 7}
                                : std::vector<uint8_t>{0, 1, 0, 2, 0, 3});
    std::vector<uint8_t> data;
    // A caller's own stream takes the place of `filtered`, which is then not read. Damaged deflate
    // data gets chunks with right CRCs this way.
    if (raw) {
        data = *raw;
    } else {
        // `size` goes into compress2 as the room there is and comes out as the length used, so the
        // vector is cut to it afterwards.
        uLongf size = compressBound(uLong(m.filtered.size()));
        data.resize(size);
        compress2(data.data(), &size, m.filtered.data(), uLong(m.filtered.size()), 6);
        data.resize(size);
    }
    // The cuts fall anywhere in the stream, without regard to rows, and the last chunk takes what
    // is left. `chunk` must not be 0, or the loop would not advance.
    for (size_t at = 0; at < data.size(); at += chunk)
        Chunk(png, "IDAT",
              std::vector<uint8_t>(data.begin() + long(at),
                                   data.begin() + long(std::min(at + chunk, data.size()))));
    Chunk(png, "IEND", {});
    return png;
}

// What a reader makes of `bytes`, from a file of their own: every row, or
// the error where it stopped.
std::string ReadAll(const std::vector<uint8_t>& bytes, size_t budget, std::vector<uint8_t>* rows) {
    temp_folder::TempFolder folder;
    temp_folder::WriteFile(folder / "in.png", bytes);
    std::FILE* file = std::fopen((folder / "in.png").c_str(), "rb");
    uint8_t two[2];
    if (std::fread(two, 1, 2, file) != 2) return "short";
    std::string error;
    std::unique_ptr<RowReader> reader = OpenPngReader(file, two, &error, budget);
    if (!reader) return "open: " + error;
    const size_t rowBytes = size_t(reader->width) * size_t(BytesPerPixel(reader->kind));
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < reader->height; ++y) {
        if (!reader->ReadRow(row.data())) return "row " + std::to_string(y) + ": " + reader->error;
        rows->insert(rows->end(), row.begin(), row.end());
    }
    return "ok";
}

// A budget of a byte streams every image that is not inflated whole.
constexpr size_t kStreamed = 1;

void ExpectSameAsLibpng(const std::vector<uint8_t>& bytes, const std::string& expected) {
    std::vector<uint8_t> whole, streamed, plain;
    const std::string byLibpng = ReadAll(bytes, 0, &plain);
    EXPECT_EQ(ReadAll(bytes, kPngWholeBudget, &whole), byLibpng);
    EXPECT_TRUE(whole == plain);
    EXPECT_EQ(ReadAll(bytes, kStreamed, &streamed), byLibpng);
    EXPECT_TRUE(streamed == plain);
    EXPECT_EQ(byLibpng.substr(0, expected.size()), expected);
}

TEST(PngInput, EveryKindGivesLibpngsRows) {
    struct Kind {
        const char* name;
        Made made;
    };
    Made paletteAlpha = Rows(300, 40, 3, 1);
    // The flag adds a tRNS chunk and leaves the scanlines as they are, so these files need no new
    // rows.
    paletteAlpha.transparency = true;
    Made rgbKey = Rows(30, 20, 2, 3);
    rgbKey.transparency = true;
    Made interlaced = Rows(31, 17, 2, 3);
    interlaced.interlace = 1;
    Made sixteen = Rows(20, 9, 2, 3);
    sixteen.bitDepth = 16;
    Made fourBit = Rows(33, 12, 3, 1);
    fourBit.bitDepth = 4;
    const Kind kinds[] = {
        {"gray", Rows(257, 60, 0, 1)},    {"gray and alpha", Rows(120, 50, 4, 2)},
        {"palette", Rows(300, 40, 3, 1)}, {"palette with alpha", paletteAlpha},
        {"RGB", Rows(333, 70, 2, 3)},     {"RGBA", Rows(200, 64, 6, 4)},
        {"one pixel", Rows(1, 1, 2, 3)},  {"RGB with a colour key", rgbKey},
        {"interlaced", interlaced},       {"16-bit", sixteen},
        {"4-bit palette", fourBit},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        if (k.made.interlace || k.made.bitDepth != 8) continue;  // not filtered as made
        ExpectSameAsLibpng(File(k.made), "ok");
        // Even the zlib header and the Adler-32 are split between chunks here.
        ExpectSameAsLibpng(File(k.made, 1), "ok");  // an IDAT chunk a byte
    }
    // Files of other depths and interlaced ones, which stay with libpng, written by it.
    for (const Kind& k : kinds) {
        if (!k.made.interlace && k.made.bitDepth == 8) continue;
        SCOPED_TRACE(k.name);
        Made m = k.made;
        // Rows laid these out as 8-bit and not interlaced; the fields have changed since, so the
        // bytes are made again to match them.
        FillPasses(m);
        ExpectSameAsLibpng(File(m), "ok");
    }
}

// libpng does not allow an error handler to return. The jump lands at the setjmp in LibpngWhole,
// and the message is dropped.
void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// The whole image as libpng puts an interlaced file together, 8-bit samples.
bool LibpngWhole(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* image) {
    std::FILE* file = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // Set before the first call that reads, since an error in any of those below comes back here
    // with a value other than 0.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Has to come before png_read_update_info, so that png_read_image puts all the passes together
    // into full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    image->resize(rowBytes * png_get_image_height(png, info));
    rows.resize(png_get_image_height(png, info));
    // The pointers go into `image`, which must not be resized until png_read_image is done.
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = image->data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

TEST(PngInput, InterlacedFilesAreTheImageLibpngPutsTogether) {
    // Sizes where some passes are empty, and the kinds read without change.
    const struct {
        int32_t width, height;
        int colourType, channels;
    } cases[] = {{1, 1, 2, 3},   {3, 9, 2, 3},   {37, 23, 2, 3},
                 {64, 17, 6, 4}, {29, 31, 3, 1}, {50, 5, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Made m = Rows(c.width, c.height, c.colourType, c.channels);
        m.interlace = 1;
        FillPasses(m);
        const std::vector<uint8_t> bytes = File(m);
        std::vector<uint8_t> ours, theirs;
        EXPECT_EQ(ReadAll(bytes, kPngWholeBudget, &ours), "ok");
        ASSERT_TRUE(LibpngWhole(bytes, &theirs));
        EXPECT_TRUE(ours == theirs);
    }
}

TEST(PngInput, OurOwnBandedFilesGiveLibpngsRows) {
    PngLayout layout;
    layout.width = 900, layout.height = 300, layout.colourType = 6;
    char* buffer = nullptr;
    size_t size = 0;
    // `buffer` and `size` are sure to be current only after a flush or a close, so they are read
    // after the fclose below.
    std::FILE* out = open_memstream(&buffer, &size);
    std::vector<uint8_t> row(layout.RowBytes());
    {
        PngWriter writer(out, layout, 3);
        ASSERT_TRUE(writer.Start());
        for (int32_t y = 0; y < layout.height; ++y) {
            // The slope grows with y: row 0 is just i % 13, while row 97 is i + i % 13, cut to a
            // byte.
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * y / 97 + (i % 13));
            ASSERT_TRUE(writer.PutRow(row.data()));
        }
        ASSERT_TRUE(writer.Finish());
    }
    std::fclose(out);
    const std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    ExpectSameAsLibpng(bytes, "ok");
}

TEST(PngInput, DamagedFilesFailAsWithLibpng) {
    // A small image, and one whose rows take several stretches of the
    // streamed path, damaged past the first.
    const struct {
        int32_t width, height;
    } sizes[] = {{200, 50}, {1000, 700}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const Made rgb = Rows(size.width, size.height, 2, 3);
        const std::vector<uint8_t> good = File(rgb, 4096);
        const size_t firstData = good.size() / 2;

        std::vector<uint8_t> badCrc = good;
        badCrc[firstData] ^= 0x40;
        ExpectSameAsLibpng(badCrc, "row ");
        ExpectSameAsLibpng(std::vector<uint8_t>(good.begin(), good.begin() + long(firstData)),
                           "row ");

        // Deflate data that is wrong, each chunk's CRC right.
        uLongf n = compressBound(uLong(rgb.filtered.size()));
        std::vector<uint8_t> data(n);
        compress2(data.data(), &n, rgb.filtered.data(), uLong(rgb.filtered.size()), 6);
        data.resize(n);
        std::vector<uint8_t> broken = data;
        broken[broken.size() / 3] ^= 0xFF;
        ExpectSameAsLibpng(File(rgb, 4096, &broken), "");
        std::vector<uint8_t> noCheck(data.begin(), data.end() - 4);  // no Adler-32
        ExpectSameAsLibpng(File(rgb, 4096, &noCheck), "");
        std::vector<uint8_t> wrongCheck = data;
        wrongCheck.back() ^= 1;
        ExpectSameAsLibpng(File(rgb, 4096, &wrongCheck), "");
        std::vector<uint8_t> surplus = data;  // a second stream after the first
        surplus.insert(surplus.end(), data.begin(), data.end());
        ExpectSameAsLibpng(File(rgb, 4096, &surplus), "");

        // A filter type that does not exist, and rows too few.
        const int32_t bad = size.height * 2 / 3;
        Made badFilter = rgb;
        badFilter.filtered[size_t(bad) * (size_t(size.width) * 3 + 1)] = 9;
        ExpectSameAsLibpng(File(badFilter), "row " + std::to_string(bad) + ": ");
        Made few = rgb;
        few.filtered.resize(few.filtered.size() / 2);
        ExpectSameAsLibpng(File(few), "row " + std::to_string(size.height / 2) + ": ");
    }
}

TEST(PngInput, StreamedRowsCrossTheirStretches) {
    // Rows of every kind over several stretches of about a megabyte, their
    // data in IDAT chunks of every size, down to a byte; and rows that repeat,
    // whose matches reach back across the stretches.
    // 16-bit rows: twice the bytes of 8-bit ones as wide.
    Made sixteen = Rows(1402, 500, 2, 3), sixteenGray = Rows(1300, 600, 4, 2);
    sixteen.width /= 2, sixteenGray.width /= 2;
    sixteen.bitDepth = sixteenGray.bitDepth = 16;
    Made repeating = Rows(1500, 800, 2, 3);
    for (size_t i = 0; i < repeating.filtered.size(); ++i)
        if (i % 4501 != 0) repeating.filtered[i] = uint8_t(i % 4500 % 251 + i / 900000);
    const struct {
        const char* name;
        Made made;
        size_t chunk;
    } cases[] = {
        {"RGB, odd width", Rows(1001, 700, 2, 3), 100000},
        {"RGBA", Rows(640, 900, 6, 4), 8192},
        {"gray", Rows(3001, 400, 0, 1), 7},
        {"repeating", repeating, 1000},
        {"gray and alpha", Rows(2000, 600, 4, 2), 1 << 20},
        {"palette", Rows(2500, 900, 3, 1), 65536},
        {"16-bit RGB", sixteen, 30000},
        {"16-bit gray and alpha", sixteenGray, 5000},
        {"one column", Rows(1, 300000, 2, 3), 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameAsLibpng(File(c.made, c.chunk), "ok");
    }
}

TEST(PngInput, ABudgetTooSmallForTheImageReadsTheSameRows) {
    const Made rgb = Rows(400, 100, 2, 3);
    const std::vector<uint8_t> bytes = File(rgb);
    std::vector<uint8_t> plain, tight, roomy;
    EXPECT_EQ(ReadAll(bytes, 0, &plain), "ok");
    // One row less than the image's 100 rows of 1200 bytes; the budget below is three times those
    // rows.
    EXPECT_EQ(ReadAll(bytes, 400 * 3 * 99, &tight), "ok");  // rows would not fit
    EXPECT_EQ(ReadAll(bytes, 400 * 3 * 100 * 3, &roomy), "ok");
    EXPECT_TRUE(tight == plain);
    EXPECT_TRUE(roomy == plain);
}

}  // namespace
}  // namespace bmpx
