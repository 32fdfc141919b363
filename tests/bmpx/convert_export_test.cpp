// bmpx convert to BMP, run as a user runs it: every depth from every kind of
// input, read back by Pillow and by the module's own import; the exit codes
// and sentences of the command-line contract; and writes that never leave a
// broken target or a stray file behind, Ctrl-C included.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "bmpx/sample_images.h"
#include "runtime/bmp_adapter.h"
#include "runtime/dict.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/pixel_source_base.h"
#include "runtime/receptor_base.h"
#include "tests/platform/run_process.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const std::string kBmpx = BMP_BUILD_DIR "/bmpx";
const std::string kCheck = BMP_SOURCE_DIR "/tests/bmpx/export_check.py";
const std::string kPython = "/usr/bin/python3";  // the system's, which has Pillow

ProcessResult RunChild(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    return child.Wait(60s);
}

ProcessResult Bmpx(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kBmpx};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunChild(argv);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ConvertExport : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return temp / name; }

    // A test input made by Pillow.
    std::string Make(const std::string& kind, const std::string& name, int w = 37, int h = 23) {
        const std::string path = Path(name);
        const ProcessResult r =
            RunChild({kPython, kCheck, "make", kind, path, std::to_string(w), std::to_string(h)});
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }

    // "ok", or what Pillow found wrong.
    std::string Compare(const std::string& source, const std::string& bmp, const std::string& how) {
        const ProcessResult r = RunChild({kPython, kCheck, "compare", source, bmp, how});
        std::string out = r.out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out + r.err;
    }

    temp_folder::TempFolder temp;
    std::string folder = temp.path();
};

// Through Pillow, an independent reader: exact at 24 and 32 bits and for
// indices and gray at 8, within a 5-bit step at 16, colours of the 3-3-2
// table at 8 bits from RGB.
TEST_F(ConvertExport, EveryDepthFromEveryInputReadsBackInPillow) {
    struct Case {
        const char* kind;
        const char* depth;
        const char* how;
    };
    const Case cases[] = {
        {"rgb", "8", "332"},           {"rgb", "8rle", "332"},        {"rgb", "16", "555"},
        {"rgb", "24", "exact"},        {"rgb", "32", "exact"},        {"rgba", "24", "exact"},
        {"rgba", "32", "exact"},       {"rgba", "8rle", "332"},       {"gray", "8", "exact"},
        {"gray", "8rle", "exact"},     {"gray", "24", "exact"},       {"gray16", "8", "exact"},
        {"graya", "32", "exact"},      {"graya", "16", "555"},        {"palette", "8", "exact"},
        {"palette", "8rle", "exact"},  {"palette", "24", "exact"},    {"palette4", "8rle", "exact"},
        {"interlaced", "24", "exact"}, {"interlaced", "8rle", "332"}, {"ppm", "24", "exact"},
        {"ppm", "8rle", "332"},        {"pgm", "8", "exact"},         {"pgm", "8rle", "exact"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.kind) + (std::string(c.kind) == "ppm"   ? ".ppm"
                                                        : std::string(c.kind) == "pgm" ? ".pgm"
                                                                                       : ".png");
        const std::string in = Make(c.kind, name);
        const std::string out = Path(std::string(c.kind) + "_" + c.depth + ".bmp");
        std::vector<std::string> args = {"convert", in, out, "--depth", c.depth};
        // The 3-3-2 table is what the module makes of colours: bmpx leaves them to it.
        if (std::string(c.how) == "332") args.insert(args.end(), {"--palette", "fixed"});
        const ProcessResult r = Bmpx(args);
        ASSERT_EQ(r.status, 0) << c.kind << " " << c.depth << ": " << r.err;
        // 16-bit gray keeps the high byte of each sample: compare with its 8-bit form.
        const std::string reference = std::string(c.kind) == "gray16" ? in + ".ref.png" : in;
        EXPECT_EQ(Compare(reference, out, c.how), "ok") << c.kind << " at " << c.depth;
    }
}

