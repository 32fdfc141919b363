// The one set of reading rules: what the parser accepts, where it says the
// pixels start, and the reason it gives for each refusal, in words.
#include "translator/format/bmp_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/bmp_builder.h"
#include "translator/format/output_depth.h"
#include "translator/format/refusal_text.h"

namespace {

using bmp_test::BmpFile;
using bmp_test::Bytes;
using bmp_test::ColourTable;
using bmp_test::CoreHeader;
using bmp_test::Info;
using bmp_test::InfoHeader;

// Builds BMP files in memory, hands them to ParseBmp and compares the refusal, its sentence and
// the header fields with expected values. With makes an Info, File or BmpFile turns it into bytes,
// and Parse runs the parser in its default reading and gathers the results in one value. Tests of
// the adapted reading call ParseBmp directly, because Parse has no argument for it. The last test
// needs no file: it checks how option entries map to an output depth.
struct Parsed {
    BmpRefusal refusal;
    BmpHeader header;
    std::string sentence;
};

// The sentence is made from the refusal and the header together, so ParseBmp has to fill in the
// field at fault even when it refuses: "a BMP header of 77 bytes" takes its 77 from there. The
// palette is local and dropped on return, so callers see its counts but not its colours.
Parsed Parse(const Bytes& file) {
    Parsed p{};
    PaletteEntry palette[256] = {};
    p.refusal = ParseBmp(file.data(), file.size(), file.size(), &p.header, palette);
    p.sentence = RefusalSentence(p.refusal, p.header);
    return p;
}

// A 2 x 2 file of `bits` per pixel with a full table where it has one.
Bytes File(Info info, size_t cut = 0) {
    // A width of 0 turns into 2, so a width to be refused has to be given as a negative number.
    info.width = info.width ? info.width : 2;
    // The limit of 8 keeps the shift small: 3 bits give 8 entries, 8 bits give 256, and 24 bits
    // give no table.
    const uint32_t entries = info.bits <= 8 ? 1u << info.bits : 0;
    // The pixels of up to two rows, none for sizes no test file holds.
    const bool small = info.width > 0 && info.width < 4096 && info.height > INT32_MIN;
    // Rows are padded to whole 4-byte units: 2 pixels of 24 bits are 48 bits, (48 + 31) / 32 is 2,
    // so 8 bytes.
    const size_t rowBytes = small ? (size_t(info.width) * info.bits + 31) / 32 * 4 : 0;
    // abs(INT32_MIN) is undefined, hence the height test in `small`. A height of 0 gives no rows,
    // which leaves the table or the masks at the end of the file, where a cut can reach them.
    const size_t rows = small ? std::min<size_t>(2, size_t(std::abs(info.height))) : 0;
    // The table follows the depth and not coloursUsed, so a case can claim more entries than the
    // file has. With compression 3 it gives way to 12 bytes, three masks of 4 bytes.
    Bytes table = ColourTable(info.compression == 3 ? 0 : entries);
    if (info.compression == 3) table = Bytes(12, 0);
    Bytes file = BmpFile(InfoHeader(info), table, Bytes(rowBytes * rows, 0));
    // The cut comes off the end and must not exceed the file size, since the unsigned subtraction
    // would wrap. With height 0, a cut of 6 leaves half of the 12 mask bytes.
    file.resize(file.size() - cut);
    return file;
}

// The height is set before `change` runs, so a case can still replace it.
Info With(const std::function<void(Info&)>& change) {
    Info info;
    info.height = 2;
    change(info);
    return info;
}

// `file` with its width field made 0, which `File` would take for its default.
Bytes WithWidthZero(Bytes file) {
    std::fill(file.begin() + 18, file.begin() + 22, uint8_t{0});
    return file;
}

// Swaps the four size bytes at offset 14 and keeps the rest. The 200 zero bytes make the file
// longer than the largest size asked for, 124, so that it is refused for its version and not for
// ending early.
Bytes WithHeaderSize(uint32_t size) {
    Bytes file = File(With([](Info&) {}));
    bmp_test::Bytes longer(file.begin(), file.begin() + 14);
    bmp_test::Put32(longer, size);
    longer.insert(longer.end(), file.begin() + 18, file.end());
    longer.resize(longer.size() + 200, 0);
    return longer;
}

TEST(BmpHeader, EachRefusalHasItsReasonInWords) {
    const Bytes good = File(With([](Info&) {}));
    Bytes notBmp = good;
    notBmp[0] = 'P';
    const struct {
        const char* name;
        Bytes file;
        BmpRefusal refusal;
        const char* sentence;
    } cases[] = {
        {"no signature", notBmp, BmpRefusal::kNotBmp, "not a BMP file"},
        {"ten bytes", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, BmpRefusal::kEndsInFileHeader,
         "the file ends inside the file header"},
        {"version 4", WithHeaderSize(108), BmpRefusal::kHeaderVersion,
         "BMP version-4 header (108 bytes) is not supported"},
        {"version 5", WithHeaderSize(124), BmpRefusal::kHeaderVersion,
         "BMP version-5 header (124 bytes) is not supported"},
        {"OS/2 2", WithHeaderSize(64), BmpRefusal::kHeaderVersion,
         "the OS/2 version-2 header (64 bytes) is not supported"},
        {"odd size", WithHeaderSize(77), BmpRefusal::kHeaderVersion,
         "a BMP header of 77 bytes is not supported"},
        {"cut header", Bytes(good.begin(), good.begin() + 30), BmpRefusal::kEndsInHeader,
         "the file ends inside the BMP header"},
        {"3 bits", File(With([](Info& i) { i.bits = 3; })), BmpRefusal::kDepth,
         "3 bits per pixel are not supported"},
        {"JPEG", File(With([](Info& i) { i.compression = 4; })), BmpRefusal::kCompression,
         "JPEG compression is not supported"},
        {"compression without a name", File(With([](Info& i) { i.compression = 9; })),
         BmpRefusal::kCompression, "compression 9 is not supported"},
        {"RLE8 at 4 bits", File(With([](Info& i) { i.bits = 4, i.compression = 1; })),
         BmpRefusal::kCompressionDepth, "RLE8 compression with 4 bits per pixel is not supported"},
        {"bit fields at 24", File(With([](Info& i) { i.compression = 3; })),
         BmpRefusal::kCompressionDepth, "bit fields with 24 bits per pixel are not supported"},
        {"width 0", WithWidthZero(good), BmpRefusal::kWidth,
         "the width 0 is not a positive number"},
        {"negative width", File(With([](Info& i) { i.width = -3; })), BmpRefusal::kWidth,
         "the width -3 is not a positive number"},
        {"height -2^31", File(With([](Info& i) { i.height = INT32_MIN; })), BmpRefusal::kHeight,
         "the height is out of range"},
        {"rows too long", File(With([](Info& i) { i.width = 1 << 29, i.bits = 32, i.height = 0; })),
         BmpRefusal::kRowsTooLong, "rows of 536870912 pixels are too long to decode"},
        {"table too large", File(With([](Info& i) { i.coloursUsed = 0xFFFFFFFF; })),
         BmpRefusal::kTableTooLarge, "the colour table claims more entries than a file holds"},
        {"cut masks", File(With([](Info& i) { i.bits = 16, i.compression = 3, i.height = 0; }), 6),
         BmpRefusal::kEndsInMasks, "the file ends inside the colour masks"},
        {"cut table", File(With([](Info& i) { i.bits = 8, i.height = 0; }), 100),
         BmpRefusal::kEndsInColourTable, "the file ends inside the colour table"},
        {"cut pixels", File(With([](Info&) {}), 1), BmpRefusal::kEndsInPixelData,
         "the file ends inside the pixel data"},
        {"good", File(With([](Info&) {})), BmpRefusal::kNone, ""},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.file);
        EXPECT_EQ(p.refusal, c.refusal) << c.name;
        EXPECT_EQ(p.sentence, c.sentence) << c.name;
    }
}

