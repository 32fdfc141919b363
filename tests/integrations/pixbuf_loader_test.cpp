// The gdk-pixbuf loader through gdk-pixbuf itself, with a private loader
// cache: which loader is picked, the pixels against the module's own import
// for every kind of file, loading in pieces, files cut short and malformed,
// saving at every depth, many threads at once, and the thumbnailer.
#include <gmock/gmock.h>

#include <thread>

#include "tests/integrations/pixbuf_test_support.h"
#include "translator/format/little_endian.h"

namespace pixbuf_test {
namespace {

class PixbufLoaderTest : public testing::Test {
  protected:
    // gdk-pixbuf reads the cache once per process, at its first use.
    static void SetUpTestSuite() {
        folder_ = new Folder;
        cache_ = MakeCache(*folder_, "ours.cache", {kOurLoader});
        setenv("GDK_PIXBUF_MODULE_FILE", cache_.c_str(), 1);
    }
    static void TearDownTestSuite() { delete folder_; }

    // Loads `file` through a GdkPixbufLoader fed `piece` bytes at a time;
    // the rows announced by area-updated; the error of close, if any.
    struct Fed {
        GdkPixbuf* pixbuf = nullptr;  // owned by the loader until it goes
        Pixels pixels;
        std::vector<int> updatedRows;
        std::string error;
    };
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
        GError* error = nullptr;
        for (size_t at = 0; at < file.size() && !error; at += piece) {
            gdk_pixbuf_loader_write(loader, file.data() + at, std::min(piece, file.size() - at),
                                    &error);
        }
        if (!error) gdk_pixbuf_loader_close(loader, &error);
        if (error) fed.error = error->message;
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
        gchar* description = gdk_pixbuf_format_get_description(format);
        EXPECT_STREQ(description, kOurDescription);
        g_free(description);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
        ASSERT_NE(pixbuf, nullptr) << error->message;
        EXPECT_EQ(PixelsOf(pixbuf), OurImport(kind.file));
        EXPECT_EQ(width, gdk_pixbuf_get_width(pixbuf));
        EXPECT_EQ(height, gdk_pixbuf_get_height(pixbuf));
        g_object_unref(pixbuf);
    }
}

TEST_F(PixbufLoaderTest, PiecesOfAnySizeGiveTheWholeImageAndEveryRowUpdated) {
    for (const Kind& kind : Kinds()) {
        const Pixels whole = OurImport(kind.file);
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(kind.name + " in pieces of " + std::to_string(piece));
            Fed fed = Feed(kind.file, piece);
            EXPECT_EQ(fed.error, "");
            EXPECT_EQ(fed.pixels, whole);
            std::vector<int> rows(size_t(whole.height));
            for (int y = 0; y < whole.height; ++y) rows[size_t(y)] = y;
            EXPECT_EQ(fed.updatedRows, rows);
        }
    }
}

// The same file with a version-5 header: 84 bytes more after the 40-byte
// header's fields, no masks stated, the offsets moved on.
Bytes AsVersion5(const Bytes& file) {
    Bytes out(file.begin(), file.begin() + 54);
    Store32(out.data() + 14, 124);
    out.resize(14 + 124, 0);
    out.insert(out.end(), file.begin() + 54, file.end());
    Store32(out.data() + 2, Load32(out.data() + 2) + 84);
    Store32(out.data() + 10, Load32(out.data() + 10) + 84);
    return out;
}