TEST_F(ConvertExport, DefaultDepthIsTwentyFourBits) {
    const std::string in = Make("rgb", "in.png");
    ASSERT_EQ(Bmpx({"convert", in, Path("out.bmp")}).status, 0);
    const Bytes file = ReadFile(Path("out.bmp"));
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(Compare(in, Path("out.bmp"), "exact"), "ok");
}

// BMP to BMP streams from the reader of one instance to the writer of
// another; indices and palette pass through unchanged, and a top-down file
// still reaches RLE8.
TEST_F(ConvertExport, BmpToBmp) {
    const std::string png = Make("palette", "in.png");
    ASSERT_EQ(Bmpx({"convert", png, Path("p8.bmp"), "--depth", "8"}).status, 0);
    ASSERT_EQ(Bmpx({"convert", Path("p8.bmp"), Path("p8rle.bmp"), "--depth", "8rle"}).status, 0);
    EXPECT_EQ(Compare(png, Path("p8rle.bmp"), "exact"), "ok");
    const Bytes a = ReadFile(Path("p8.bmp")), b = ReadFile(Path("p8rle.bmp"));
    EXPECT_EQ(Bytes(a.begin() + 54, a.begin() + 1078), Bytes(b.begin() + 54, b.begin() + 1078))
        << "the colour table";

    const std::string rgb = Make("rgb", "rgb.png");
    ASSERT_EQ(Bmpx({"convert", rgb, Path("rgb24.bmp")}).status, 0);
    for (const char* depth : {"32", "24", "16"}) {
        const std::string out = Path(std::string("again") + depth + ".bmp");
        ASSERT_EQ(Bmpx({"convert", Path("rgb24.bmp"), out, "--depth", depth}).status, 0) << depth;
        EXPECT_EQ(Compare(rgb, out, std::string(depth) == "16" ? "555" : "exact"), "ok") << depth;
    }

    // The same file stored top-down: negative height, rows from the top.
    Bytes top = ReadFile(Path("p8.bmp"));
    const int32_t width = 37, height = 23, rowBytes = 40;
    Bytes flipped(top.begin(), top.begin() + 1078);
    for (int y = height - 1; y >= 0; --y)
        flipped.insert(flipped.end(), top.begin() + 1078 + y * rowBytes,
                       top.begin() + 1078 + (y + 1) * rowBytes);
    const int32_t negative = -height;
    std::memcpy(flipped.data() + 22, &negative, 4);
    WriteFile(Path("topdown.bmp"), flipped);
    (void)width;
    ASSERT_EQ(Bmpx({"convert", Path("topdown.bmp"), Path("td_rle.bmp"), "--depth", "8rle"}).status,
              0);
    EXPECT_EQ(Compare(png, Path("td_rle.bmp"), "exact"), "ok");
}

// The module's own import reads bmpx's output back, alpha included, which
// the peers ignore; PAM and PGM samples of other maxvals come out scaled.
struct Pixels {
    int32_t width = 0, height = 0;
    PixelLayout layout = kLayoutRGB;
    std::vector<Bytes> rows;
};

class Collector final : public zefrt::ReceptorPixelsBase {
  public:
    explicit Collector(Pixels* p) : p_(p) {}
    ZefResult SelectFormat(int32_t n, PixelLayout* layouts, int32_t, ImageSize*, uint32_t, int32_t,
                           int32_t*) override {
        bool rgba = false;
        for (int32_t i = 0; i < n; ++i) rgba = rgba || layouts[i] == kLayoutRGBA;
        layouts[0] = rgba ? kLayoutRGBA : kLayoutRGB;
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        p_->width = d->width;
        p_->height = d->height;
        p_->layout = d->layout;
        p_->rows.assign(static_cast<size_t>(d->height), {});
        return kOk;
    }
    ZefResult PutRow(int32_t row, const uint8_t* bytes, int32_t) override {
        const size_t n = static_cast<size_t>(p_->width) * (p_->layout == kLayoutRGBA ? 4 : 3);
        p_->rows[static_cast<size_t>(row)].assign(bytes, bytes + n);
        return kOk;
    }
    ZefResult EndImage() override { return kOk; }

