// The one door through its C API and C++ face, with the built module: the
// facts of every header kind from a file's first bytes, reads in every
// layout and from every input, the reasons of refusals, usage errors,
// writes that read back, and calls from many threads at once.
#include <bmptranslator/bmpt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bmptranslator/bmpt.hpp>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bmp_builder.h"
#include "tests/support/temp_folder.h"

namespace {

using bmp_test::BmpFile;
using bmp_test::Bytes;
using bmp_test::ColourTable;
using bmp_test::Info;
using bmp_test::InfoHeader;
using bmp_test::LaterHeader;

// 3 x 2 pixels at 24 bits, bottom-up: top row red green blue, bottom row
// white black grey.
Bytes Rgb24(uint32_t headerSize = 40, int32_t height = 2) {
    Info info;
    info.width = 3;
    info.height = height;
    const Bytes rows = {
        0xFF, 0xFF, 0xFF, 0, 0,    0, 0x80, 0x80, 0x80, 0, 0, 0,  // bottom, padded
        0,    0,    0xFF, 0, 0xFF, 0, 0xFF, 0,    0,    0, 0, 0,  // top
    };
    const Bytes header = headerSize == 40 ? InfoHeader(info) : LaterHeader(info, headerSize);
    return BmpFile(header, {},
                   Bytes(rows.begin(), rows.begin() + 12 * (height < 0 ? -height : height)));
}
const Bytes kTopRgb = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};

// 4 x 1 at 4 bits with 16 colours: indices 0 5 10 15.
Bytes Indexed4() {
    Info info;
    info.width = 4;
    info.bits = 4;
    return BmpFile(InfoHeader(info), ColourTable(16), {0x05, 0xAF, 0, 0});
}

// 2 x 1 at 32 bits with alpha `a` in each pixel.
Bytes Rgba32(uint8_t a) {
    Info info;
    info.width = 2;
    info.bits = 32;
    return BmpFile(InfoHeader(info), {}, {1, 2, 3, a, 4, 5, 6, a});
}

// An image of the caller's pixels, every other field zero.
bmpt_image Pixels(int32_t width, int32_t height, int32_t layout, uint64_t stride,
                  const uint8_t* pixels) {
    bmpt_image image{};
    image.width = width;
    image.height = height;
    image.layout = layout;
    image.stride = stride;
    image.pixels = const_cast<uint8_t*>(pixels);
    return image;
}

bmpt_error Error() {
    bmpt_error e;
    std::memset(&e, 0x5A, sizeof e);
    return e;
}

TEST(DoorTest, ProbeGivesTheFactsOfEveryHeaderKind) {
    struct Case {
        uint32_t headerSize;
        bmpt_header_kind kind;
        int adapted;
    } cases[] = {{40, BMPT_HEADER_INFO, 0},       {52, BMPT_HEADER_INFO_MASKS, 1},
                 {56, BMPT_HEADER_INFO_ALPHA, 1}, {108, BMPT_HEADER_V4, 1},
                 {124, BMPT_HEADER_V5, 1},        {64, BMPT_HEADER_OS2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerSize);
        const Bytes file = Rgb24(c.headerSize);
        bmpt_info info;
        bmpt_error e = Error();
        ASSERT_EQ(bmpt_probe(file.data(), file.size(), nullptr, &info, &e), BMPT_OK) << e.reason;
        EXPECT_EQ(e.kind, BMPT_ERROR_NONE);
        EXPECT_EQ(info.width, 3);
        EXPECT_EQ(info.height, 2);
        EXPECT_EQ(info.bits, 24u);
        EXPECT_EQ(info.header_kind, c.kind);
        EXPECT_EQ(info.header_size, c.headerSize);
        EXPECT_EQ(info.adapted, c.adapted);
        EXPECT_EQ(info.top_down, 0);
        EXPECT_EQ(info.layout, BMPT_LAYOUT_RGB);
        EXPECT_EQ(info.x_dpi, 72);
        EXPECT_EQ(bmpt_image_bytes(&info, BMPT_LAYOUT_RGBA, 0), 24u);
        EXPECT_EQ(bmpt_image_bytes(&info, BMPT_LAYOUT_STORED, 16), 16u + 9u);
        EXPECT_EQ(bmpt_image_bytes(&info, BMPT_LAYOUT_RGB, 8), 0u);  // stride below a row
    }
    bmpt_options strict;
    bmpt_options_init(&strict);
    strict.strict = 1;
    const Bytes v5 = Rgb24(124);
    bmpt_info info;
    bmpt_error e;
    EXPECT_EQ(bmpt_probe(v5.data(), v5.size(), &strict, &info, &e), BMPT_FAILED);
    EXPECT_EQ(e.kind, BMPT_ERROR_REFUSED);
}