TEST_F(PixbufLoaderTest, VersionFiveFilesAreReadThroughTheAdapterWholeAndInPieces) {
    for (const Kind& kind : Kinds()) {
        // Bit fields sit inside a version-5 header, and a core header has none to widen.
        if (Load32(kind.file.data() + 14) != 40 || Load32(kind.file.data() + 30) == 3) continue;
        SCOPED_TRACE(kind.name + " as version 5");
        const Bytes file = AsVersion5(kind.file);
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
    // 24-bit, 13 x 7, bottom row first: 40 bytes a row after 54 of headers.
    const Kind kind = Kinds()[8];
    ASSERT_EQ(kind.name, "24-bit");
    const Pixels whole = OurImport(kind.file);
    const Bytes cut(kind.file.begin(), kind.file.begin() + 54 + 3 * 40 + 17);
    for (size_t piece : {size_t{1}, size_t{4096}}) {
        Fed fed = Feed(cut, piece);
        EXPECT_EQ(fed.error, "The file ends inside the pixel data.");
        EXPECT_EQ(fed.updatedRows, (std::vector<int>{4, 5, 6}));
        ASSERT_EQ(fed.pixels.height, 7);
        const size_t rowBytes = 13 * 3;
        EXPECT_TRUE(std::equal(whole.bytes.begin() + 4 * rowBytes, whole.bytes.end(),
                               fed.pixels.bytes.begin() + 4 * rowBytes));
    }
    // Through the file interface, the same reason and no image.
    GError* error = nullptr;
    EXPECT_EQ(gdk_pixbuf_new_from_file(folder_->Write("cut.bmp", cut).c_str(), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->message, testing::EndsWith(": The file ends inside the pixel data."));
    g_clear_error(&error);
}

TEST_F(PixbufLoaderTest, MalformedFilesGiveAnErrorWithTheReason) {
    const Bytes good = Kinds()[8].file;
    auto with = [&good](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes file = good;
        for (uint8_t b : bytes) file.at(at++) = b;
        return file;
    };
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    };
    const Case cases[] = {
        {"no signature", with(0, {'X', 'Y'}), "Not a BMP file."},
        {"nothing", {}, "The file ends inside the file header."},
        {"a file header alone", Bytes(good.begin(), good.begin() + 14),
         "The file ends inside the file header."},
        {"a header cut short", Bytes(good.begin(), good.begin() + 30),
         "The file ends inside the BMP header."},
        {"an unknown depth", with(28, {7}), "7 bits per pixel are not supported."},
        {"a width of 0", with(18, {0, 0, 0, 0}), "The width 0 is not a positive number."},
        {"a huge image claimed", with(18, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}),
         "The image is 65,535 x 65,535 pixels, more than the limit of 268,435,456."},
        {"run-length data without an end", with(30, {1}) /* RLE8 with 24 bits */,
         "RLE8 compression with 24 bits per pixel is not supported."},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
            Fed fed = Feed(c.file, piece);
            EXPECT_EQ(fed.error, c.error);
        }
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
        {"24", 24, 0, false, 0, 0},  {"32", 32, 0, true, 0, 0},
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
        EXPECT_TRUE(g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION));
        g_clear_error(&error);
    }
    g_object_unref(source);
}

TEST_F(PixbufLoaderTest, ThreadsLoadingAtOnceEachGetTheirImage) {
    const std::vector<Kind> kinds = Kinds();
    std::vector<Pixels> wanted;
    for (const Kind& kind : kinds) wanted.push_back(OurImport(kind.file));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (size_t k = 0; k < kinds.size(); ++k) {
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
    ProcessResult r = RunProcess({BMP_GDK_PIXBUF_THUMBNAILER, "-s", "64", in, out},
                                 ToolEnvironment({{{"GDK_PIXBUF_MODULE_FILE", cache_}}, {}}),
                                 std::chrono::seconds(30));
    ASSERT_EQ(r.status, 0) << r.err;
    GError* error = nullptr;
    GdkPixbuf* thumbnail = gdk_pixbuf_new_from_file(out.c_str(), &error);
    ASSERT_NE(thumbnail, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(thumbnail), 64);
    EXPECT_EQ(gdk_pixbuf_get_height(thumbnail), 7 * 64 / 13);
    g_object_unref(thumbnail);
}

}  // namespace
}  // namespace pixbuf_test