// The pixels start at the end of the table or at the data offset, whichever is later. A full 8-bit
// table ends at 14 + 40 + 1024 = 1078: an offset of 1090 wins and leaves a gap of 12 bytes, while
// 60 loses because it points into the table. A core header has 12 bytes and 3-byte entries, so 14
// + 12 + 48 = 74.
TEST(BmpHeader, PixelsStartAfterTheTableItsSurplusOrTheDataOffset) {
    struct Case {
        const char* name;
        Bytes file;
        uint64_t dataStart;
    };
    Info eight = With([](Info& i) { i.bits = 8; });
    Info surplus = eight;
    surplus.coloursUsed = 300;  // 256 read, 44 skipped
    // At 24 bits the pixels need no table, but its 2 entries of 4 bytes still have to be passed
    // over.
    Info rgbWithTable = With([](Info& i) { i.coloursUsed = 2; });
    const Case cases[] = {
        {"full table", BmpFile(InfoHeader(eight), ColourTable(256), Bytes(8, 0)), 54 + 1024},
        {"surplus entries", BmpFile(InfoHeader(surplus), ColourTable(300), Bytes(8, 0)), 54 + 1200},
        {"table at 24 bits", BmpFile(InfoHeader(rgbWithTable), ColourTable(2), Bytes(16, 0)),
         54 + 8},
        {"gap after the table", BmpFile(InfoHeader(eight), ColourTable(256), Bytes(20, 0), 1090),
         1090},
        {"offset inside the table", BmpFile(InfoHeader(eight), ColourTable(256), Bytes(8, 0), 60),
         54 + 1024},
        {"core header", BmpFile(CoreHeader(2, 2, 4), ColourTable(16, 3), Bytes(8, 0)), 26 + 48},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.file);
        EXPECT_EQ(p.refusal, BmpRefusal::kNone) << c.name << ": " << p.sentence;
        EXPECT_EQ(p.header.dataStart, c.dataStart) << c.name;
    }
}

