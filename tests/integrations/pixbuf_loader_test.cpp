// The gdk-pixbuf loader through gdk-pixbuf itself, with a private loader
// cache: which loader is picked, the pixels against the module's own import
// for every kind of file, loading in pieces, files cut short and malformed,
// saving at every depth and resolution, many threads at once, the
// thumbnailer, and what the loader exports.
#include <gmock/gmock.h>

#include <set>
#include <sstream>
#include <thread>

#include "tests/integrations/pixbuf_test_support.h"
#include "tests/support/bit_field_cases.h"
#include "translator/format/little_endian.h"

namespace pixbuf_test {
namespace {

class PixbufLoaderTest : public testing::Test {
  protected:
    // gdk-pixbuf reads the cache once per process, at its first use.
    static void SetUpTestSuite() {
        folder_ = new Folder;
        cache_ = MakeCache(*folder_, "ours.cache", {kOurLoader});
        // The last argument replaces a value inherited from the caller's environment, which would
        // otherwise choose other loaders.
        setenv("GDK_PIXBUF_MODULE_FILE", cache_.c_str(), 1);
    }
    static void TearDownTestSuite() { delete folder_; }

    // Loads `file` through a GdkPixbufLoader fed `piece` bytes at a time;
    // the rows announced by area-updated, the size announced and how many
    // bytes had been written then; the error of a write or of close, if any.
    struct Fed {
        Pixels pixels;
        std::vector<int> updatedRows;
        size_t written = 0;
        size_t sizedAt = 0;  // 0 when no size was announced
        int sizedWidth = 0, sizedHeight = 0;
        std::string error;
        int code = -1;  // the GdkPixbufError of `error`
    };
    static void SizePrepared(GdkPixbufLoader*, int width, int height, gpointer data) {
        Fed& fed = *static_cast<Fed*>(data);
        if (fed.sizedAt != 0) return;
        fed.sizedAt = fed.written;
        fed.sizedWidth = width;
        fed.sizedHeight = height;
    }
    static Fed Feed(const Bytes& file, size_t piece) {
        Fed fed;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
        g_signal_connect(
            loader, "area-updated",
            G_CALLBACK(+[](GdkPixbufLoader*, int, int y, int, int height, gpointer rows) {
                for (int k = 0; k < height; ++k)
                    static_cast<std::vector<int>*>(rows)->push_back(y + k);
            }),
            &fed.updatedRows);
        g_signal_connect(loader, "size-prepared", G_CALLBACK(SizePrepared), &fed);
        GError* error = nullptr;
        for (size_t at = 0; at < file.size() && !error; at += piece) {
            const size_t n = std::min(piece, file.size() - at);
            fed.written = at + n;
            gdk_pixbuf_loader_write(loader, file.data() + at, n, &error);
        }
        if (!error) gdk_pixbuf_loader_close(loader, &error);
        if (error) {
            fed.error = error->message;
            fed.code = error->domain == GDK_PIXBUF_ERROR ? error->code : -1;
        }
        g_clear_error(&error);
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) fed.pixels = PixelsOf(pixbuf);
        g_object_unref(loader);
        return fed;
    }

    static Folder* folder_;
    static std::string cache_;
};
Folder* PixbufLoaderTest::folder_ = nullptr;
std::string PixbufLoaderTest::cache_;

TEST_F(PixbufLoaderTest, EveryKindIsReadByOurLoaderAsOurImportReadsIt) {
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string path = folder_->Write("kind.bmp", kind.file);
        int width = 0, height = 0;
        GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
        ASSERT_NE(format, nullptr);
        // The description tells which loader was picked. The string is the caller's to free, while
        // the format belongs to gdk-pixbuf.
        gchar* description = gdk_pixbuf_format_get_description(format);
        EXPECT_STREQ(description, kOurDescription);
        g_free(description);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
        ASSERT_NE(pixbuf, nullptr) << error->message;
        EXPECT_EQ(PixelsOf(pixbuf), OurImport(kind.file));
        // The size reported by the file query must agree with the size of the decoded image.
        EXPECT_EQ(width, gdk_pixbuf_get_width(pixbuf));
        EXPECT_EQ(height, gdk_pixbuf_get_height(pixbuf));
        g_object_unref(pixbuf);
    }
}

