// bmpx convert IN OUT.bmp --ask: the options dialog before the write, the
// depth the user chose in the file, and nothing written on Cancel. A script
// drives the headless dialog; the screen tests drive the real window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/run_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
const std::string kBmpx = BMP_BUILD_DIR "/bmpx";

// Each test starts with a small picture in a fresh folder, converts it with --ask and then looks
// at what is in the folder. Written reads the result back from the BMP header, while
// NothingWritten proves that a refused or cancelled run left no trace.
class ConvertAsk : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::path(temp.path());
        // A 2 x 2 binary PPM: red, green, blue, white.
        input = (folder / "in.ppm").string();
        // The length is given because the pixels contain zero bytes, at which a plain string
        // insertion would stop. It is 11 bytes of header plus 4 pixels of 3 bytes, 23 in all.
        std::ofstream(input, std::ios::binary)
            .write("P6\n2 2\n255\n\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff", 23);
        output = (folder / "out.bmp").string();
    }

    // The name is fixed and each call overwrites the last script. NothingWritten expects exactly
    // this name, so the two must change together.
    std::string Script(const std::string& text) {
        std::string path = (folder / "script").string();
        std::ofstream(path) << text;
        return path;
    }

    // The output path is read at the time of the call, so a test can point it at another file
    // first. DISPLAY is removed, which leaves a script as the only way to answer the dialog.
    ProcessResult Convert(std::vector<std::string> extra) {
        std::vector<std::string> argv = {kBmpx, "convert", input, output};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunProcess(argv, {{}, {"DISPLAY"}});
    }

    // Bits per pixel and compression from the info header.
    std::pair<int, int> Written() const {
        std::ifstream in(output, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
        // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes together. A
        // missing or shorter file gives {-1, -1}, which matches no expected case, and keeps the
        // indexing below in range.
        if (bytes.size() < 54) return {-1, -1};
        // Both values are little-endian: bytes 0x10 and 0x00 at offset 28 give 16 bits per pixel.
        // Compression is a 32-bit field, but its low half is enough for the values 0 and 1
        // expected here.
        return {bytes[28] | bytes[29] << 8, bytes[30] | bytes[31] << 8};
    }

    // Nothing of the output, not even a temporary file, is left in the folder.
    bool NothingWritten() const {
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            std::string name = e.path().filename().string();
            // Any other name counts as output, so a leftover temporary file fails the check just
            // as out.bmp would.
            if (name != "in.ppm" && name != "script") return false;
        }
        return true;
    }

    temp_folder::TempFolder temp;
    fs::path folder;
    std::string input;
    std::string output;
};

TEST_F(ConvertAsk, WritesTheChosenDepth) {
    struct Case {
        std::vector<std::string> depth;
        const char* script;
        int bits;
        int compression;
    };
    // Without --depth the dialog opens at 24, as the lone Enter shows. Neighbouring rows expect
    // different results, so a file left by the row before cannot pass for the new one.
    const Case cases[] = {
        {{}, "click 1002\nkey enter\n", 16, 0},
        {{}, "key enter\n", 24, 0},
        {{"--depth", "32"}, "click 1\n", 32, 0},
        {{"--depth", "16"}, "key shift+tab\nkey up\nkey enter\n", 8, 1},
        {{}, "click 1000\nclick 1\n", 8, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> extra = c.depth;
        extra.insert(extra.end(), {"--ask", "--script", Script(c.script)});
        // Every row writes to the same out.bmp, so from the second row on the conversion replaces
        // an existing file.
        ProcessResult r = Convert(extra);
        EXPECT_EQ(r.status, 0) << c.script << r.err;
        EXPECT_EQ(Written(), std::make_pair(c.bits, c.compression)) << c.script;
    }
}

TEST_F(ConvertAsk, CancelWritesNothing) {
    // The four ways out are Escape, Cancel after a changed choice, the close box and a script that
    // ends with the dialog still open.
    for (const char* script : {"key escape\n", "click 1004\nclick 2\n", "close\n", ""}) {
        ProcessResult r = Convert({"--ask", "--script", Script(script)});
        EXPECT_EQ(r.status, 1) << script;
        EXPECT_EQ(r.err, "bmpx: cancelled\n") << script;
        EXPECT_TRUE(NothingWritten()) << script;
    }
}

TEST_F(ConvertAsk, CancelLeavesAnOldFileAlone) {
    // The old file is closed before the conversion starts. Finding its text unchanged afterwards
    // shows that the output is not opened or truncated before the user has accepted.
    std::ofstream(output) << "old";
    ProcessResult r = Convert({"--ask", "--script", Script("key escape\n")});
    EXPECT_EQ(r.status, 1);
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "old");
}

TEST_F(ConvertAsk, MistakesInOneSentence) {
    struct Case {
        std::vector<std::string> extra;
        bool pngOutput;
        int status;
        std::string err;
    };
    // A missing display is a failure at run time, status 1; asking for a non-BMP output or giving
    // --script alone is a wrong command line, status 2. The script "x" need not exist, as the
    // options are refused first.
    const Case cases[] = {
        {{"--ask"},
         false,
         1,
         "bmpx: no display is reachable to show the options dialog on (is DISPLAY set?).\n"},
        {{"--ask"}, true, 2, "bmpx: --ask applies only to BMP output.\nTry 'bmpx --help'.\n"},
        {{"--script", "x"}, false, 2, "bmpx: --script goes with --ask.\nTry 'bmpx --help'.\n"},
    };
    for (const Case& c : cases) {
        // The output's extension makes this a PNG conversion. The path is put back at the end of
        // the loop body so that the next row asks for a BMP again.
        if (c.pngOutput) output = (folder / "out.png").string();
        ProcessResult r = Convert(c.extra);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(NothingWritten()) << c.err;
        output = (folder / "out.bmp").string();
    }
}

}  // namespace
