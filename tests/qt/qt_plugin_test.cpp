// The Qt image-format plugin through Qt itself: a QGuiApplication on the
// offscreen platform finds the built plugin by QT_PLUGIN_PATH, as a program
// of the desktop would find an installed one. Built once for each Qt found.
#include <bmptranslator/bmpt.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/platform/run_process.h"
#include "tests/qt/qt_test_support.h"
#include "tests/support/temp_folder.h"

// Qt 5's offscreen platform never frees the screen it makes.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\n";
}

namespace qt_test {
namespace {

const std::string kPlugin = BMP_QT_PLUGIN_ROOT "/imageformats/libqbmptranslator.so";

// Qt's warnings, where the plugin tells why it refuses a file.
std::mutex warningsLock;
std::vector<std::string> warnings;

void Collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    const std::lock_guard<std::mutex> hold(warningsLock);
    warnings.push_back(message.toStdString());
}

std::string TakeWarnings() {
    const std::lock_guard<std::mutex> hold(warningsLock);
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    warnings.clear();
    return all;
}

class QtApplication : public testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_PLUGIN_PATH", BMP_QT_PLUGIN_ROOT, 1);
        static int argc = 1;
        static char name[] = "qt_plugin_test";
        static char* argv[] = {name, nullptr};
        application_ = new QGuiApplication(argc, argv);
        qInstallMessageHandler(Collect);
        // The door of this program, for the pixels the tests expect.
        bmpt_error e{};
        ASSERT_EQ(bmpt_load_module(BMP_BUILD_DIR "/libbmptranslator.so", &e), BMPT_OK) << e.reason;
    }
    void TearDown() override { delete application_; }

  private:
    QGuiApplication* application_ = nullptr;
};

[[maybe_unused]] testing::Environment* const kApplication =
    testing::AddGlobalTestEnvironment(new QtApplication);

QString Name(const std::string& path) {
    return QString::fromStdString(path);
}

int32_t LayoutOf(QImage::Format format) {
    return format == QImage::Format_Indexed8   ? BMPT_LAYOUT_INDEXED
           : format == QImage::Format_RGBA8888 ? BMPT_LAYOUT_RGBA
                                               : BMPT_LAYOUT_RGB;
}

bmpt_info Probe(const Bytes& file) {
    bmpt_info info{};
    bmpt_error e{};
    EXPECT_EQ(bmpt_probe(file.data(), file.size(), nullptr, &info, &e), BMPT_OK) << e.reason;
    return info;
}

Kind KindNamed(const std::string& name) {
    for (Kind& k : Kinds())
        if (k.name == name) return k;
    ADD_FAILURE() << "no kind " << name;
    return {};
}

class ReadTest : public testing::TestWithParam<Kind> {};

