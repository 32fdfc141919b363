// ReadImage through the built module on real memory and file storages: every
// depth and variant the reader accepts, against what the receptor received
// byte for byte; the offer, the description and the order of the calls.
#include <gtest/gtest.h>

#include "tests/import/reader_fixture.h"

namespace import_test {
namespace {

// RGB of table entries (black for -1), padded with zeros to `rowBytes`.
Bytes Colours(std::initializer_list<int> entries, size_t rowBytes) {
    Bytes out;
    for (int i : entries) {
        // The test for -1 has to come before the cast, because uint32_t(-1) is 4294967295 and
        // would be taken for a table entry. The three zero bytes stand for a pixel whose index has
        // no colour in the file.
        const Bytes c = i < 0 ? Bytes{0, 0, 0} : TableColour(uint32_t(i));
        out.insert(out.end(), c.begin(), c.end());
    }
    // Ten entries give 30 bytes, which grow to a row of 32. The same call would cut a longer row
    // short, so rowBytes must be at least three times the number of entries.
    out.resize(rowBytes, 0);
    return out;
}

// Joins the parts in the order given. The variants use it to put a gap straight after a colour
// table and to write a two-row pixel block one row at a time.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The three 32-bit masks of a bit-field file, 12 bytes in the order red, green, blue. They are
// handed to BmpFile in the place of the colour table, between the header and the pixels.
Bytes Masks(uint32_t r, uint32_t g, uint32_t b) {
    Bytes out;
    Put32(out, r);
    Put32(out, g);
    Put32(out, b);
    return out;
}

// One row as the receptor should get it, with its padding. The index counts from the top of the
// image, so in a bottom-up file of height 2 the first stored row has index 1 and the second has
// index 0.
struct Expected {
    int32_t index;
    Bytes bytes;
};

struct Variant {
    const char* name;
    Bytes file;
    int pick;  // the offered layout that the receptor takes
    // In the order of arrival, which is the order in the file and not that of the indices. A
    // bottom-up image therefore lists its highest index first.
    std::vector<Expected> rows;
};

// The table behind EveryVariantRowByRow. One reader takes the variants in this order, and some
// lean on it: the two-colour file with index 7 comes after a file with 16 colours, so an entry
// kept from the earlier table would show up where black is expected.
std::vector<Variant> Variants() {
    // These entries take 4 bytes each, which the explicit data offsets rely on: 14 + 40 + 8 + 6 =
    // 68 is two headers, two entries and the gap, and 16 entries give the 64 of the RLE4 variant.
    // Core-header files build their own tables with 3-byte entries.
    const Bytes table2 = ColourTable(2), table4 = ColourTable(4), table16 = ColourTable(16);
    // Filler that differs from the expected pixels, so a reader that ignored the data offset and
    // went on right after the table would deliver wrong rows.
    const Bytes gap = Hex("EE EE EE EE EE EE");
    // Worked values: the 2-bit byte 1B is 00 01 10 11, so indices 0, 1, 2, 3. The 16-bit word 07E0
    // read as 5-5-5 has red 1, green 31 and blue 0, hence 08 FF 00; as 5-6-5 it is pure green, 00
    // FF 00. In RLE8, 02 01 is two pixels of index 1, 00 00 ends the row and 00 01 ends the image;
    // pixels left unset come out as index 0.
    return {
        {"1-bit indices as stored",
         BmpFile(InfoHeader({.width = 10, .height = 2, .bits = 1, .coloursUsed = 2}), table2,
                 Hex("80 40 00 00  FF C0 00 00")),
         0,
         {{1, Hex("80 40 00 00")}, {0, Hex("FF C0 00 00")}}},
        {"1-bit to RGB",
         BmpFile(InfoHeader({.width = 10, .height = 2, .bits = 1, .coloursUsed = 2}), table2,
                 Hex("80 40 00 00  FF C0 00 00")),
         1,
         {{1, Colours({1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 32)},
          {0, Colours({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 32)}}},
        {"1-bit of width 33 goes out in rows of 8 bytes",
         BmpFile(InfoHeader({.width = 33, .bits = 1, .coloursUsed = 2}), table2,
                 Hex("01 02 03 04 80 00 00 00")),
         0,
         {{0, Hex("01 02 03 04 80 00 00 00")}}},
        {"2-bit to RGB",
         BmpFile(InfoHeader({.width = 5, .bits = 2}), table4, Hex("1B C0 00 00")),
         1,
         {{0, Colours({0, 1, 2, 3, 3}, 16)}}},
        {"4-bit to RGB",
         BmpFile(InfoHeader({.width = 3, .bits = 4}), table16, Hex("12 30 00 00")),
         1,
         {{0, Colours({1, 2, 3}, 12)}}},
        {"8-bit with a short table: the pixels follow it",
         BmpFile(InfoHeader({.width = 2, .bits = 8, .coloursUsed = 16}), table16,
                 Hex("05 0F 00 00")),
         1,
         {{0, Colours({5, 15}, 8)}}},
        {"8-bit: an index past the table is black",
         BmpFile(InfoHeader({.width = 2, .bits = 8, .coloursUsed = 2}), table2, Hex("01 07 00 00")),
         1,
         {{0, Colours({1, -1}, 8)}}},
        {"8-bit with 300 colours: the surplus entries are skipped",
         BmpFile(InfoHeader({.width = 2, .bits = 8, .coloursUsed = 300}), ColourTable(300),
                 Hex("02 03 00 00")),
         1,
         {{0, Colours({2, 3}, 8)}}},
        {"a gap after the table, as the data offset says",
         BmpFile(InfoHeader({.width = 2, .bits = 8, .coloursUsed = 2}), Cat({table2, gap}),
                 Hex("01 00 00 00"), 14 + 40 + 8 + 6),
         0,
         {{0, Hex("01 00 00 00")}}},
        {"a data offset inside the table is passed over",
         BmpFile(InfoHeader({.width = 2, .bits = 8, .coloursUsed = 2}), table2, Hex("01 00 00 00"),
                 20),
         0,
         {{0, Hex("01 00 00 00")}}},
        {"16-bit, 5-5-5",
         BmpFile(InfoHeader({.width = 2, .bits = 16}), {}, Hex("FF 7F 00 7C")),
         0,
         {{0, Hex("FF FF FF FF 00 00 00 00")}}},
        {"16-bit without bit fields is 5-5-5 whatever the pixels hold",
         BmpFile(InfoHeader({.width = 1, .bits = 16}), {}, Hex("E0 07 00 00")),
         0,
         {{0, Hex("08 FF 00 00")}}},
        {"16-bit bit fields 5-6-5",
         BmpFile(InfoHeader({.width = 2, .bits = 16, .compression = 3}),
                 Masks(0xF800, 0x07E0, 0x001F), Hex("E0 07 21 08")),
         0,
         {{0, Hex("00 FF 00 08 04 08 00 00")}}},
        {"24-bit bottom-up",
         BmpFile(InfoHeader({.height = 2}), {}, Hex("01 02 03 00 04 05 06 00")),
         0,
         {{1, Hex("03 02 01 00")}, {0, Hex("06 05 04 00")}}},
        {"24-bit top-down",
         BmpFile(InfoHeader({.height = -2}), {}, Hex("01 02 03 00 04 05 06 00")),
         0,
         {{0, Hex("03 02 01 00")}, {1, Hex("06 05 04 00")}}},
        // Read in place, then cleared: the receptor never sees the file's padding.
        {"24-bit rows go out with zero padding whatever the file holds there",
         BmpFile(
             InfoHeader({.width = 7, .height = 2}), {},
             Cat({Hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 EE EE EE"),
                  Hex("21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 AB CD EF")})),
         0,
         {{1, Hex("03 02 01 06 05 04 09 08 07 0C 0B 0A 0F 0E 0D 12 11 10 15 14 13 00 00 00")},
          {0, Hex("23 22 21 26 25 24 29 28 27 2C 2B 2A 2F 2E 2D 32 31 30 35 34 33 00 00 00")}}},
        {"24-bit with a colour table to skip",
         BmpFile(InfoHeader({.coloursUsed = 2}), table2, Hex("01 02 03 00")),
         0,
         {{0, Hex("03 02 01 00")}}},
        {"32-bit with its fourth byte as alpha",
         BmpFile(InfoHeader({.width = 3, .bits = 32}), {},
                 Hex("10 20 30 40  11 21 31 00  12 22 32 FF")),
         0,
         {{0, Hex("30 20 10 40  31 21 11 00  32 22 12 FF")}}},
        {"32-bit to RGB",
         BmpFile(InfoHeader({.bits = 32}), {}, Hex("10 20 30 40")),
         1,
         {{0, Hex("30 20 10 00")}}},
        {"32-bit bit fields, default masks, keep alpha",
         BmpFile(InfoHeader({.bits = 32, .compression = 3}), Masks(0xFF0000, 0xFF00, 0xFF),
                 Hex("10 20 30 40")),
         0,
         {{0, Hex("30 20 10 40")}}},
        {"32-bit bit fields with colour in the top byte are opaque",
         BmpFile(InfoHeader({.bits = 32, .compression = 3}), Masks(0xFF000000, 0xFF0000, 0xFF00),
                 Hex("10 20 30 40")),
         0,
         {{0, Hex("40 30 20 FF")}}},
        {"core header, 1-bit",
         BmpFile(CoreHeader(10, 1, 1), ColourTable(2, 3), Hex("80 40 00 00")),
         1,
         {{0, Colours({1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 32)}}},
        {"core header, 4-bit",
         BmpFile(CoreHeader(2, 1, 4), ColourTable(16, 3), Hex("F1 00 00 00")),
         1,
         {{0, Colours({15, 1}, 8)}}},
        {"core header, 8-bit, bottom-up",
         BmpFile(CoreHeader(1, 2, 8), ColourTable(256, 3), Hex("C8 00 00 00  07 00 00 00")),
         1,
         {{1, Colours({200}, 4)}, {0, Colours({7}, 4)}}},
        {"core header, 2-bit: no table, so black",
         BmpFile(CoreHeader(4, 1, 2), {}, Hex("1B 00 00 00")),
         1,
         {{0, Colours({-1, -1, -1, -1}, 12)}}},
        {"core header, 24-bit",
         BmpFile(CoreHeader(1, 1, 24), {}, Hex("01 02 03 00")),
         0,
         {{0, Hex("03 02 01 00")}}},
        {"RLE8 indices",
         BmpFile(
             InfoHeader({.width = 4, .height = 2, .bits = 8, .compression = 1, .coloursUsed = 2}),
             table2, Hex("02 01 00 00  01 01 00 01")),
         0,
         {{1, Hex("01 01 00 00")}, {0, Hex("01 00 00 00")}}},
        {"RLE8 to RGB, rows of 3 bytes a pixel",
         BmpFile(
             InfoHeader({.width = 4, .height = 2, .bits = 8, .compression = 1, .coloursUsed = 2}),
             table2, Hex("02 01 00 00  01 01 00 01")),
         1,
         {{1, Colours({1, 1, 0, 0}, 12)}, {0, Colours({1, 0, 0, 0}, 12)}}},
        {"RLE4 top-down after a gap",
         BmpFile(InfoHeader({.width = 4, .height = -2, .bits = 4, .compression = 2}),
                 Cat({table16, gap}), Hex("04 12 00 00 01 30 00 01"), 14 + 40 + 64 + 6),
         0,
         {{0, Hex("12 12 00 00")}, {1, Hex("30 00 00 00")}}},
    };
}

class ReadImage : public ReaderFixture, public testing::WithParamInterface<Storage> {};

TEST_P(ReadImage, EveryVariantRowByRow) {
    // The fixture makes one codec instance per test, so the variants share it, and whatever an
    // import leaves in the record is there when the next one starts.
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.name);
        // The pick is an index into the layouts on offer. The same 1-bit file of width 10 gives
        // rows of 4 bytes with pick 0, the indices, and rows of 32 bytes with pick 1, the RGB
        // values.
        const Outcome got = Import(v.file, [&](RecordingReceptor& r) { r.pickLayout = v.pick; });
        EXPECT_EQ(got.result, kOk) << std::hex << got.result;
        const RecordingReceptor& r = *got.receptor;
        // Fatal, since the loop below indexes both lists by the same i. A wrong count ends the
        // whole test, so later variants do not run.
        ASSERT_EQ(r.rows.size(), v.rows.size());
        for (size_t i = 0; i < v.rows.size(); ++i) {
            EXPECT_EQ(r.rows[i].index, v.rows[i].index) << "row " << i;
            // Compared as hex text, so that a failure prints readable bytes.
            EXPECT_EQ(ToHex(r.rows[i].bytes), ToHex(v.rows[i].bytes)) << "row " << i;
        }
        // The complete list of calls, so an extra, missing or misplaced one fails as well. An
        // image of two rows must give SelectFormat, BeginImage, PutRow, PutRow, EndImage.
        std::vector<std::string> calls = {"SelectFormat", "BeginImage"};
        calls.insert(calls.end(), v.rows.size(), "PutRow");
        calls.push_back("EndImage");
        EXPECT_EQ(r.calls, calls);
        // Only the decoder of a compressed file stays, holding its stream.
        const int64_t streams =
            host.monitor().liveObjects("MemoryStream") + host.monitor().liveObjects("FileStream");
        // This also bounds what builds up over the loop: the two RLE8 variants follow one another,
        // and after the second the count must still be 1, so the first decoder and its stream have
        // to be gone by then.
        EXPECT_EQ(streams, record()->rle ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, ReadImage, testing::Values(Storage::kMemory, Storage::kFile),
                         [](const testing::TestParamInfo<Storage>& info) {
                             return info.param == Storage::kMemory ? "Memory" : "File";
                         });

// One file, the layout to take and what the reader should then offer and describe. The cases fill
// it by position, so a new or moved field means changing each of them.
struct Offer {
    const char* name;
    Bytes file;
    int pick;
    std::vector<PixelLayout> layouts;
    // 1 for bottom-up and 0 for top-down. A height of 0 counts as top-down.
    int32_t rowOrder;
    // Height comes first: the image of width 10 and height 3 is written {3, 10}.
    ImageSize size;
    // These follow the layout taken, not the depth of the file: the 1-bit file is 1 and 1 as
    // indices but 3 and 8 as RGB. RGBA gives 4 and 8.
    int16_t components, componentBits;
    // Rounded up to a multiple of 4: ten RGB pixels need 30 bytes and take 32, ten 1-bit pixels
    // need 2 and take 4.
    int32_t rowBytes;
    // Dots per inch, rounded from pixels per metre times 0.0254: 2835 gives 72 and 3780 gives 96.
    // If either axis is zero, negative or rounds to 0, as 19 does at 0.48, both become 72, even
    // when the other one is usable.
    int32_t hResolution, vResolution;
    // The count is the header's number of important colours or, when that is 0, the full range of
    // the depth; the size is the number of entries taken from the file. With 8 bits, 16 colours
    // used and 0 important they are 256 and 16. Both are capped at the range of the depth, and
    // both are 0 for a file without a palette.
    int32_t paletteCount, paletteSize;
};

using ReaderOffer = ReaderFixture;

TEST_F(ReaderOffer, OfferAndDescription) {
    // The order within these lists matters: it is compared with the offer, and pick selects from
    // it the layout that the description must name.
    const std::vector<PixelLayout> kIndexedOrRgb = {kLayoutIndexed, kLayoutRGB};
    const std::vector<PixelLayout> kRgbOnly = {kLayoutRGB};
    const std::vector<PixelLayout> kRgbaOrRgb = {kLayoutRGBA, kLayoutRGB};
    // Ten 1-bit pixels fill 2 bytes, padded to 4, so three rows take 12 bytes.
    const Bytes oneBit =
        BmpFile(InfoHeader({.width = 10, .height = 3, .bits = 1}), ColourTable(2), Bytes(12, 0));
    const Offer cases[] = {
        {"1-bit indexed", oneBit, 0, kIndexedOrRgb, 1, {3, 10}, 1, 1, 4, 72, 72, 2, 2},
        {"1-bit as RGB", oneBit, 1, kIndexedOrRgb, 1, {3, 10}, 3, 8, 32, 72, 72, 2, 2},
        {"8-bit, 16 colours used, important 0",
         BmpFile(InfoHeader({.bits = 8, .coloursUsed = 16}), ColourTable(16), Bytes(4, 0)),
         0,
         kIndexedOrRgb,
         1,
         {1, 1},
         1,
         8,
         4,
         72,
         72,
         256,
         16},
        {"4-bit, counts capped at 16",
         BmpFile(InfoHeader({.bits = 4, .coloursUsed = 40, .important = 20}), ColourTable(40),
                 Bytes(4, 0)),
         0,
         kIndexedOrRgb,
         1,
         {1, 1},
         1,
         4,
         4,
         72,
         72,
         16,
         16},
        {"2-bit, important colours kept",
         BmpFile(InfoHeader({.bits = 2, .important = 3}), ColourTable(4), Bytes(4, 0)),
         0,
         kIndexedOrRgb,
         1,
         {1, 1},
         1,
         2,
         4,
         72,
         72,
         3,
         4},
        {"16-bit",
         BmpFile(InfoHeader({.width = 3, .bits = 16}), {}, Bytes(8, 0)),
         0,
         kRgbOnly,
         1,
         {1, 3},
         3,
         8,
         12,
         72,
         72,
         0,
         0},
        {"24-bit top-down, 1 pixel, 2835 and 3780 per metre",
         BmpFile(InfoHeader({.height = -1, .yPixelsPerMetre = 3780, .coloursUsed = 2}),
                 ColourTable(2), Bytes(4, 0)),
         0,
         kRgbOnly,
         0,
         {1, 1},
         3,
         8,
         4,
         72,
         96,
         0,
         0},
        {"32-bit, 3 pixels, RGBA",
         BmpFile(InfoHeader({.width = 3, .bits = 32}), {}, Bytes(12, 0)),
         0,
         kRgbaOrRgb,
         1,
         {1, 3},
         4,
         8,
         12,
         72,
         72,
         0,
         0},
        {"no resolution: 72 both ways",
         BmpFile(InfoHeader({.xPixelsPerMetre = 0, .yPixelsPerMetre = 3780}), {}, Bytes(4, 0)),
         0,
         kRgbOnly,
         1,
         {1, 1},
         3,
         8,
         4,
         72,
         72,
         0,
         0},
        {"a resolution that rounds below 1 dot per inch",
         BmpFile(InfoHeader({.xPixelsPerMetre = 3780, .yPixelsPerMetre = 19}), {}, Bytes(4, 0)),
         0,
         kRgbOnly,
         1,
         {1, 1},
         3,
         8,
         4,
         72,
         72,
         0,
         0},
        {"a negative resolution",
         BmpFile(InfoHeader({.xPixelsPerMetre = -3780, .yPixelsPerMetre = 3780}), {}, Bytes(4, 0)),
         0,
         kRgbOnly,
         1,
         {1, 1},
         3,
         8,
         4,
         72,
         72,
         0,
         0},
        {"40 per metre round to 1 dot per inch",
         BmpFile(InfoHeader({.xPixelsPerMetre = 40, .yPixelsPerMetre = 40}), {}, Bytes(4, 0)),
         0,
         kRgbOnly,
         1,
         {1, 1},
         3,
         8,
         4,
         1,
         1,
         0,
         0},
        {"height 0: top-down with no rows",
         BmpFile(InfoHeader({.height = 0}), {}, {}),
         0,
         kRgbOnly,
         0,
         {0, 1},
         3,
         8,
         4,
         72,
         72,
         0,
         0},
        // No rows need no row buffers, however wide: 2^28 pixels would take 768 MiB a row.
        {"height 0 and a huge width: no rows",
         BmpFile(InfoHeader({.width = 1 << 28, .height = 0}), {}, {}),
         0,
         kRgbOnly,
         0,
         {0, 1 << 28},
         3,
         8,
         3 << 28,
         72,
         72,
         0,
         0},
        {"core header, 4-bit",
         BmpFile(CoreHeader(3, 2, 4), ColourTable(16, 3), Bytes(8, 0)),
         1,
         kIndexedOrRgb,
         1,
         {2, 3},
         3,
         8,
         12,
         72,
         72,
         16,
         16},
        {"core header, 2-bit has no table",
         BmpFile(CoreHeader(3, 1, 2), {}, Bytes(4, 0)),
         0,
         kIndexedOrRgb,
         1,
         {1, 3},
         1,
         2,
         4,
         72,
         72,
         0,
         0},
    };
    for (const Offer& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = Import(c.file, [&](RecordingReceptor& r) { r.pickLayout = c.pick; });
        ASSERT_EQ(got.result, kOk) << std::hex << got.result;
        const RecordingReceptor& r = *got.receptor;
        EXPECT_EQ(r.offeredLayouts, c.layouts);
        // Fatal, because the next two lines read element 0.
        ASSERT_EQ(r.offeredSizes.size(), 1u);
        EXPECT_EQ(r.offeredSizes[0].height, c.size.height);
        EXPECT_EQ(r.offeredSizes[0].width, c.size.width);
        EXPECT_EQ(r.offeredRowOrders, std::vector<int32_t>{c.rowOrder});
        EXPECT_EQ(r.fifth, 0u);
        // Must hold before the description is dereferenced below.
        ASSERT_TRUE(r.description);
        const ImageDescription& d = *r.description;
        EXPECT_EQ(d.height, c.size.height);
        EXPECT_EQ(d.width, c.size.width);
        EXPECT_EQ(d.layout, c.layouts[c.pick]);
        EXPECT_EQ(d.components, c.components);
        EXPECT_EQ(d.componentBits, c.componentBits);
        EXPECT_EQ(d.rowBytes, c.rowBytes);
        EXPECT_EQ(d.hResolution, c.hResolution);
        EXPECT_EQ(d.vResolution, c.vResolution);
        EXPECT_EQ(d.reserved, 0u);
        EXPECT_EQ(d.paletteCount, c.paletteCount);
        EXPECT_EQ(d.paletteSize, c.paletteSize);
        // The file's colours as 16-bit values, c * 257; nothing past them.
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry& e = d.palette[i];
            // The bound is the size, not the count. With 2 bits and 3 important colours the fourth
            // entry must still be filled, and of the 40 colours in the 4-bit file those from 16 on
            // must stay zero.
            const Bytes rgb = i < c.paletteSize ? TableColour(uint32_t(i)) : Bytes{0, 0, 0};
            EXPECT_EQ(e.flags, 0);
            // The factor 257 repeats the byte in both halves of the 16-bit value, so 0 stays 0 and
            // 255 becomes 65535, the full range.
            EXPECT_EQ(e.red, rgb[0] * 257) << "entry " << i;
            EXPECT_EQ(e.green, rgb[1] * 257) << "entry " << i;
            EXPECT_EQ(e.blue, rgb[2] * 257) << "entry " << i;
        }
        // Ties the rows to the description: PutRow has to deliver the row length announced there.
        // With height 0 there are no rows to look at.
        for (const ReceivedRow& row : r.rows) EXPECT_EQ(row.bytes.size(), size_t(c.rowBytes));
    }
}

// The two signature bytes alone decide, on a stream of the check's own.
TEST_F(ReaderOffer, CheckFormat) {
    // 0 means the signature matches and 1 that it does not, which includes lower case and swapped
    // bytes. Fewer than two bytes are an error instead of a mismatch, while bytes after the second
    // make no difference.
    const std::pair<Bytes, ZefResult> cases[] = {
        {Hex("42 4D"), 0}, {Hex("42 4D 00 01 02"), 0}, {Hex("42 41"), 1},        {Hex("62 6D"), 1},
        {Hex("4D 42"), 1}, {{}, kErrInvalid},          {Hex("42"), kErrInvalid},
    };
    for (Storage where : {Storage::kMemory, Storage::kFile}) {
        for (const auto& [bytes, expected] : cases) {
            SCOPED_TRACE(ToHex(bytes));
            const StorageSpec storage = AddStorage(bytes, where);
            EXPECT_EQ(reader->CheckFormat(&storage, 0), expected);
            // Checked after each call, so the stream and services that a check uses must be gone
            // on the mismatch and error paths too.
            EXPECT_EQ(LiveStreams() + LiveServices(), 0) << host.monitor().Report();
        }
    }
}

TEST_F(ReaderOffer, SmallOperations) {
    int32_t count = 0;
    EXPECT_EQ(reader->GetReceptorTypeCount(&count), kOk);
    EXPECT_EQ(count, 1);
    // A null result pointer is accepted here, unlike in GetReceptorType below, which answers
    // kErrInvalid.
    EXPECT_EQ(reader->GetReceptorTypeCount(nullptr), kOk);
    ZefId id{};
    EXPECT_EQ(reader->GetReceptorType(0, &id), kOk);
    EXPECT_EQ(std::memcmp(&id, &kIdIZefReceptorPixels, sizeof id), 0);
    // With a count of 1 the only valid index is 0, so this is the first one past the end.
    EXPECT_EQ(reader->GetReceptorType(1, &id), kErrInvalid);
    EXPECT_EQ(reader->GetReceptorType(0, nullptr), kErrInvalid);
    EXPECT_EQ(reader->SetStorage(nullptr), kOk);
    // Preset to a value other than 0, so that the 0 expected afterwards proves that the call wrote
    // it.
    uint32_t out = 7;
    EXPECT_EQ(reader->Reserved7(&out), kOk);
    EXPECT_EQ(out, 0u);
    out = 7;
    EXPECT_EQ(reader->Reserved9(3, &out), kOk);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(reader->Reserved8(nullptr), kOk);
    EXPECT_EQ(reader->Reserved11(nullptr), kOk);
    EXPECT_EQ(reader->Reserved6(1), kOk);
    EXPECT_EQ(reader->Reserved12(1, 2, 3), kOk);
    EXPECT_EQ(reader->Reserved13(1), kOk);
}

}  // namespace
}  // namespace import_test