// The fields a tool lists: as stored, with the names the format room gives,
// and still those read so far when the headers are refused.
TEST(DoorTest, ReadFieldsGivesTheStoredFieldsOfEveryHeaderKind) {
    struct Case {
        uint32_t headerSize;
        const char* name;
        int adapted;
        int hasAlphaMask;
    } cases[] = {{40, "info header", 0, 0},
                 {56, "info header with alpha mask", 1, 1},
                 {124, "version-5 header", 1, 1},
                 {64, "OS/2 version-2 header", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerSize);
        const Bytes file = Rgb24(c.headerSize);
        bmpt_fields fields{};
        fields.size = sizeof fields;
        const bmpt_input input{nullptr, file.data(), file.size()};
        bmpt_error e = Error();
        ASSERT_EQ(bmpt_read_fields(&input, nullptr, &fields, &e), BMPT_OK) << e.reason;
        EXPECT_EQ(fields.signature, 1);
        EXPECT_EQ(fields.file_size, file.size());
        EXPECT_EQ(fields.header_size, c.headerSize);
        EXPECT_EQ(fields.data_offset, 14 + c.headerSize);
        EXPECT_STREQ(fields.header_name, c.name);
        EXPECT_STREQ(fields.compression_name, "none");
        EXPECT_EQ(fields.adapted, c.adapted);
        EXPECT_EQ(fields.has_alpha_mask, c.hasAlphaMask);
        EXPECT_EQ(fields.width, 3);
        EXPECT_EQ(fields.height, 2);
        EXPECT_EQ(fields.bits, 24u);
    }
    // Refused: the reason, and the fields up to it.
    Bytes cut = Rgb24(124);
    cut.resize(cut.size() - 1);
    bmpt_fields fields{};
    fields.size = sizeof fields;
    const bmpt_input input{nullptr, cut.data(), cut.size()};
    bmpt_error e = Error();
    EXPECT_EQ(bmpt_read_fields(&input, nullptr, &fields, &e), BMPT_FAILED);
    EXPECT_EQ(e.kind, BMPT_ERROR_CUT_SHORT);
    EXPECT_STREQ(e.reason, "the file ends inside the pixel data");
    EXPECT_EQ(fields.header_size, 124u);
    EXPECT_EQ(fields.width, 3);
    // A record smaller than this runtime fills is refused, not overrun.
    bmpt_fields small{};
    small.size = 8;
    EXPECT_EQ(bmpt_read_fields(&input, nullptr, &small, &e), BMPT_FAILED);
    EXPECT_EQ(e.kind, BMPT_ERROR_USAGE);
    const bmpt_input missing{"/nonexistent/file.bmp", nullptr, 0};
    EXPECT_EQ(bmpt_read_fields(&missing, nullptr, &fields, &e), BMPT_FAILED);
    EXPECT_EQ(e.kind, BMPT_ERROR_IO);
    EXPECT_EQ(fields.signature, 0);
}

// A loader fed in pieces learns the size as soon as the headers are in.
TEST(DoorTest, ProbeAsksForMoreUntilTheHeadersHaveCome) {
    for (uint32_t headerSize : {40u, 124u, 64u}) {
        SCOPED_TRACE(headerSize);
        const Bytes file = Rgb24(headerSize);
        for (size_t n = 0; n <= file.size(); ++n) {
            bmpt_info info;
            bmpt_error e;
            const int r = bmpt_probe(file.data(), n, nullptr, &info, &e);
            EXPECT_EQ(r, n < 14 + headerSize ? BMPT_NEED_MORE : BMPT_OK) << n;
        }
    }
    const Bytes gif = {'G', 'I', 'F', '8'};
    bmpt_info info;
    bmpt_error e;
    EXPECT_EQ(bmpt_probe(gif.data(), gif.size(), nullptr, &info, &e), BMPT_FAILED);
    EXPECT_STREQ(e.reason, "not a BMP file");
}

struct Read {
    int result;
    bmpt_image* image = nullptr;
    bmpt_error error{};
    ~Read() { bmpt_image_free(image); }
};