TEST_F(PixbufLoaderTest, PiecesOfAnySizeGiveTheWholeImageAndEveryRowUpdated) {
    for (const Kind& kind : Kinds()) {
        const Pixels whole = OurImport(kind.file);
        // Pieces of 1 byte split every header field and pixel, 7 fall out of step with the 4-byte
        // row padding, and 4096 hold any of these files in a single write.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(kind.name + " in pieces of " + std::to_string(piece));
            Fed fed = Feed(kind.file, piece);
            EXPECT_EQ(fed.error, "");
            EXPECT_EQ(fed.pixels, whole);
            std::vector<int> rows(size_t(whole.height));
            for (int y = 0; y < whole.height; ++y) rows[size_t(y)] = y;
            // Equality asks for each row exactly once and from the top down, also for files stored
            // bottom row first.
            EXPECT_EQ(fed.updatedRows, rows);
        }
    }
}

Kind Named(const std::string& name) {
    for (const Kind& kind : Kinds())
        if (kind.name == name) return kind;
    ADD_FAILURE() << "no kind " << name;
    return {};
}

// The same file with a header of `size` bytes in place of its 40-byte one:
// the 40 bytes' fields as far as it reaches, zeros beyond them, no masks
// stated, the offsets moved. 124 makes a version-5 header, 16 to 64 an OS/2
// 2.x one.
Bytes WithHeaderSize(const Bytes& file, uint32_t size) {
    Bytes out(file.begin(), file.begin() + 54);
    Store32(out.data() + 14, size);
    out.resize(14 + size, 0);
    out.insert(out.end(), file.begin() + 54, file.end());
    Store32(out.data() + 2, Load32(out.data() + 2) + size - 40);
    Store32(out.data() + 10, Load32(out.data() + 10) + size - 40);
    return out;
}

// `kind`'s pixels after a later header built from `info` with masks inside.
Bytes InLaterHeader(const Kind& kind, bmp_test::Info info, uint32_t headerSize,
                    const uint32_t (&masks)[3], uint32_t alphaMask) {
    const Bytes pixels(kind.file.begin() + Load32(kind.file.data() + 10), kind.file.end());
    return bmp_test::BmpFile(bmp_test::LaterHeader(info, headerSize, masks, alphaMask), {}, pixels);
}

TEST_F(PixbufLoaderTest, TheSizeIsAnnouncedOnceTheHeadersAreInWhateverTheirKind) {
    const Kind bits16 = Named("16-bit fields"), alpha = Named("32-bit alpha");
    struct Case {
        std::string what;
        Bytes file;
        Kind same;  // the same image in a 40-byte or core header
    };
    std::vector<Case> cases;
    for (const char* name : {"24-bit", "core 8-bit"})
        cases.push_back({name, Named(name).file, Named(name)});
    for (uint32_t size : {108u, 124u, 64u, 16u}) {
        for (const char* name : {"24-bit", "8-bit", "RLE8"}) {
            // An OS/2 header of 16 bytes ends before the compression field.
            if (size == 16 && std::string(name) == "RLE8") continue;
            cases.push_back({std::string(name) + " in " + std::to_string(size) + " bytes",
                             WithHeaderSize(Named(name).file, size), Named(name)});
        }
    }
    cases.push_back({"16-bit fields in 52 bytes",
                     InLaterHeader(bits16, {13, 7, 16, 3}, 52, {0xF800, 0x07E0, 0x001F}, 0),
                     bits16});
    cases.push_back(
        {"32-bit fields and alpha in 124 bytes",
         InLaterHeader(alpha, {13, 7, 32, 3}, 124, {0xFF0000, 0xFF00, 0xFF}, 0xFF000000), alpha});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fed fed = Feed(c.file, 1);
        // The headers and any colour table are in; no pixel is.
        EXPECT_EQ(fed.sizedAt, Load32(c.file.data() + 10));
        EXPECT_LT(fed.sizedAt, c.file.size());
        EXPECT_EQ(fed.sizedWidth, 13);
        EXPECT_EQ(fed.sizedHeight, 7);
        EXPECT_EQ(fed.error, "");
        EXPECT_EQ(fed.pixels, OurImport(c.same.file));
    }
}