TEST(BmpHeader, RowsOrderMasksAndPaletteAsTheReaderUsesThem) {
    // The negative height stands for rows stored from the top; the parser reports it as height 2
    // plus a row order.
    Info topDown = With([](Info& i) { i.height = -2, i.bits = 16, i.compression = 3; });
    // The masks follow the 40-byte header in the order red, green, blue, 4 bytes each. These split
    // 16 bits into 5, 6 and 5.
    Bytes masks;
    bmp_test::Put32(masks, 0xF800);
    bmp_test::Put32(masks, 0x07E0);
    bmp_test::Put32(masks, 0x001F);
    Parsed p = Parse(BmpFile(InfoHeader(topDown), masks, Bytes(16, 0)));
    ASSERT_EQ(p.refusal, BmpRefusal::kNone) << p.sentence;
    EXPECT_EQ(p.header.height, 2);
    EXPECT_EQ(p.header.rowOrder, kRowOrderTopDown);
    EXPECT_TRUE(p.header.masksFromFile);
    EXPECT_EQ(p.header.redMask, 0xF800u);
    EXPECT_EQ(p.header.blueMask, 0x001Fu);

    // paletteSize follows coloursUsed, 5 here, and paletteCount the important colours, 3.
    Info important = With([](Info& i) { i.bits = 4, i.coloursUsed = 5, i.important = 3; });
    p = Parse(BmpFile(InfoHeader(important), ColourTable(5), Bytes(8, 0)));
    ASSERT_EQ(p.refusal, BmpRefusal::kNone) << p.sentence;
    EXPECT_EQ(p.header.paletteSize, 5);
    EXPECT_EQ(p.header.paletteCount, 3);
    // 2835 x 0.0254 is 72.009, kept as the whole number 72.
    EXPECT_EQ(p.header.hResolution, 72);  // 2835 per metre
    EXPECT_EQ(p.header.fileRowBytes, 4u);
}