  private:
    Pixels* p_;
};

Pixels ImportBack(const std::string& path) {
    Pixels pixels;
    zefrt::Module module;
    EXPECT_TRUE(module.Load()) << module.error();
    zefrt::Host host;
    zefrt::Instance instance;
    EXPECT_EQ(zefrt::Instance::Create(module, host, instance), kOk);
    zefrt::Ref<IZefReader> reader;
    EXPECT_EQ(instance.Get(reader), kOk);
    // Through the adapter: a 32-bit file with alpha has a version-5 header.
    zefrt::BmpAdaptation adaptation;
    EXPECT_EQ(zefrt::AdaptBmp(host, host.AddFile(path), &adaptation), kOk) << path;
    reader->SetStorage(&adaptation.storage);
    auto collector = zefrt::MakeRef<Collector>(&pixels);
    EXPECT_EQ(reader->ReadImage(collector.get(), &kIdIZefReceptorPixels), kOk) << path;
    return pixels;
}

Bytes PamHeader(int w, int h, int depth, int maxval, const char* type) {
    const std::string text = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                             "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " +
                             std::to_string(maxval) + "\nTUPLTYPE " + type + "\nENDHDR\n";
    return Bytes(text.begin(), text.end());
}

TEST_F(ConvertExport, AlphaAndScaledSamplesThroughOurImport) {
    // RGBA PAM, 4 x 3, to 32 bits: every byte back, alpha included.
    Bytes pam = PamHeader(4, 3, 4, 255, "RGB_ALPHA");
    Bytes expected;
    for (int i = 0; i < 4 * 3; ++i) {
        const Bytes px = {static_cast<uint8_t>(i * 20), static_cast<uint8_t>(255 - i),
                          static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 21)};
        pam.insert(pam.end(), px.begin(), px.end());
        expected.insert(expected.end(), px.begin(), px.end());
    }
    WriteFile(Path("a.pam"), pam);
    ProcessResult r = Bmpx({"convert", Path("a.pam"), Path("a32.bmp"), "--depth", "32"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Pixels back = ImportBack(Path("a32.bmp"));
    ASSERT_EQ(back.layout, kLayoutRGBA);
    Bytes all;
    for (const Bytes& row : back.rows) all.insert(all.end(), row.begin(), row.end());
    EXPECT_EQ(all, expected);

    // At 24 bits the alpha goes, with a warning naming the input.
    r = Bmpx({"convert", Path("a.pam"), Path("a24.bmp"), "--depth", "24"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning"), std::string::npos);
    EXPECT_NE(r.err.find("a.pam"), std::string::npos);
    EXPECT_NE(r.err.find("alpha"), std::string::npos);

    // Two-byte samples of maxval 1023, and a gray+alpha PAM of maxval 3.
    Bytes ppm = {'P', '6', '\n', '2', ' ', '1', '\n', '1', '0', '2', '3', '\n'};
    for (uint16_t v : {0, 1023, 511, 512, 100, 1}) {
        ppm.push_back(static_cast<uint8_t>(v >> 8));
        ppm.push_back(static_cast<uint8_t>(v));
    }
    WriteFile(Path("deep.ppm"), ppm);
    ASSERT_EQ(Bmpx({"convert", Path("deep.ppm"), Path("deep.bmp")}).status, 0);
    back = ImportBack(Path("deep.bmp"));
    ASSERT_EQ(back.rows.size(), 1u);
    auto scaled = [](uint32_t v, uint32_t max) {
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    };
    EXPECT_EQ(back.rows[0], (Bytes{0, 255, scaled(511, 1023), scaled(512, 1023), scaled(100, 1023),
                                   scaled(1, 1023)}));

    Bytes ga = PamHeader(2, 1, 2, 3, "GRAYSCALE_ALPHA");
    ga.insert(ga.end(), {1, 3, 2, 0});
    WriteFile(Path("ga.pam"), ga);
    ASSERT_EQ(Bmpx({"convert", Path("ga.pam"), Path("ga.bmp"), "--depth", "32"}).status, 0);
    back = ImportBack(Path("ga.bmp"));
    ASSERT_EQ(back.layout, kLayoutRGBA);
    EXPECT_EQ(back.rows[0], (Bytes{85, 85, 85, 255, 170, 170, 170, 0}));
}

TEST_F(ConvertExport, WrongUsageExitsWithTwo) {
    const std::string in = Make("rgb", "in.png");
    const std::vector<std::vector<std::string>> cases = {
        {"convert"},
        {"convert", in},
        {"convert", in, Path("a.bmp"), Path("b.bmp")},
        {"convert", in, Path("a.bmp"), "--depth", "12"},
        {"convert", in, Path("a.bmp"), "--depth"},
        {"convert", in, Path("a.bmp"), "--colour", "red"},
        {"convert", in, Path("a.gif")},
        {"convert", in, Path("a.png"), "--depth", "8"},
        {"convert", in, Path("a.bmp"), "--depth", "8", "--palette", "many"},
        {"convert", in, Path("a.bmp"), "--depth", "24", "--palette", "fixed"},
        {"convert", in, Path("a.bmp"), "--palette", "adaptive"},
        {"convert", in, Path("a.png"), "--palette", "fixed"},
    };
    for (const auto& args : cases) {
        const ProcessResult r = Bmpx(args);
        EXPECT_EQ(r.status, 2) << args.size() << " " << args.back() << ": " << r.err;
        EXPECT_EQ(r.err.rfind("bmpx: ", 0), 0u) << r.err;
    }
    EXPECT_TRUE(FolderEntries(folder) == std::vector<std::string>{"in.png"});
}

// A failed conversion: exit 1, one line naming the file, and no output.
TEST_F(ConvertExport, FailuresExitWithOneAndNameTheFile) {
    const std::string png = Make("rgb", "in.png");
    Bytes cut = ReadFile(png);
    cut.resize(cut.size() / 2);
    WriteFile(Path("cut.png"), cut);
    WriteFile(Path("notes.txt"), Bytes{'h', 'e', 'l', 'l', 'o'});
    Bytes shortPam = PamHeader(100, 100, 3, 255, "RGB");
    shortPam.resize(shortPam.size() + 500, 7);
    WriteFile(Path("short.pam"), shortPam);
    // A 24-bit file whose rows end early, on its way to a palette made here.
    ASSERT_EQ(Bmpx({"convert", png, Path("whole24.bmp")}).status, 0);
    Bytes cut24 = ReadFile(Path("whole24.bmp"));
    cut24.resize(cut24.size() - 100);
    WriteFile(Path("cut24.bmp"), cut24);
    ASSERT_EQ(unlink(Path("whole24.bmp").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string named;
        std::string reason;  // words the sentence must hold, if any
    };
    const Case cases[] = {
        {{"convert", Path("missing.png"), Path("o1.bmp")}, "missing.png", ""},
        {{"convert", Path("notes.txt"), Path("o2.bmp")}, "notes.txt", ""},
        {{"convert", Path("cut.png"), Path("o3.bmp")}, "cut.png", ""},
        {{"convert", Path("short.pam"), Path("o4.bmp")}, "short.pam", ""},
        {{"convert", png, Path("no/such/folder/o5.bmp")}, "o5.bmp", ""},
        {{"convert", Path("cut.png"), Path("o6.bmp"), "--depth", "8"},
         "cut.png",
         "ends before its last row"},
        {{"convert", Path("cut24.bmp"), Path("o7.bmp"), "--depth", "8rle"},
         "cut24.bmp",
         "ends inside the pixel data"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Bmpx(c.args);
        EXPECT_EQ(r.status, 1) << c.named << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"cut.png", "cut24.bmp", "in.png",
                                                               "notes.txt", "short.pam"}));
}

TEST_F(ConvertExport, FailureLeavesTheTargetAsItWas) {
    const std::string png = Make("rgb", "in.png");
    Bytes cut = ReadFile(png);
    cut.resize(cut.size() - 20);  // the rows end early
    WriteFile(Path("cut.png"), cut);
    WriteFile(Path("target.bmp"), Bytes{'o', 'l', 'd'});
    const ProcessResult r = Bmpx({"convert", Path("cut.png"), Path("target.bmp")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadFile(Path("target.bmp")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"cut.png", "in.png", "target.bmp"}));
}

TEST_F(ConvertExport, InputAndOutputMayBeTheSameFile) {
    const std::string png = Make("palette", "in.png");
    ASSERT_EQ(Bmpx({"convert", png, Path("same.bmp"), "--depth", "8"}).status, 0);
    const ProcessResult r =
        Bmpx({"convert", Path("same.bmp"), Path("same.bmp"), "--depth", "8rle"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("same.bmp"))[30], 1) << "RLE8 now";
    EXPECT_EQ(Compare(png, Path("same.bmp"), "exact"), "ok");
}

TEST_F(ConvertExport, FileModes) {
    const std::string png = Make("rgb", "in.png", 4, 4);
    const mode_t mask = umask(022);
    ASSERT_EQ(Bmpx({"convert", png, Path("new.bmp")}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(Path("new.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "the usual mode of a new file";
    WriteFile(Path("kept.bmp"), Bytes{1});
    chmod(Path("kept.bmp").c_str(), 0640);
    ASSERT_EQ(Bmpx({"convert", png, Path("kept.bmp")}).status, 0);
    ASSERT_EQ(stat(Path("kept.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "an existing target keeps its mode";
    umask(mask);
}

// Paths beyond the module's 260 bytes: bmpx reads and writes through streams
// of its own.
TEST_F(ConvertExport, LongPaths) {
    std::string deep = folder;
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(50, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    const std::string png = Make("rgb", "in.png", 5, 5);
    const std::string out = deep + "/out.bmp";
    ASSERT_GT(out.size(), 300u);
    ProcessResult r = Bmpx({"convert", png, out, "--depth", "8rle", "--palette", "fixed"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Bmpx({"convert", out, deep + "/again.bmp", "--depth", "24"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Compare(png, deep + "/again.bmp", "332"), "ok");
}

// Whether process `pid` has a file open in `folder` that has no name there
// (an unnamed temporary: the kernel shows it as "#inode (deleted)").
bool HoldsUnnamedFile(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string link(target, size_t(n));
        found = found ||
                (link.rfind(folder + "/", 0) == 0 && link.find(" (deleted)") != std::string::npos);
    }
    closedir(dir);
    return found;
}

// Ctrl-C in the middle of a conversion: the target stays, no temporary file.
TEST_F(ConvertExport, InterruptLeavesNothingBehind) {
    const std::string png = Make("rgb", "big.png", 400, 400);
    const Bytes whole = ReadFile(png);
    ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
    WriteFile(Path("target.bmp"), Bytes{'o', 'l', 'd'});
    ChildProcess child({kBmpx, "convert", Path("pipe.png"), Path("target.bmp")});
    ASSERT_TRUE(child.started());
    {
        // Half the file, then nothing: bmpx waits for the rest in mid-image.
        std::ofstream pipe(Path("pipe.png"), std::ios::binary);
        pipe.write(reinterpret_cast<const char*>(whole.data()),
                   static_cast<std::streamsize>(whole.size() / 2));
        pipe.flush();
        bool temporary = false;
        for (int i = 0; i < 500 && !temporary; ++i) {
            temporary = FolderEntries(folder).size() > 3 || HoldsUnnamedFile(child.pid(), folder);
            if (!temporary) std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(temporary) << "the temporary file never appeared";
        kill(child.pid(), SIGINT);
        const ProcessResult r = child.Wait(20s);
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(r.status, 0);
    }
    EXPECT_EQ(ReadFile(Path("target.bmp")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(FolderEntries(folder),
              (std::vector<std::string>{"big.png", "pipe.png", "target.bmp"}));
}

// 8-bit output of colours: a palette made for the image by default, the
// module's 3-3-2 table with --palette fixed.
using bmpx::samples::RgbImage;

void WritePpm(const std::string& path, const RgbImage& image) {
    const std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
    WriteFile(path, bytes);
}

RgbImage RgbOf(const Pixels& pixels) {
    RgbImage image{pixels.width, pixels.height, {}};
    for (const Bytes& row : pixels.rows)
        image.pixels.insert(image.pixels.end(), row.begin(), row.end());
    return image;
}

// RGB rows as bmpx gave them to the module before it made palettes: from the
// top, or from the bottom when the writer asks for that.
class RgbRows final : public zefrt::PixelSourceBase {
  public:
    explicit RgbRows(const RgbImage& image) : image_(image) {}
    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId*) override {
        PixelLayout layout = kLayoutRGB;
        ImageSize size{image_.height, image_.width};
        int32_t orders[2] = {kRowOrderTopDown, kRowOrderBottomUp};
        if (ZefResult r = receptor->SelectFormat(1, &layout, 1, &size, 0, 2, orders)) return r;
        ImageDescription d{};
        d.width = image_.width;
        d.height = image_.height;
        d.layout = kLayoutRGB;
        d.components = 3;
        d.componentBits = 8;
        d.rowBytes = static_cast<int32_t>(RowBytesFor(image_.width, 3, 8));
        if (ZefResult r = receptor->BeginImage(&d)) return r;
        Bytes row(static_cast<size_t>(d.rowBytes), 0);
        for (int32_t i = 0; i < image_.height; ++i) {
            const int32_t y = orders[0] == kRowOrderBottomUp ? image_.height - 1 - i : i;
            std::memcpy(row.data(), image_.row(y), static_cast<size_t>(image_.width) * 3);
            if (ZefResult r = receptor->PutRow(y, row.data(), d.rowBytes)) return r;
        }
        return receptor->EndImage();
    }

  private:
    const RgbImage& image_;
};

// What the module writes for `image`'s RGB rows at 8 bits, in a process of
// its own: the module's dither carries state from row to row for as long
// as it is loaded, and bmpx loads it fresh.
Bytes ModuleWritesRgb(const RgbImage& image, int32_t compression, const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        zefrt::Module module;
        zefrt::Host host;
        zefrt::Instance instance;
        zefrt::Ref<IZefWriter> writer;
        if (!module.Load() || zefrt::Instance::Create(module, host, instance) != kOk ||
            instance.Get(writer) != kOk)
            _exit(2);
        zefrt::Ref<zefrt::Dict> options = host.NewDict();
        options->SetInt32("PixelFormat_BitsPerPixel", 8);
        options->SetInt32("PixelFormat_Compression", compression);
        auto source = zefrt::MakeRef<RgbRows>(image);
        writer->SetSource(source.get());
        zefrt::Ref<zefrt::FileStream> stream = host.NewFileStream(path);
        if (writer->SetOptions(options.get()) != kOk || stream->Open(kStreamWrite, 2) != kOk)
            _exit(3);
        stream->AddRef();
        const bool ok = writer->WriteToStream(stream.get()) == kOk && stream->Flush() == kOk &&
                        stream->Close() == kOk;
        _exit(ok ? 0 : 4);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return ReadFile(path);
}

// --palette fixed hands the module the RGB rows, so its bytes are the
// module's own; adaptive, the default, comes far closer to a photograph.
TEST_F(ConvertExport, FixedPaletteIsTheModulesAndAdaptiveBeatsIt) {
    const RgbImage photo = bmpx::samples::Photo(203, 141);
    WritePpm(Path("photo.ppm"), photo);
    for (const auto& [depth, compression] : {std::pair{"8", 0}, std::pair{"8rle", 1}}) {
        const std::string fixed = Path(std::string("fixed") + depth + ".bmp");
        const std::string adaptive = Path(std::string("adaptive") + depth + ".bmp");
        ProcessResult r =
            Bmpx({"convert", Path("photo.ppm"), fixed, "--depth", depth, "--palette", "fixed"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(fixed), ModuleWritesRgb(photo, compression, Path("reference.bmp")))
            << depth;
        r = Bmpx({"convert", Path("photo.ppm"), adaptive, "--depth", depth});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const double fixedPsnr = bmpx::samples::Psnr(photo, RgbOf(ImportBack(fixed)));
        const double adaptivePsnr = bmpx::samples::Psnr(photo, RgbOf(ImportBack(adaptive)));
        EXPECT_GT(adaptivePsnr, fixedPsnr + 10)
            << depth << ": " << adaptivePsnr << " dB against " << fixedPsnr << " dB";
        EXPECT_GT(adaptivePsnr, 36) << depth;
    }
}

// An image of n distinct colours, each in a run of its own, in a varied order.
RgbImage Colours(int32_t n, int32_t width, int32_t height) {
    RgbImage image{width, height, Bytes(static_cast<size_t>(width) * height * 3)};
    for (int32_t i = 0; i < width * height; ++i) {
        const uint32_t c = static_cast<uint32_t>((i / 5 * 37) % n);
        image.pixels[3 * i] = static_cast<uint8_t>(c * 7);
        image.pixels[3 * i + 1] = static_cast<uint8_t>(c >> 3 ^ 0x5A);
        image.pixels[3 * i + 2] = static_cast<uint8_t>(c % 5 * 60);
    }
    return image;
}

// Up to 256 colours come back exactly, in one pass and in two (a budget too
// small for the image), RLE8 included; a 257th sends the image through the
// quantiser, still close.
TEST_F(ConvertExport, AdaptivePaletteKeepsUpTo256ColoursExactly) {
    struct Case {
        const char* name;
        RgbImage image;
        bool exact;
    };
    const Case cases[] = {
        {"graphic", bmpx::samples::Graphic(160, 120), true},
        {"c256", Colours(256, 61, 47), true},
        {"c257", Colours(257, 61, 47), false},
    };
    for (const Case& c : cases) {
        const std::string in = Path(std::string(c.name) + ".ppm");
        WritePpm(in, c.image);
        for (const char* budget : {"67108864", "0"}) {
            for (const char* depth : {"8", "8rle"}) {
                const std::string out = Path(std::string(c.name) + depth + "_" + budget + ".bmp");
                ChildProcess child({kBmpx, "convert", in, out, "--depth", depth},
                                   {{{"BMPX_MEMORY_BUDGET", budget}}, {}});
                const ProcessResult r = child.Wait(60s);
                ASSERT_EQ(r.status, 0) << c.name << " " << depth << ": " << r.err;
                const RgbImage back = RgbOf(ImportBack(out));
                const std::string where = std::string(c.name) + " " + depth + " budget " + budget;
                if (c.exact) {
                    EXPECT_TRUE(back.pixels == c.image.pixels) << where;
                } else {
                    EXPECT_TRUE(back.pixels != c.image.pixels) << where;
                    EXPECT_GT(bmpx::samples::Psnr(c.image, back), 30) << where;
                }
            }
        }
    }
}

// Beyond the budget the rows wait in a temporary file, from a regular file
// and from a pipe, and the palette comes from a histogram: a valid file that
// Pillow reads, close to the photograph, and nothing left in the temporary
// folder.
TEST_F(ConvertExport, TwoPassPaletteBeyondTheBudget) {
    const RgbImage photo = bmpx::samples::Photo(230, 170, 3);
    WritePpm(Path("photo.ppm"), photo);
    const std::string spill = Path("spill");
    ASSERT_EQ(mkdir(spill.c_str(), 0700), 0);
    const ChildEnvironment env{{{"BMPX_MEMORY_BUDGET", "100000"}, {"TMPDIR", spill}}, {}};
    ProcessResult r =
        ChildProcess({kBmpx, "convert", Path("photo.ppm"), Path("file.bmp"), "--depth", "8rle"},
                     env)
            .Wait(60s);
    ASSERT_EQ(r.status, 0) << r.err;
    r = ChildProcess({"/bin/sh", "-c",
                      "cat '" + Path("photo.ppm") + "' | '" + kBmpx + "' convert - '" +
                          Path("pipe.bmp") + "' --depth 8"},
                     env)
            .Wait(60s);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"file.bmp", "pipe.bmp"}) {
        const Bytes file = ReadFile(Path(name));
        ASSERT_GT(file.size(), 1078u) << name;
        EXPECT_EQ(file[28], 8) << name;
        EXPECT_EQ(Compare(Path("photo.ppm"), Path(name), "psnr:32"), "ok") << name;
        const double psnr = bmpx::samples::Psnr(photo, RgbOf(ImportBack(Path(name))));
        EXPECT_GT(psnr, 32) << name;
    }
    EXPECT_TRUE(FolderEntries(spill).empty());
}

// The adaptive palette's bytes depend on the image alone: rows held in
// memory or waiting in a temporary file, mapped on one thread or on every
// core the process may use, from a file or from a pipe, and run after run.
TEST_F(ConvertExport, AdaptivePaletteBytesAreTheSameEveryWay) {
    // Large enough that every core gets rows and the rows go in several bands.
    const RgbImage photo = bmpx::samples::Photo(1100, 720, 8);
    WritePpm(Path("photo.ppm"), photo);
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    const std::string oneCore = "taskset -c " + std::to_string(first) + " ";
    struct Way {
        const char* name;
        const char* budget;
        std::string prefix;  // before bmpx in the shell's command
        bool piped;
    };
    const Way ways[] = {
        {"in memory", "67108864", "", false},       {"again", "67108864", "", false},
        {"one core", "67108864", oneCore, false},   {"spilled", "0", "", false},
        {"spilled, one core", "0", oneCore, false}, {"piped", "0", "", true}};
    Bytes reference;
    for (const Way& way : ways) {
        const std::string out = Path("way.bmp");
        // Put together a piece at a time: g++ 12 takes "text" + temporary for an overlap.
        std::string command = way.prefix;
        for (const std::string& part : {std::string("'"), kBmpx, std::string("' convert "),
                                        std::string(way.piped ? "- < '" : "'"), Path("photo.ppm"),
                                        std::string("' '"), out, std::string("' --depth 8")})
            command += part;
        const ProcessResult r =
            ChildProcess({"/bin/sh", "-c", command}, {{{"BMPX_MEMORY_BUDGET", way.budget}}, {}})
                .Wait(60s);
        ASSERT_EQ(r.status, 0) << way.name << ": " << r.err;
        const Bytes file = ReadFile(out);
        if (reference.empty()) {
            reference = file;
            EXPECT_GT(bmpx::samples::Psnr(photo, RgbOf(ImportBack(out))), 38);
        } else {
            EXPECT_TRUE(file == reference) << way.name;
        }
    }
}

}  // namespace