TEST_F(PixbufLoaderTest, VersionFiveFilesAreReadThroughTheAdapterWholeAndInPieces) {
    for (const Kind& kind : Kinds()) {
        // Bit fields sit inside a version-5 header, and a core header has none to widen.
        if (Load32(kind.file.data() + 14) != 40 || Load32(kind.file.data() + 30) == 3) continue;
        SCOPED_TRACE(kind.name + " as version 5");
        const Bytes file = WithHeaderSize(kind.file, 124);
        const std::string path = folder_->Write("v5.bmp", file);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
        ASSERT_NE(pixbuf, nullptr) << error->message;
        const Pixels expected = OurImport(kind.file);
        EXPECT_EQ(PixelsOf(pixbuf), expected);
        g_object_unref(pixbuf);
        const Fed fed = Feed(file, 7);
        EXPECT_EQ(fed.error, "");
        EXPECT_EQ(fed.pixels, expected);
    }
}

TEST_F(PixbufLoaderTest, AFileCutShortGivesTheRowsItHasAndTheReason) {
    // 13 x 7; each cut keeps three whole stored rows and part of a fourth.
    struct Case {
        std::string what;
        Bytes file;
        size_t storedRow;            // bytes of a stored row; 12 for the RLE8 kind's codes
        std::vector<int> delivered;  // rows from the top that hold the file's pixels
        std::vector<int> announced;  // by area-updated; empty: the delivered ones
        std::string error;
    };
    const std::string inPixels = "The file ends inside the pixel data.";
    const std::vector<int> bottom = {4, 5, 6}, top = {0, 1, 2};
    const Case cases[] = {
        {"24-bit", Named("24-bit").file, 40, bottom, {}, inPixels},
        {"24-bit as version 5",
         WithHeaderSize(Named("24-bit").file, 124),
         40,
         bottom,
         {},
         inPixels},
        {"24-bit top-down", Named("24-bit top-down").file, 40, top, {}, inPixels},
        {"core 24-bit", Named("core 24-bit").file, 40, bottom, {}, inPixels},
        {"8-bit as OS/2 2.x", WithHeaderSize(Named("8-bit").file, 64), 16, bottom, {}, inPixels},
        {"32-bit alpha 0", Named("32-bit alpha 0").file, 52, bottom, {}, inPixels},
        // Which rows a run-length stream reached is not known outside it.
        {"RLE8",
         Named("RLE8").file,
         12,
         bottom,
         {0, 1, 2, 3, 4, 5, 6},
         "The run-length data end inside a code."},
    };
    for (const Case& c : cases) {
        const Kind kind = Named(c.what.substr(0, c.what.find(" as ")));
        const Pixels whole = OurImport(kind.file);
        const Bytes cut(c.file.begin(),
                        c.file.begin() + Load32(c.file.data() + 10) + 3 * c.storedRow + 5);
        for (size_t piece : {size_t{1}, size_t{4096}}) {
            SCOPED_TRACE(c.what + " in pieces of " + std::to_string(piece));
            Fed fed = Feed(cut, piece);
            EXPECT_EQ(fed.error, c.error);
            EXPECT_EQ(fed.code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
            EXPECT_EQ(fed.updatedRows, c.announced.empty() ? c.delivered : c.announced);
            ASSERT_EQ(fed.pixels.height, 7);
            ASSERT_EQ(fed.pixels.channels, whole.channels);
            // The rows delivered as the whole file gives them; the others 0.
            const size_t rowBytes = 13 * size_t(whole.channels);
            for (int y = 0; y < 7; ++y) {
                const auto row = fed.pixels.bytes.begin() + ptrdiff_t(y * rowBytes);
                const bool delivered =
                    std::find(c.delivered.begin(), c.delivered.end(), y) != c.delivered.end();
                EXPECT_EQ(Bytes(row, row + ptrdiff_t(rowBytes)),
                          delivered ? Bytes(whole.bytes.begin() + ptrdiff_t(y * rowBytes),
                                            whole.bytes.begin() + ptrdiff_t((y + 1) * rowBytes))
                                    : Bytes(rowBytes, 0))
                    << "row " << y;
            }
        }
        // Through the file interface, the same reason and no image.
        GError* error = nullptr;
        EXPECT_EQ(gdk_pixbuf_new_from_file(folder_->Write("cut.bmp", cut).c_str(), &error),
                  nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_THAT(error->message, testing::EndsWith(": " + c.error));
        g_clear_error(&error);
    }
}

// Tiny files that claim huge images, each within the pixel limit but without
// a single row of its pixels.
std::vector<Kind> HugeClaims() {
    const Bytes pixels(64, 0x5A);
    return {
        {"16384 x 16384 at 24 bits",
         bmp_test::BmpFile(bmp_test::InfoHeader({16384, 16384, 24}), {}, pixels)},
        {"2^28 x 1 at 16 bits",
         bmp_test::BmpFile(bmp_test::InfoHeader({1 << 28, 1, 16}), {}, pixels)},
        {"2^28 x 1 at 24 bits in version 5",
         bmp_test::BmpFile(bmp_test::LaterHeader({1 << 28, 1, 24}, 124), {}, pixels)},
    };
}

TEST_F(PixbufLoaderTest, MalformedFilesGiveAnErrorWithTheReason) {
    const Bytes good = Kinds()[8].file, v5 = WithHeaderSize(good, 124);
    auto with = [&good](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes file = good;
        for (uint8_t b : bytes) file.at(at++) = b;
        return file;
    };
    struct Case {
        std::string what;
        Bytes file;
        std::string error;
        int code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    };
    std::vector<Case> cases = {
        {"no signature", with(0, {'X', 'Y'}), "Not a BMP file.", GDK_PIXBUF_ERROR_UNKNOWN_TYPE},
        {"nothing", {}, "The file ends inside the file header."},
        {"a file header alone", Bytes(good.begin(), good.begin() + 14),
         "The file ends inside the file header."},
        {"a header cut short", Bytes(good.begin(), good.begin() + 30),
         "The file ends inside the BMP header."},
        {"a version-5 header cut short", Bytes(v5.begin(), v5.begin() + 100),
         "The file ends inside the BMP header."},
        {"an unknown depth", with(28, {7}), "7 bits per pixel are not supported."},
        {"a width of 0", with(18, {0, 0, 0, 0}), "The width 0 is not a positive number."},
        {"a huge image claimed", with(18, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}),
         "The image is 65,535 x 65,535 pixels, more than the limit of 268,435,456."},
        {"RLE8 at 24 bits", with(30, {1}),
         "RLE8 compression with 24 bits per pixel is not supported."},
    };
    for (const Kind& huge : HugeClaims())
        cases.push_back({huge.name, huge.file, "The file ends inside the pixel data."});
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{4096}}) {
            SCOPED_TRACE(c.what + " in pieces of " + std::to_string(piece));
            Fed fed = Feed(c.file, piece);
            EXPECT_EQ(fed.error, c.error);
            EXPECT_EQ(fed.code, c.code);
            EXPECT_EQ(fed.pixels.height, 0) << "no image";
        }
    }
}