TEST(BmpHeader, EveryHeaderKindByItsSizeAndTheFieldsOfTheLongerOnes) {
    const struct {
        uint32_t size;
        BmpHeaderKind kind;
    } kinds[] = {{12, BmpHeaderKind::kCore},      {40, BmpHeaderKind::kInfo},
                 {52, BmpHeaderKind::kInfoMasks}, {56, BmpHeaderKind::kInfoAlpha},
                 {108, BmpHeaderKind::kV4},       {124, BmpHeaderKind::kV5},
                 {16, BmpHeaderKind::kOs2},       {64, BmpHeaderKind::kOs2},
                 {15, BmpHeaderKind::kUnknown},   {65, BmpHeaderKind::kUnknown},
                 {100, BmpHeaderKind::kUnknown}};
    // 16 and 64 count as kOs2, while their outer neighbours 15 and 65 are unknown.
    for (const auto& k : kinds) EXPECT_EQ(HeaderKindOf(k.size), k.kind) << k.size;

    // A version-5 header with bit fields: the masks inside it, the alpha
    // mask, the colour space and the profile; refused by the module's reading.
    Bytes header = InfoHeader(With([](Info& i) { i.size = 124, i.bits = 32, i.compression = 3; }));
    // These go in right after the first 40 bytes: red, green, blue and alpha mask, then the colour
    // space.
    for (uint32_t v : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0x73524742u})
        bmp_test::Put32(header, v);
    // Zeros up to 108 put the next four values into the last 16 bytes of the 124. The second and
    // third are the profile's offset and size.
    header.resize(108, 0);
    for (uint32_t v : {4u, 300u, 16u, 0u}) bmp_test::Put32(header, v);
    const Bytes file = BmpFile(header, {}, Bytes(16, 0));
    BmpHeader h;
    EXPECT_EQ(ParseBmp(file.data(), file.size(), file.size(), &h, nullptr),
              BmpRefusal::kHeaderVersion);
    // The same bytes pass once the adapted reading is asked for. The profile offset of 300 lies
    // past the end of this 154-byte file, so the parser reports the profile without looking for
    // it.
    EXPECT_EQ(ParseBmp(file.data(), file.size(), file.size(), &h, nullptr, BmpReading::kAdapted),
              BmpRefusal::kNone);
    EXPECT_EQ(h.kind, BmpHeaderKind::kV5);
    // Masks inside the header are told apart from masks after it, and the data start gains no 12
    // bytes for them.
    EXPECT_TRUE(h.masksInHeader);
    EXPECT_FALSE(h.masksFromFile);
    EXPECT_EQ(h.redMask, 0x00FF0000u);
    EXPECT_EQ(h.alphaMask, 0xFF000000u);
    EXPECT_TRUE(h.AlphaStated() && h.AlphaFromFile());
    EXPECT_EQ(h.colourSpace, 0x73524742u);
    EXPECT_EQ(h.profileOffset, 300u);
    EXPECT_EQ(h.profileSize, 16u);
    EXPECT_EQ(h.dataStart, 14u + 124u);

    // A core header whose data offset says 3 entries: the module's reading
    // takes the whole table, the adapted one 3.
    const Bytes core = BmpFile(CoreHeader(2, 2, 8), ColourTable(3, 3), Bytes(8, 0));
    // The whole table would be 256 x 3 = 768 bytes, but the file has 43 bytes in all.
    EXPECT_EQ(Parse(core).refusal, BmpRefusal::kEndsInColourTable);
    // Cleared so that no field of the version-5 header can pass for a result of this parse.
    h = BmpHeader{};
    EXPECT_EQ(ParseBmp(core.data(), core.size(), core.size(), &h, nullptr, BmpReading::kAdapted),
              BmpRefusal::kNone);
    EXPECT_TRUE(h.tableCut);
    EXPECT_EQ(h.paletteSize, 3);
    EXPECT_EQ(h.dataStart, 26u + 9u);
}

// Compression counts at 8 bits, where both 1 and 7 pick RLE, and is ignored at 16. Bit counts of 0
// and below give 24 bits.
TEST(OutputDepth, OptionEntriesPickTheDepthAndUnknownOnesTheDefault) {
    const struct {
        int32_t bits, compression;
        DepthChoice depth;
    } cases[] = {
        {8, 0, kDepth8},   {8, 1, kDepth8Rle}, {8, 7, kDepth8Rle}, {16, 0, kDepth16},
        {16, 1, kDepth16}, {24, 0, kDepth24},  {32, 0, kDepth32},  {4, 0, kDefaultDepth},
        {0, 0, kDepth24},  {-8, 0, kDepth24},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DepthFromEntries(c.bits, c.compression), c.depth)
            << c.bits << "/" << c.compression;
    for (const OutputDepth& d : kOutputDepths) {
        // Addresses are compared, so DepthOf has to return the table's own entry and not a copy.
        EXPECT_EQ(&DepthOf(d.choice), &d);
        // The way back from bits and compression must give the same choice, so two entries with
        // the same pair would fail here.
        EXPECT_EQ(DepthFromEntries(d.bitsPerPixel, int32_t(d.compression)), d.choice) << d.name;
    }
    // Choices with no entry give the default instead of indexing outside the table.
    EXPECT_EQ(DepthOf(5).choice, kDefaultDepth);
    EXPECT_EQ(DepthOf(-1).choice, kDefaultDepth);
}

}  // namespace