// Every kind, by its name and by its bytes alone: the size and format from
// the headers before the read, then the door's own pixels in the format that
// fits the file (indices with the door's palette, RGB, or RGBA), and the
// file's resolution.
TEST_P(ReadTest, ReadsWhatTheDoorReads) {
    const Kind& kind = GetParam();
    temp_folder::TempFolder folder;
    const std::string path = folder / "image.bmp";
    temp_folder::WriteFile(path, kind.file);
    QImageReader reader(Name(path));
    EXPECT_EQ(reader.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(reader.imageFormat(), kind.format);
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString() << TakeWarnings();
    ASSERT_EQ(image.format(), kind.format);

    std::vector<bmpt_colour> palette;
    EXPECT_EQ(PixelsOf(image), DoorRead(kind.file, LayoutOf(kind.format), nullptr, &palette));
    if (kind.format == QImage::Format_Indexed8) {
        // An entry for every index the file can hold, black past the file's.
        ASSERT_EQ(image.colorCount(), 1 << std::min(Probe(kind.file).bits, 8u));
        for (int i = 0; i < image.colorCount(); ++i) {
            const size_t n = size_t(i);
            EXPECT_EQ(image.color(i), n < palette.size()
                                          ? qRgb(palette[n].r, palette[n].g, palette[n].b)
                                          : qRgb(0, 0, 0))
                << i;
        }
        // The colours, as the door looks them up.
        EXPECT_EQ(PixelsOf(image.convertToFormat(QImage::Format_RGB888)),
                  DoorRead(kind.file, BMPT_LAYOUT_RGB));
    }
    const bool core = kind.name.find("core") != std::string::npos;
    EXPECT_EQ(image.dotsPerMeterX(), core ? 2835 : kXPixelsPerMetre);  // 72 dpi where none
    EXPECT_EQ(image.dotsPerMeterY(), core ? 2835 : kYPixelsPerMetre);

    // Without a name, Qt asks the plugins which reads the bytes.
    QByteArray bytes(reinterpret_cast<const char*>(kind.file.data()), qsizetype(kind.file.size()));
    EXPECT_EQ(QImage::fromData(bytes), image);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader sniffed(&buffer);
    EXPECT_TRUE(sniffed.canRead());
    EXPECT_EQ(sniffed.format(), "bmp");
    EXPECT_EQ(buffer.pos(), 0) << "canRead consumed bytes";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadTest, testing::ValuesIn(Kinds()), [](const auto& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// A 13 x 7 image made in code in `format`: colours that every depth but the
// palette ones keeps, alpha that varies, a resolution of 100 x 150 dpi.
QImage Source(QImage::Format format) {
    QImage image(kWidth, kHeight, format);
    if (format == QImage::Format_Indexed8) {
        QVector<QRgb> table;
        for (int i = 0; i < 16; ++i) table.append(qRgb(i * 16, 255 - i * 8, (i * 40) & 0xF8));
        image.setColorTable(table);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) image.setPixel(x, y, uint(x + y) % 16);
    } else {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                image.setPixel(x, y, qRgba(x * 16, y * 32, 200 - x * 8, 255 - x * 19));
    }
    image.setDotsPerMeterX(kXPixelsPerMetre);
    image.setDotsPerMeterY(kYPixelsPerMetre);
    return image;
}

struct WriteCase {
    std::string name;
    QImage::Format source;
    std::string subType;   // empty: the default
    uint32_t bits;         // of the file written
    uint32_t compression;  // of the file written
    bool exact;            // every colour comes back as it went
    bool alpha;            // and the alpha too
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) {
    return out << c.name;
}

class WriteTest : public testing::TestWithParam<WriteCase> {};

// Each subtype writes its depth (the default 24 bits, or 32 with alpha), the
// image's resolution goes with it, and the file reads back: exactly where the
// depth keeps every colour, indices and colour table as they were at 8 bits,
// within a step of 5 bits at 16.
TEST_P(WriteTest, WritesTheSubtypeAndReadsBack) {
    const WriteCase& c = GetParam();
    temp_folder::TempFolder folder;
    const std::string path = folder / "out.bmp";
    const QImage source = Source(c.source);
    QImageWriter writer(Name(path));
    if (!c.subType.empty()) writer.setSubType(QByteArray::fromStdString(c.subType));
    ASSERT_TRUE(writer.write(source)) << writer.errorString().toStdString() << TakeWarnings();
    const Bytes file = temp_folder::ReadFile(path);
    const bmpt_info info = Probe(file);
    EXPECT_EQ(info.bits, c.bits);
    EXPECT_EQ(info.compression, c.compression);
    // Alpha goes in a version-5 header, which other readers read.
    EXPECT_EQ(info.header_kind, c.alpha ? BMPT_HEADER_V5 : BMPT_HEADER_INFO);
    EXPECT_EQ(info.x_dpi, 100);
    EXPECT_EQ(info.y_dpi, 150);

    const QImage back(Name(path));
    ASSERT_FALSE(back.isNull()) << TakeWarnings();
    ASSERT_EQ(back.size(), source.size());
    if (c.source == QImage::Format_Indexed8 && c.bits == 8) {
        ASSERT_EQ(back.format(), QImage::Format_Indexed8);
        EXPECT_EQ(PixelsOf(back), PixelsOf(source));
        EXPECT_EQ(back.colorTable().mid(0, source.colorCount()), source.colorTable());
    }
    const QImage::Format compared = c.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const Pixels want = PixelsOf(source.convertToFormat(compared));
    const Pixels got = PixelsOf(back.convertToFormat(compared));
    if (c.exact) {
        EXPECT_EQ(got, want);
    } else if (c.bits == 16) {
        for (size_t i = 0; i < want.bytes.size(); ++i)
            ASSERT_LE(std::abs(int(got.bytes[i]) - int(want.bytes[i])), 8) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Subtypes, WriteTest,
    testing::Values(WriteCase{"rgb_8", QImage::Format_RGB888, "8", 8, 0, false, false},
                    WriteCase{"rgb_8rle", QImage::Format_RGB888, "8rle", 8, 1, false, false},
                    WriteCase{"rgb_16", QImage::Format_RGB888, "16", 16, 0, false, false},
                    WriteCase{"rgb_24", QImage::Format_RGB888, "24", 24, 0, true, false},
                    WriteCase{"rgb_32", QImage::Format_RGB32, "32", 32, 0, true, false},
                    WriteCase{"rgb_default", QImage::Format_RGB32, "", 24, 0, true, false},
                    WriteCase{"alpha_24", QImage::Format_ARGB32, "24", 24, 0, true, false},
                    WriteCase{"alpha_32", QImage::Format_ARGB32, "32", 32, 3, true, true},
                    WriteCase{"alpha_default", QImage::Format_ARGB32, "", 32, 3, true, true},
                    WriteCase{"premultiplied_default", QImage::Format_ARGB32_Premultiplied, "", 32,
                              3, false, true},
                    WriteCase{"indexed_8", QImage::Format_Indexed8, "8", 8, 0, true, false},
                    WriteCase{"indexed_8rle", QImage::Format_Indexed8, "8RLE", 8, 1, true, false},
                    WriteCase{"indexed_24", QImage::Format_Indexed8, "24", 24, 0, true, false},
                    WriteCase{"indexed_default", QImage::Format_Indexed8, "", 24, 0, true, false}),
    [](const auto& info) { return info.param.name; });

TEST(QtWriteTest, ListsTheSubtypesAndRefusesOthers) {
    temp_folder::TempFolder folder;
    QImageWriter writer(Name(folder / "out.bmp"));
    EXPECT_EQ(writer.supportedSubTypes(), (QList<QByteArray>{"8", "8rle", "16", "24", "32"}));
    writer.setSubType("12");
    TakeWarnings();
    EXPECT_FALSE(writer.write(Source(QImage::Format_RGB888)));
    EXPECT_NE(TakeWarnings().find("The subtype \"12\" is not one of 8, 8rle, 16, 24 and 32."),
              std::string::npos);
}

// QImage::save picks the plugin by the name: 32 bits for an image with
// alpha, which Qt's own handler would write at 24.
TEST(QtWriteTest, SaveGoesThroughThePlugin) {
    temp_folder::TempFolder folder;
    for (const char* name : {"out.bmp", "out.dib"}) {
        const std::string path = folder / name;
        ASSERT_TRUE(Source(QImage::Format_ARGB32).save(Name(path))) << TakeWarnings();
        const Bytes file = temp_folder::ReadFile(path);
        EXPECT_EQ(Probe(file).bits, 32u) << name;
        EXPECT_EQ(Probe(file).has_alpha, 1) << name;
    }
}

// A file the door refuses: false, and the door's sentence as Qt's warning.
// A file cut inside uncompressed rows gives the rows it holds, the others 0,
// to read(QImage*), which still fails; QImageReader::read() gives nothing.
struct BadCase {
    std::string name;
    Bytes file;
    int rowsHeld;  // -1: no image at all
    bool topDown = false;
};

std::ostream& operator<<(std::ostream& out, const BadCase& c) {
    return out << c.name;
}

Bytes Cut(Bytes file, size_t size) {
    file.resize(size);
    return file;
}

std::vector<BadCase> BadCases() {
    using bmp_test::BmpFile;
    using bmp_test::ColourTable;
    using bmp_test::InfoHeader;
    const Bytes bottomUp = BmpFile(InfoHeader(InfoOf(kHeight, 24)), {}, Direct(3));
    const Bytes topDown = BmpFile(InfoHeader(InfoOf(-kHeight, 24)), {}, Direct(3));
    const Bytes rle = BmpFile(InfoHeader(InfoOf(kHeight, 8, 1)), ColourTable(256), Rle8());
    const size_t row = 40;  // 13 x 3 bytes, padded
    bmp_test::Info huge = InfoOf(16384, 24);
    huge.width = 16384;
    bmp_test::Info over = huge;
    over.width = 16385;
    return {
        {"cut in the file header", Cut(bottomUp, 10), -1},
        {"cut in the info header", Cut(bottomUp, 30), -1},
        {"cut in the colour table", Cut(rle, 14 + 40 + 100), -1},
        {"cut before the first row", Cut(bottomUp, 54 + row - 1), -1},
        {"cut in the rows, bottom-up", Cut(bottomUp, 54 + 3 * row + 7), 3},
        {"cut in the rows, top-down", Cut(topDown, 54 + 5 * row + 1), 5, true},
        {"cut in run-length data", Cut(rle, rle.size() - 30), 0},
        {"data offset past the end", BmpFile(InfoHeader(InfoOf(kHeight, 24)), {}, Direct(3), 9000),
         -1},
        {"16384 x 16384 in a tiny file", BmpFile(InfoHeader(huge), {}, Bytes(64)), -1},
        {"over the pixel limit", BmpFile(InfoHeader(over), {}, Direct(3)), -1},
        {"7 bits a pixel", BmpFile(InfoHeader(InfoOf(kHeight, 7)), {}, Direct(3)), -1},
        {"RLE8 at 24 bits", BmpFile(InfoHeader(InfoOf(kHeight, 24, 1)), {}, Rle8()), -1},
    };
}

class RefusalTest : public testing::TestWithParam<BadCase> {};

TEST_P(RefusalTest, FailsWithTheDoorsSentence) {
    const BadCase& c = GetParam();
    std::string reason;
    EXPECT_TRUE(DoorRead(c.file, BMPT_LAYOUT_STORED, &reason).bytes.empty());
    ASSERT_FALSE(reason.empty());
    temp_folder::TempFolder folder;
    const std::string path = folder / "bad.bmp";
    temp_folder::WriteFile(path, c.file);
    TakeWarnings();
    EXPECT_TRUE(QImageReader(Name(path)).read().isNull());
    const std::string told = TakeWarnings();
    EXPECT_NE(told.find(path + ": " + Sentence(reason)), std::string::npos)
        << "wanted: " << Sentence(reason) << "\ngot: " << told;

    QImageReader reader(Name(path));
    QImage image;
    EXPECT_FALSE(reader.read(&image));
    if (c.rowsHeld < 0) {
        EXPECT_TRUE(image.isNull());
        return;
    }
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    if (c.rowsHeld == 0) return;  // run-length data: which rows came is not known
    const Bytes uncut = KindNamed(c.topDown ? "24-bit top-down" : "24-bit").file;
    const QImage whole = QImage::fromData(QByteArray::fromRawData(
        reinterpret_cast<const char*>(uncut.data()), qsizetype(uncut.size())));
    ASSERT_FALSE(whole.isNull());
    const int first = c.topDown ? 0 : kHeight - c.rowsHeld;
    for (int y = 0; y < kHeight; ++y) {
        const bool held = y >= first && y < first + c.rowsHeld;
        const QImage want =
            held ? whole.copy(0, y, kWidth, 1) : QImage(kWidth, 1, QImage::Format_RGB888);
        if (!held) const_cast<QImage&>(want).fill(0);
        EXPECT_EQ(PixelsOf(image.copy(0, y, kWidth, 1)), PixelsOf(want)) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(BadFiles, RefusalTest, testing::ValuesIn(BadCases()),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A tiny file that claims 16384 x 16384 pixels, within the door's limit,
// takes no image memory, even where Qt sets no limit of its own.
TEST(QtLimitTest, ATinyFileClaimingAHugeImageTakesNoImageMemory) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);
#endif
    bmp_test::Info huge = InfoOf(16384, 24);
    huge.width = 16384;
    const Bytes file = bmp_test::BmpFile(bmp_test::InfoHeader(huge), {}, Direct(3));
    temp_folder::TempFolder folder;
    temp_folder::WriteFile(folder / "huge.bmp", file);
    const long before = PeakKiB();
    QImage image;
    EXPECT_FALSE(QImageReader(Name(folder / "huge.bmp")).read(&image));
    EXPECT_LT(PeakKiB() - before, 64 * 1024);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImageReader::setAllocationLimit(limit);
#endif
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// Qt 6's allocation limit refuses a whole, good file before its memory.
TEST(QtLimitTest, HonoursQtsAllocationLimit) {
    bmp_test::Info big = InfoOf(400, 24);
    big.width = 1024;
    const Bytes file =
        bmp_test::BmpFile(bmp_test::InfoHeader(big), {}, Bytes(size_t(1024) * 3 * 400, 0x40));
    temp_folder::TempFolder folder;
    const std::string path = folder / "big.bmp";
    temp_folder::WriteFile(path, file);
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    TakeWarnings();
    EXPECT_TRUE(QImageReader(Name(path)).read().isNull());
    EXPECT_NE(TakeWarnings().find(path + ": The image needs 2 MiB, more than the 1 MiB that Qt "
                                         "lets an image reader take."),
              std::string::npos);
    QImageReader::setAllocationLimit(2);
    EXPECT_FALSE(QImageReader(Name(path)).read().isNull()) << TakeWarnings();
    QImageReader::setAllocationLimit(limit);
}
#endif

// Eight threads read every kind at once, as thumbnailers do, and each gets
// the image a read alone gives.
TEST(QtThreadTest, EightThreadsReadAtOnce) {
    temp_folder::TempFolder folder;
    const std::vector<Kind> kinds = Kinds();
    std::vector<QImage> alone;
    for (size_t i = 0; i < kinds.size(); ++i) {
        temp_folder::WriteFile(folder / (std::to_string(i) + ".bmp"), kinds[i].file);
        alone.push_back(QImage(Name(folder / (std::to_string(i) + ".bmp"))));
        ASSERT_FALSE(alone.back().isNull()) << kinds[i].name;
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (size_t k = 0; k < kinds.size(); ++k) {
                    const size_t i = (k + size_t(t)) % kinds.size();
                    QImageReader reader(Name(folder / (std::to_string(i) + ".bmp")));
                    if (reader.read() != alone[i]) ++wrong;
                }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Qt's plugin entry points are all the plugin shows.
TEST(QtPluginTest, ExportsQtsEntryPointsAlone) {
    const ProcessResult r =
        RunProcess({"nm", "-D", "--defined-only", kPlugin}, {}, std::chrono::seconds(30));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string address, type, name;
    std::vector<std::string> names;
    while (lines >> address >> type >> name) names.push_back(name);
    ASSERT_FALSE(names.empty());
    for (const std::string& n : names) EXPECT_EQ(n.rfind("qt_plugin_", 0), 0u) << n;
}

}  // namespace
}  // namespace qt_test