// Saved with no depth, an RGBA pixbuf keeps its alpha at 32 bits, in a
// version-5 header with an alpha mask; at 24 bits the colours stay.
TEST_F(PixbufLoaderTest, AnRgbaPixbufSavesWithNoDepthGivenAndAt24) {
    GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 5, 3);
    guchar* pixels = gdk_pixbuf_get_pixels(source);
    const int stride = gdk_pixbuf_get_rowstride(source);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 4; ++k)
                pixels[y * stride + x * 4 + k] = guchar(x * 50 + y * 7 + k * 60);
    const Pixels original = PixelsOf(source);
    for (const char* depth : {static_cast<const char*>(nullptr), "24"}) {
        SCOPED_TRACE(depth ? depth : "no depth");
        gchar* buffer = nullptr;
        gsize size = 0;
        GError* error = nullptr;
        const gboolean saved =
            depth ? gdk_pixbuf_save_to_buffer(source, &buffer, &size, "bmp", &error, "depth", depth,
                                              nullptr)
                  : gdk_pixbuf_save_to_buffer(source, &buffer, &size, "bmp", &error, nullptr);
        ASSERT_TRUE(saved) << error->message;
        const Bytes file(buffer, buffer + size);
        g_free(buffer);
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(bmp_test::Le32(file, 14), depth ? 40u : 124u);
        EXPECT_EQ(file[28], depth ? 24 : 32);
        if (!depth) {
            EXPECT_EQ(bmp_test::Le32(file, 14 + 52), 0xFF000000u);  // the alpha mask
        }
        const Pixels back = Feed(file, 4096).pixels;
        if (!depth) {
            EXPECT_EQ(back, original);
            continue;
        }
        ASSERT_EQ(back.channels, 3);
        for (size_t i = 0; i < 15; ++i)
            EXPECT_EQ(Bytes(back.bytes.begin() + 3 * i, back.bytes.begin() + 3 * i + 3),
                      Bytes(original.bytes.begin() + 4 * i, original.bytes.begin() + 4 * i + 3));
    }
    g_object_unref(source);
}