TEST(DoorTest, ReadsInEveryLayout) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t layout;
        int32_t resolved;
        Bytes firstRow;
        int paletteCount;
    };
    const Case cases[] = {
        {"24-bit stored", Rgb24(), BMPT_LAYOUT_STORED, BMPT_LAYOUT_RGB, kTopRgb, 0},
        {"24-bit as RGBA",
         Rgb24(),
         BMPT_LAYOUT_RGBA,
         BMPT_LAYOUT_RGBA,
         {0xFF, 0, 0, 255, 0, 0xFF, 0, 255, 0, 0, 0xFF, 255},
         0},
        {"version 5 as RGB", Rgb24(124), BMPT_LAYOUT_RGB, BMPT_LAYOUT_RGB, kTopRgb, 0},
        {"4-bit stored", Indexed4(), BMPT_LAYOUT_STORED, BMPT_LAYOUT_INDEXED, {0, 5, 10, 15}, 16},
        {"4-bit as RGB",
         Indexed4(),
         BMPT_LAYOUT_RGB,
         BMPT_LAYOUT_RGB,
         {0xFF, 0x80, 0, 0xFA, 0x85, 5, 0xF5, 0x8A, 10, 0xF0, 0x8F, 15},
         0},
        {"32-bit stored",
         Rgba32(9),
         BMPT_LAYOUT_STORED,
         BMPT_LAYOUT_RGBA,
         {3, 2, 1, 9, 6, 5, 4, 9},
         0},
        {"32-bit as RGB", Rgba32(9), BMPT_LAYOUT_RGB, BMPT_LAYOUT_RGB, {3, 2, 1, 6, 5, 4}, 0},
        // Alpha 0 throughout means no alpha.
        {"32-bit all alpha 0",
         Rgba32(0),
         BMPT_LAYOUT_RGBA,
         BMPT_LAYOUT_RGBA,
         {3, 2, 1, 255, 6, 5, 4, 255},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r;
        r.result =
            bmpt_read_memory(c.file.data(), c.file.size(), c.layout, nullptr, &r.image, &r.error);
        ASSERT_EQ(r.result, BMPT_OK) << r.error.reason;
        EXPECT_EQ(r.image->layout, c.resolved);
        EXPECT_EQ(r.image->stride, c.firstRow.size());
        EXPECT_EQ(Bytes(r.image->pixels, r.image->pixels + c.firstRow.size()), c.firstRow);
        if (c.paletteCount) {
            EXPECT_EQ(r.image->palette_count, c.paletteCount);
            EXPECT_EQ(r.image->palette[5].r, 0xFA);
            EXPECT_EQ(r.image->palette[5].a, 255);
        }
    }
}