// Bit fields of any width, through the door's adapter, as the rule has them.
TEST_F(PixbufLoaderTest, BitFieldsOfAnyWidthReadAsTheirEightBitValues) {
    for (const bit_field_cases::MaskCase& c : bit_field_cases::kMaskCases) {
        const Pixels back = Feed(bit_field_cases::File(c), 7).pixels;
        const Bytes want = bit_field_cases::Expected(c);
        ASSERT_EQ(back.channels, c.masks[3] ? 4 : 3) << c.name;
        Bytes got;
        for (size_t i = 0; i < 6; ++i) {
            got.insert(got.end(), back.bytes.begin() + i * back.channels,
                       back.bytes.begin() + i * back.channels + 3);
            got.push_back(back.channels == 4 ? back.bytes[i * 4 + 3] : 0xFF);
        }
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST_F(PixbufLoaderTest, SavingAtEveryDepthWritesThatDepthAndReadsBack) {
    struct Case {
        const char* depth;
        uint16_t bits;
        uint32_t compression;
        bool alpha;
        // Per channel, the largest and the mean difference: 5-bit channels lose
        // 3 bits; the 3-3-2 table has steps of 36 and 85, and the dither spreads them.
        int worst;
        double mean;
    };
    const Case cases[] = {
        {"8", 8, 0, false, 128, 24}, {"8rle", 8, 1, false, 128, 24}, {"16", 16, 0, false, 7, 4},
        {"24", 24, 0, false, 0, 0},  {"32", 32, 3, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, c.alpha, 8, 29, 11);
        guchar* pixels = gdk_pixbuf_get_pixels(source);
        const int stride = gdk_pixbuf_get_rowstride(source), channels = c.alpha ? 4 : 3;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 29; ++x)
                for (int k = 0; k < channels; ++k)
                    pixels[y * stride + x * channels + k] = guchar(x * 8 + y * 20 + k * 60);
        gchar* buffer = nullptr;
        gsize size = 0;
        GError* error = nullptr;
        ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source, &buffer, &size, "bmp", &error, "depth",
                                              c.depth, nullptr))
            << error->message;
        const Bytes file(buffer, buffer + size);
        g_free(buffer);
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(file[28] | file[29] << 8, c.bits);
        EXPECT_EQ(file[30], c.compression);
        const Pixels back = Feed(file, 4096).pixels;
        const Pixels original = PixelsOf(source);
        ASSERT_EQ(back.width, 29);
        ASSERT_EQ(back.height, 11);
        ASSERT_EQ(back.channels, channels);
        int worst = 0;
        double total = 0;
        for (size_t i = 0; i < back.bytes.size(); ++i) {
            const int error = std::abs(back.bytes[i] - original.bytes[i]);
            worst = std::max(worst, error);
            total += error;
        }
        EXPECT_LE(worst, c.worst);
        EXPECT_LE(total / double(back.bytes.size()), c.mean);
        g_object_unref(source);
    }
}

TEST_F(PixbufLoaderTest, ADepthOrOptionTheWriterDoesNotKnowIsRefusedWithTheReason) {
    GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
    // A new pixbuf's pixels are not initialised, so they are filled before saving.
    gdk_pixbuf_fill(source, 0x336699ff);
    struct Case {
        const char* key;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"depth", "12", "The depth \"12\" is not one of 8, 8rle, 16, 24 and 32."},
        {"quality", "90", "The BMP writer has no option \"quality\"; it takes \"depth\"."},
    };
    for (const Case& c : cases) {
        gchar* buffer = nullptr;
        gsize size = 0;
        GError* error = nullptr;
        EXPECT_FALSE(gdk_pixbuf_save_to_buffer(source, &buffer, &size, "bmp", &error, c.key,
                                               c.value, nullptr));
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, c.error);
        // The error code lets a caller tell a bad option from a failed write.
        EXPECT_TRUE(g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION));
        g_clear_error(&error);
    }
    g_object_unref(source);
}

TEST_F(PixbufLoaderTest, SavingWritesThePixbufsResolution) {
    struct Case {
        const char* x;  // the pixbuf's "x-dpi" and "y-dpi", null for none
        const char* y;
        uint32_t xPerMetre, yPerMetre;
    };
    // 72 dots per inch where the pixbuf gives none, or none that is a count.
    const Case cases[] = {
        {nullptr, nullptr, 2834, 2834},
        {"300", "150", 11810, 5905},
        {"96", nullptr, 3779, 2834},
        {"0", "many", 2834, 2834},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x ? c.x : "none") + " by " + (c.y ? c.y : "none"));
        GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 5, 3);
        gdk_pixbuf_fill(source, 0x336699ff);
        if (c.x) gdk_pixbuf_set_option(source, "x-dpi", c.x);
        if (c.y) gdk_pixbuf_set_option(source, "y-dpi", c.y);
        gchar* buffer = nullptr;
        gsize size = 0;
        GError* error = nullptr;
        ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source, &buffer, &size, "bmp", &error, nullptr))
            << error->message;
        const Bytes file(buffer, buffer + size);
        g_free(buffer);
        g_object_unref(source);
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(bmp_test::Le32(file, 38), c.xPerMetre);
        EXPECT_EQ(bmp_test::Le32(file, 42), c.yPerMetre);
    }
}

TEST_F(PixbufLoaderTest, ThreadsLoadingAtOnceEachGetTheirImage) {
    const std::vector<Kind> kinds = Kinds();
    std::vector<Pixels> wanted;
    // The expected images are made before the threads start and are only read by them.
    for (const Kind& kind : kinds) wanted.push_back(OurImport(kind.file));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
        // `t` is captured by value because the loop goes on changing it. Each thread counts in its
        // own element of `wrong`, so no lock is needed, and the total is read only after the
        // joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (size_t k = 0; k < kinds.size(); ++k) {
                    // Piece sizes of 7 to 10 make the threads split the same files at different
                    // places.
                    if (Feed(kinds[k].file, 7 + t).pixels != wanted[k]) ++wrong[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

TEST_F(PixbufLoaderTest, TheThumbnailerMakesAThumbnailThroughOurLoader) {
    // The 2-bit kind, which only our loader reads.
    const Kind kind = Kinds()[1];
    ASSERT_EQ(kind.name, "2-bit");
    const std::string in = folder_->Write("thumb.bmp", kind.file);
    const std::string out = *folder_ / "thumb.png";
    // The thumbnailer is a process of its own and reads the cache afresh, so the variable is
    // handed to it explicitly.
    ProcessResult r = RunProcess({BMP_GDK_PIXBUF_THUMBNAILER, "-s", "64", in, out},
                                 ToolEnvironment({{{"GDK_PIXBUF_MODULE_FILE", cache_}}, {}}),
                                 std::chrono::seconds(30));
    ASSERT_EQ(r.status, 0) << r.err;
    GError* error = nullptr;
    GdkPixbuf* thumbnail = gdk_pixbuf_new_from_file(out.c_str(), &error);
    ASSERT_NE(thumbnail, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(thumbnail), 64);
    // The longer side is scaled to 64, so the height is 448 / 13, rounded down to 34.
    EXPECT_EQ(gdk_pixbuf_get_height(thumbnail), 7 * 64 / 13);
    g_object_unref(thumbnail);
}

TEST_F(PixbufLoaderTest, TheThumbnailerRefusesHugeClaimsWithoutTheirMemory) {
    for (const Kind& huge : HugeClaims()) {
        SCOPED_TRACE(huge.name);
        const std::string in = folder_->Write("huge.bmp", huge.file);
        ProcessResult r = RunProcess(
            {BMP_GDK_PIXBUF_THUMBNAILER, "-s", "64", in, *folder_ / "huge.png"},
            ToolEnvironment({{{"GDK_PIXBUF_MODULE_FILE", cache_}}, {}}), std::chrono::seconds(30));
        EXPECT_NE(r.status, 0);
        EXPECT_THAT(r.err, testing::HasSubstr("The file ends inside the pixel data."));
        // The pixels claimed would take 768 MiB and more.
        EXPECT_GT(r.peakKiB, 0);
        EXPECT_LT(r.peakKiB, 64 * 1024);
    }
}

// gdk-pixbuf looks up two functions in a loader; the runtime and the door
// linked into it stay inside.
TEST(PixbufLoaderExportsTest, OnlyFillInfoAndFillVtableAreExported) {
    ProcessResult r = RunProcess({"nm", "-D", "--defined-only", kOurLoader});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        names.insert(line.substr(line.find_last_of(' ') + 1));
    EXPECT_EQ(names, (std::set<std::string>{"fill_info", "fill_vtable"}));
}

}  // namespace
}  // namespace pixbuf_test