// An image too large for the caches has its rows streamed into place: copied
// as they come, widened to RGBA or narrowed to RGB, every byte the same as
// the pixels that the file stores.
TEST(DoorTest, ReadsAnImageLargerThanTheCachesInEveryConversion) {
    constexpr int32_t kSide = 2400;  // 17 MB at three bytes a pixel
    struct Case {
        const char* name;
        uint16_t bits;
        int32_t layout;
        size_t channels;
    };
    const Case cases[] = {
        {"24-bit as RGB", 24, BMPT_LAYOUT_RGB, 3},
        {"24-bit as RGBA", 24, BMPT_LAYOUT_RGBA, 4},
        {"32-bit with alpha as RGB", 32, BMPT_LAYOUT_RGB, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Info info;
        info.width = kSide;
        info.height = -kSide;  // from the top, as the image is
        info.bits = c.bits;
        const size_t stored = c.bits / 8;
        Bytes pixels(size_t(kSide) * kSide * stored);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 4093);
        const Bytes file = BmpFile(InfoHeader(info), {}, pixels);
        Read r;
        r.result =
            bmpt_read_memory(file.data(), file.size(), c.layout, nullptr, &r.image, &r.error);
        ASSERT_EQ(r.result, BMPT_OK) << r.error.reason;
        ASSERT_EQ(r.image->stride, c.channels * kSide);
        size_t wrong = 0;
        for (size_t p = 0; p < size_t(kSide) * kSide; ++p) {
            const uint8_t* in = pixels.data() + stored * p;
            const uint8_t* out = r.image->pixels + c.channels * p;
            const bool same = out[0] == in[2] && out[1] == in[1] && out[2] == in[0] &&
                              (c.channels == 3 || out[3] == (stored == 4 ? in[3] : 255));
            wrong += !same;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(DoorTest, RefusalsGiveTheirReasonAndKind) {
    Bytes cut = Rgb24(124);
    cut.resize(cut.size() - 1);
    Info wide;
    wide.width = 16385;
    wide.height = 16384;
    const Bytes huge = BmpFile(InfoHeader(wide), {}, {});
    const Bytes indexedWanted = Rgb24();
    struct Case {
        const char* name;
        Bytes file;
        int32_t layout;
        bmpt_error_kind kind;
        std::string reason;
    } cases[] = {
        {"cut version 5", cut, BMPT_LAYOUT_RGB, BMPT_ERROR_CUT_SHORT,
         "the file ends inside the pixel data"},
        {"empty", {}, BMPT_LAYOUT_RGB, BMPT_ERROR_CUT_SHORT, ""},
        {"too many pixels", huge, BMPT_LAYOUT_RGB, BMPT_ERROR_REFUSED,
         "the image is 16,385 x 16,384 pixels, more than the limit of 268,435,456"},
        {"indices of 24 bits", indexedWanted, BMPT_LAYOUT_INDEXED, BMPT_ERROR_USAGE,
         "a 24-bit file has no colour table, so it cannot be read as indices"},
        {"unknown layout", indexedWanted, 7, BMPT_ERROR_USAGE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r;
        r.result =
            bmpt_read_memory(c.file.data(), c.file.size(), c.layout, nullptr, &r.image, &r.error);
        EXPECT_EQ(r.result, BMPT_FAILED);
        EXPECT_EQ(r.image, nullptr);
        EXPECT_EQ(r.error.kind, c.kind);
        EXPECT_NE(r.error.reason[0], '\0');
        if (!c.reason.empty()) {
            EXPECT_EQ(std::string(r.error.reason), c.reason);
        }
    }
    // No limit: the huge file is then refused for its missing pixels, still
    // before any image memory.
    bmpt_options none;
    bmpt_options_init(&none);
    none.max_pixels = 0;
    Read r;
    EXPECT_EQ(bmpt_read_memory(huge.data(), huge.size(), 0, &none, &r.image, &r.error),
              BMPT_FAILED);
    EXPECT_STREQ(r.error.reason, "the file ends inside the pixel data");
}

TEST(DoorTest, ZeroRowsAreAnImageOfNoRows) {
    const Bytes file = Rgb24(40, 0);
    Read r;
    ASSERT_EQ(bmpt_read_memory(file.data(), file.size(), 0, nullptr, &r.image, &r.error), BMPT_OK)
        << r.error.reason;
    EXPECT_EQ(r.image->width, 3);
    EXPECT_EQ(r.image->height, 0);
    EXPECT_EQ(r.image->pixels, nullptr);
    EXPECT_EQ(r.image->stride, 9u);
    zefrt::Image image;
    EXPECT_FALSE(zefrt::ReadBmp(std::span<const uint8_t>(file), &image));
    EXPECT_EQ(image.height(), 0);
}

// *image is null after every failed read, a usage failure included, so that
// a caller may free it whatever the result.
TEST(DoorTest, AFailedReadLeavesNoImage) {
    const Bytes file = Rgb24();
    bmpt_options tooSmall;
    bmpt_options_init(&tooSmall);
    tooSmall.size = 2;
    auto* stale = reinterpret_cast<bmpt_image*>(&tooSmall);
    struct Case {
        const char* name;
        std::function<int(bmpt_image**, bmpt_error*)> read;
    } cases[] = {
        {"null bytes",
         [](bmpt_image** image, bmpt_error* e) {
             return bmpt_read_memory(nullptr, 4, 0, nullptr, image, e);
         }},
        {"unknown layout",
         [&](bmpt_image** image, bmpt_error* e) {
             return bmpt_read_memory(file.data(), file.size(), 7, nullptr, image, e);
         }},
        {"options too small",
         [&](bmpt_image** image, bmpt_error* e) {
             return bmpt_read_memory(file.data(), file.size(), 0, &tooSmall, image, e);
         }},
        {"no path", [](bmpt_image** image,
                       bmpt_error* e) { return bmpt_read_file(nullptr, 0, nullptr, image, e); }},
        {"no such file",
         [](bmpt_image** image, bmpt_error* e) {
             return bmpt_read_file("/nonexistent/in.bmp", 0, nullptr, image, e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bmpt_image* image = stale;
        bmpt_error e = Error();
        EXPECT_EQ(c.read(&image, &e), BMPT_FAILED);
        EXPECT_EQ(image, nullptr);
        EXPECT_NE(e.kind, BMPT_ERROR_NONE);
    }
}

TEST(DoorTest, ReadsIntoTheCallersMemoryAndChecksIt) {
    const Bytes file = Rgb24();
    const bmpt_input input{nullptr, file.data(), file.size()};
    std::vector<uint8_t> memory(2 * 16, 0xEE);
    bmpt_image image{};
    image.layout = BMPT_LAYOUT_RGB;
    image.stride = 16;
    image.pixels = memory.data();
    bmpt_error e;
    ASSERT_EQ(bmpt_read_into(&input, &image, memory.size(), nullptr, &e), BMPT_OK) << e.reason;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.stride, 16u);
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 9), kTopRgb);
    EXPECT_EQ(memory[9], 0xEE);  // the stride's slack is left alone

    struct Case {
        const char* name;
        uint64_t stride, capacity;
        const bmpt_input* input;
        std::string reason;
    } cases[] = {
        {"short stride", 8, 32, &input,
         "the stride of 8 bytes is shorter than the image's rows of 9"},
        {"small buffer", 16, 24, &input,
         "the buffer of 24 bytes is smaller than the 25 the image needs"},
        {"no input", 16, 32, nullptr, "no input was given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bmpt_image into{};
        into.layout = BMPT_LAYOUT_RGB;
        into.stride = c.stride;
        into.pixels = memory.data();
        EXPECT_EQ(bmpt_read_into(c.input, &into, c.capacity, nullptr, &e), BMPT_FAILED);
        EXPECT_EQ(e.kind, BMPT_ERROR_USAGE);
        EXPECT_EQ(std::string(e.reason), c.reason);
    }
    EXPECT_EQ(bmpt_read_into(&input, nullptr, 0, nullptr, &e), BMPT_FAILED);
    EXPECT_EQ(bmpt_read_memory(nullptr, 4, 0, nullptr, nullptr, &e), BMPT_FAILED);
    EXPECT_EQ(e.kind, BMPT_ERROR_USAGE);
}

struct Rows {
    bmpt_image seen{};
    std::vector<int32_t> order;
    std::vector<Bytes> rows;
    int stopAt = -1;

    static int Begin(void* self, const bmpt_image* image) {
        static_cast<Rows*>(self)->seen = *image;
        return 0;
    }
    static int Row(void* self, int32_t y, const uint8_t* pixels) {
        auto* rows = static_cast<Rows*>(self);
        if (int(rows->order.size()) == rows->stopAt) return 1;
        rows->order.push_back(y);
        rows->rows.emplace_back(pixels, pixels + rows->seen.stride);
        return 0;
    }
    bmpt_row_sink Sink() { return {this, &Begin, &Row}; }
};

TEST(DoorTest, StreamsRowsAsStoredOrFromTheTop) {
    const Bytes file = Rgb24();
    const bmpt_input input{nullptr, file.data(), file.size()};
    for (int32_t order : {BMPT_ORDER_STORED, BMPT_ORDER_TOP_FIRST}) {
        Rows rows;
        const bmpt_row_sink sink = rows.Sink();
        bmpt_error e;
        ASSERT_EQ(bmpt_read_rows(&input, BMPT_LAYOUT_RGB, order, &sink, nullptr, &e), BMPT_OK);
        EXPECT_EQ(rows.seen.height, 2);
        EXPECT_EQ(rows.seen.pixels, nullptr);
        const std::vector<int32_t> want =
            order == BMPT_ORDER_STORED ? std::vector<int32_t>{1, 0} : std::vector<int32_t>{0, 1};
        EXPECT_EQ(rows.order, want);
        EXPECT_EQ(rows.rows[order == BMPT_ORDER_STORED ? 1 : 0], kTopRgb);
    }
    // An all-zero alpha streamed is opaque too.
    const Bytes zero = Rgba32(0);
    const bmpt_input zeroInput{nullptr, zero.data(), zero.size()};
    Rows rows;
    bmpt_row_sink sink = rows.Sink();
    bmpt_error e;
    ASSERT_EQ(bmpt_read_rows(&zeroInput, BMPT_LAYOUT_STORED, BMPT_ORDER_STORED, &sink, nullptr, &e),
              BMPT_OK);
    EXPECT_EQ(rows.rows[0], (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
    // The callback's stop is the read's failure.
    Rows stopping;
    stopping.stopAt = 1;
    sink = stopping.Sink();
    EXPECT_EQ(bmpt_read_rows(&input, BMPT_LAYOUT_RGB, BMPT_ORDER_STORED, &sink, nullptr, &e),
              BMPT_FAILED);
    EXPECT_EQ(e.kind, BMPT_ERROR_USAGE);
    EXPECT_STREQ(e.reason, "the row callback stopped the read");
}

TEST(DoorTest, WritesEveryDepthAndReadsItBack) {
    temp_folder::TempFolder folder;
    const uint8_t pixels[2][8] = {{10, 20, 30, 40, 50, 60, 0, 0},
                                  {70, 80, 90, 100, 110, 120, 0, 0}};
    bmpt_image image = Pixels(2, 2, BMPT_LAYOUT_RGB, 8, &pixels[0][0]);
    image.x_dpi = image.y_dpi = 300;
    for (int32_t depth = BMPT_DEPTH_8; depth <= BMPT_DEPTH_32; ++depth) {
        SCOPED_TRACE(bmpt_depth_name(depth));
        EXPECT_EQ(bmpt_depth_from_name(bmpt_depth_name(depth)), depth);
        const std::string path = folder / (std::string(bmpt_depth_name(depth)) + ".bmp");
        bmpt_error e;
        ASSERT_EQ(bmpt_write_file(path.c_str(), &image, depth, nullptr, &e), BMPT_OK) << e.reason;
        uint8_t* bytes = nullptr;
        size_t count = 0;
        ASSERT_EQ(bmpt_write_memory(&image, depth, nullptr, &bytes, &count, &e), BMPT_OK);
        Read back;
        ASSERT_EQ(bmpt_read_file(path.c_str(), BMPT_LAYOUT_RGB, nullptr, &back.image, &back.error),
                  BMPT_OK)
            << back.error.reason;
        EXPECT_EQ(back.image->width, 2);
        EXPECT_EQ(back.image->x_dpi, 300);
        // The two ways write the same file but for the dither's noise at 8 bits.
        EXPECT_EQ(count, temp_folder::ReadFile(path).size());
        if (depth == BMPT_DEPTH_24 || depth == BMPT_DEPTH_32) {
            EXPECT_EQ(Bytes(back.image->pixels, back.image->pixels + 6),
                      Bytes(pixels[0], pixels[0] + 6));
            EXPECT_EQ(Bytes(bytes, bytes + count), temp_folder::ReadFile(path));
        }
        bmpt_free(bytes);
    }
    // Indices go through as they are.
    const uint8_t indices[2] = {1, 0};
    bmpt_image indexed = Pixels(2, 1, BMPT_LAYOUT_INDEXED, 2, indices);
    indexed.palette_count = 2;
    indexed.palette[1] = {200, 100, 50, 255};
    std::vector<uint8_t> file;
    ASSERT_FALSE(zefrt::WriteBmp(&file, indexed, BMPT_DEPTH_8RLE));
    zefrt::Image back;
    ASSERT_FALSE(zefrt::ReadBmp(std::span<const uint8_t>(file), &back));
    ASSERT_EQ(back.layout(), BMPT_LAYOUT_INDEXED);
    EXPECT_EQ(back.row(0)[0], 1);
    EXPECT_EQ(back.palette()[1].r, 200);

    struct Case {
        const char* name;
        bmpt_image image;
        int32_t depth;
    } bad[] = {
        {"depth", image, 9},
        {"no colours",
         [&] {
             bmpt_image i = indexed;
             i.palette_count = 0;
             return i;
         }(),
         0},
        {"short stride",
         [&] {
             bmpt_image i = image;
             i.stride = 5;
             return i;
         }(),
         3},
        {"no pixels",
         [&] {
             bmpt_image i = image;
             i.pixels = nullptr;
             return i;
         }(),
         3},
        {"no columns",
         [&] {
             bmpt_image i = image;
             i.width = 0;
             return i;
         }(),
         3},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / "bad.bmp";
        bmpt_error e;
        EXPECT_EQ(bmpt_write_file(path.c_str(), &c.image, c.depth, nullptr, &e), BMPT_FAILED);
        EXPECT_EQ(e.kind, BMPT_ERROR_USAGE);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// A descriptor gets the bytes a write to memory gives, at its offset with the
// file around them kept when it is a regular file, in one go otherwise.
TEST(DoorTest, WritesToADescriptor) {
    temp_folder::TempFolder folder;
    const uint8_t pixels[2][8] = {{10, 20, 30, 40, 50, 60, 70, 80},
                                  {90, 100, 110, 120, 130, 140, 150, 160}};
    bmpt_image rgba = Pixels(2, 2, BMPT_LAYOUT_RGBA, 8, &pixels[0][0]);
    const uint8_t indices[2][2] = {{1, 1}, {1, 0}};  // runs, so that RLE8 seeks to end rows
    bmpt_image indexed = Pixels(2, 2, BMPT_LAYOUT_INDEXED, 2, &indices[0][0]);
    indexed.palette_count = 2;
    indexed.palette[1] = {200, 100, 50, 255};
    const struct {
        const bmpt_image* image;
        int32_t depth;
    } cases[] = {{&rgba, BMPT_DEPTH_16},
                 {&rgba, BMPT_DEPTH_24},
                 {&rgba, BMPT_DEPTH_32},
                 {&indexed, BMPT_DEPTH_8},
                 {&indexed, BMPT_DEPTH_8RLE}};
    const Bytes head = {'h', 'e', 'a', 'd'}, tail(4096, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(bmpt_depth_name(c.depth));
        bmpt_error e;
        uint8_t* bytes = nullptr;
        size_t count = 0;
        ASSERT_EQ(bmpt_write_memory(c.image, c.depth, nullptr, &bytes, &count, &e), BMPT_OK);
        const Bytes expected(bytes, bytes + count);
        bmpt_free(bytes);

        // In place in a file, between what was there before and after.
        const std::string path = folder / "in place.bmp";
        Bytes before = head;
        before.insert(before.end(), tail.begin(), tail.end());
        temp_folder::WriteFile(path, before);
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, off_t(head.size()), SEEK_SET), off_t(head.size()));
        size_t written = 0;
        ASSERT_EQ(bmpt_write_descriptor(fd, c.image, c.depth, nullptr, &written, &e), BMPT_OK)
            << e.reason;
        EXPECT_EQ(written, count);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), off_t(head.size() + count));
        ::close(fd);
        Bytes after = head;
        after.insert(after.end(), expected.begin(), expected.end());
        after.insert(after.end(), tail.begin() + long(count), tail.end());
        EXPECT_EQ(temp_folder::ReadFile(path), after);

        // Appending: after what the file holds, wherever the offset is.
        temp_folder::WriteFile(path, head);
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(bmpt_write_descriptor(fd, c.image, c.depth, nullptr, nullptr, &e), BMPT_OK);
        ::close(fd);
        after.resize(head.size() + count);
        EXPECT_EQ(temp_folder::ReadFile(path), after);

        // A pipe reads the file whole.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(bmpt_write_descriptor(ends[1], c.image, c.depth, nullptr, &written, &e), BMPT_OK);
        ::close(ends[1]);
        Bytes piped(count + 1);
        EXPECT_EQ(::read(ends[0], piped.data(), piped.size()), ssize_t(count));
        ::close(ends[0]);
        piped.resize(count);
        EXPECT_EQ(piped, expected);
    }

    bmpt_error e;
    EXPECT_EQ(bmpt_write_descriptor(-1, &rgba, BMPT_DEPTH_24, nullptr, nullptr, &e), BMPT_FAILED);
    EXPECT_EQ(e.kind, BMPT_ERROR_USAGE);
    EXPECT_STREQ(e.reason, "the descriptor -1 is not open");
    // Open only for reading: the sentence says why, and the file is as it was.
    const std::string path = folder / "read only.bmp";
    temp_folder::WriteFile(path, head);
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_EQ(bmpt_write_descriptor(fd, &rgba, BMPT_DEPTH_24, nullptr, nullptr, &e), BMPT_FAILED);
    ::close(fd);
    EXPECT_EQ(e.kind, BMPT_ERROR_IO);
    EXPECT_STREQ(e.reason, "cannot be written: Bad file descriptor");
    EXPECT_EQ(temp_folder::ReadFile(path), head);
    const int full = ::open("/dev/full", O_WRONLY);
    EXPECT_EQ(bmpt_write_descriptor(full, &rgba, BMPT_DEPTH_24, nullptr, nullptr, &e), BMPT_FAILED);
    ::close(full);
    EXPECT_STREQ(e.reason, "cannot be written: No space left on device");
}

// RGBA at 32 bits gets a version-5 header with an alpha mask unless the
// options ask for 40 bytes; the pixel bytes are the module's either way,
// and RGB, or another depth, keeps the 40-byte file.
TEST(DoorTest, AlphaAt32BitsGetsAVersion5HeaderUnlessAskedFor40) {
    temp_folder::TempFolder folder;
    const uint8_t pixels[8] = {10, 20, 30, 0, 50, 60, 70, 128};
    bmpt_image image = Pixels(2, 1, BMPT_LAYOUT_RGBA, 8, pixels);
    auto write = [&](const bmpt_image& i, int32_t depth, int32_t header) {
        bmpt_options options;
        bmpt_options_init(&options);
        options.header = header;
        uint8_t* bytes = nullptr;
        size_t count = 0;
        bmpt_error e;
        EXPECT_EQ(bmpt_write_memory(&i, depth, &options, &bytes, &count, &e), BMPT_OK) << e.reason;
        Bytes file(bytes, bytes + count);
        bmpt_free(bytes);
        // The file way gives the same bytes.
        const std::string path = folder / "out.bmp";
        EXPECT_EQ(bmpt_write_file(path.c_str(), &i, depth, &options, &e), BMPT_OK) << e.reason;
        EXPECT_EQ(temp_folder::ReadFile(path), file);
        return file;
    };
    const Bytes v5 = write(image, BMPT_DEPTH_32, 0);
    const Bytes info40 = write(image, BMPT_DEPTH_32, 40);
    ASSERT_EQ(v5.size(), info40.size() + 84);
    EXPECT_EQ(bmp_test::Le32(v5, 2), v5.size());
    EXPECT_EQ(bmp_test::Le32(v5, 10), 138u);
    EXPECT_EQ(bmp_test::Le32(v5, 14), 124u);
    EXPECT_EQ(bmp_test::Le32(v5, 30), 3u);  // bit fields
    EXPECT_EQ(bmp_test::Le32(v5, 54 + 12), 0xFF000000u);
    EXPECT_EQ(bmp_test::Le32(info40, 14), 40u);
    EXPECT_EQ(Bytes(v5.begin() + 138, v5.end()), Bytes(info40.begin() + 54, info40.end()));
    // Read back with the alpha.
    Read back;
    ASSERT_EQ(bmpt_read_memory(v5.data(), v5.size(), BMPT_LAYOUT_STORED, nullptr, &back.image,
                               &back.error),
              BMPT_OK)
        << back.error.reason;
    EXPECT_EQ(back.image->layout, BMPT_LAYOUT_RGBA);
    EXPECT_EQ(Bytes(back.image->pixels, back.image->pixels + 8), Bytes(pixels, pixels + 8));

    bmpt_image rgb = image;
    rgb.layout = BMPT_LAYOUT_RGB;
    rgb.stride = 6;
    const uint8_t rgbPixels[6] = {10, 20, 30, 50, 60, 70};
    rgb.pixels = const_cast<uint8_t*>(rgbPixels);
    EXPECT_EQ(write(rgb, BMPT_DEPTH_32, 0), write(rgb, BMPT_DEPTH_32, 40));
    EXPECT_EQ(bmp_test::Le32(write(rgb, BMPT_DEPTH_32, 0), 14), 40u);
    EXPECT_EQ(write(image, BMPT_DEPTH_24, 0), write(image, BMPT_DEPTH_24, 40));
    // The C++ face makes the same choice.
    for (bool header40 : {false, true}) {
        std::vector<uint8_t> file;
        ASSERT_FALSE(zefrt::WriteBmp(&file, image, BMPT_DEPTH_32, zefrt::WriteOptions{header40}));
        EXPECT_EQ(file, header40 ? info40 : v5);
    }

    bmpt_options options;
    bmpt_options_init(&options);
    options.header = 108;
    uint8_t* bytes = nullptr;
    size_t count = 0;
    bmpt_error e;
    EXPECT_EQ(bmpt_write_memory(&image, BMPT_DEPTH_32, &options, &bytes, &count, &e), BMPT_FAILED);
    EXPECT_EQ(e.kind, BMPT_ERROR_USAGE);
}

// Files written to memory stay as written while others are written and
// freed, whatever the order they are freed in; a null pointer frees nothing.
TEST(DoorTest, FilesInMemoryStayUntilFreedInAnyOrder) {
    temp_folder::TempFolder folder;
    std::vector<uint8_t> pixels(7 * 5 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
    bmpt_image image = Pixels(7, 5, BMPT_LAYOUT_RGB, 7 * 3, pixels.data());
    const int32_t depths[] = {BMPT_DEPTH_16, BMPT_DEPTH_24, BMPT_DEPTH_32};
    uint8_t* bytes[3] = {};
    size_t counts[3] = {};
    bmpt_error e;
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(bmpt_write_memory(&image, depths[n], nullptr, &bytes[n], &counts[n], &e), BMPT_OK)
            << e.reason;
    bmpt_free(bytes[1]);
    for (int n : {2, 0}) {
        const std::string path = folder / "out.bmp";
        ASSERT_EQ(bmpt_write_file(path.c_str(), &image, depths[n], nullptr, &e), BMPT_OK)
            << e.reason;
        EXPECT_EQ(Bytes(bytes[n], bytes[n] + counts[n]), temp_folder::ReadFile(path));
        bmpt_free(bytes[n]);
    }
    bmpt_free(nullptr);
}

// A failed write leaves the old file as it was.
TEST(DoorTest, AFailedWriteKeepsTheTarget) {
    temp_folder::TempFolder folder;
    const std::string path = folder / "kept.bmp";
    temp_folder::WriteFile(path, {'o', 'l', 'd'});
    bmpt_image image{};
    image.width = 1;
    image.layout = BMPT_LAYOUT_INDEXED;
    bmpt_error e;
    EXPECT_EQ(bmpt_write_file(path.c_str(), &image, BMPT_DEPTH_8, nullptr, &e), BMPT_FAILED);
    EXPECT_EQ(temp_folder::ReadFile(path), (Bytes{'o', 'l', 'd'}));
    const std::string missing = folder / "no/such/folder.bmp";
    image.palette_count = 1;
    EXPECT_EQ(bmpt_write_file(missing.c_str(), &image, BMPT_DEPTH_8, nullptr, &e), BMPT_FAILED);
    EXPECT_EQ(e.kind, BMPT_ERROR_IO);
    Read r;
    EXPECT_EQ(bmpt_read_file(missing.c_str(), 0, nullptr, &r.image, &r.error), BMPT_FAILED);
    EXPECT_EQ(r.error.kind, BMPT_ERROR_IO);
    EXPECT_STREQ(r.error.reason, "cannot be read: No such file or directory");
}

// A path that is no regular file is refused at once: a FIFO without a
// writer would otherwise hold the call for good.
TEST(DoorTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    temp_folder::TempFolder folder;
    const std::string fifo = folder / "pipe.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Read r;
    EXPECT_EQ(bmpt_read_file(fifo.c_str(), 0, nullptr, &r.image, &r.error), BMPT_FAILED);
    EXPECT_EQ(r.error.kind, BMPT_ERROR_IO);
    EXPECT_STREQ(r.error.reason, "is not a regular file");
}

// The module takes one call at a time; the door's lock makes many threads safe.
TEST(DoorTest, ManyThreadsReadAndWriteAtOnce) {
    const Bytes file = Rgb24(124);
    std::vector<std::thread> threads;
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                zefrt::Image image;
                if (zefrt::ReadBmp(std::span<const uint8_t>(file), &image)) return;
                if (Bytes(image.row(0), image.row(0) + 9) != kTopRgb) return;
                std::vector<uint8_t> out;
                if (zefrt::WriteBmp(&out, *image.view(), BMPT_DEPTH_24)) return;
            }
            good[t] = 1;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(good, std::vector<int>(8, 1));
}

}  // namespace
