// The RLE8 and RLE4 decoders: tables of code streams against what the
// receptor received, byte for byte; every truncation of a stream; streams
// that arrive in pieces; failures of the stream, the receptor and memory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "runtime/memory_stream.h"
#include "runtime/testing/faults.h"
#include "tests/import/import_test_support.h"
#include "tests/support/failing_new.h"
#include "translator/rle/rle_codec.h"

namespace {

using import_test::Bytes;
using import_test::Hex;
using import_test::ReceivedRow;
using import_test::RecordingReceptor;
using import_test::ToHex;

// A bits value of 8 selects DecodeRle8 and any other value DecodeRle4. The defaults let most table
// rows give only the depth and the size.
struct Image {
    uint32_t bits;
    int32_t width;
    int32_t height;
    int32_t rowOrder = kRowOrderBottomUp;
    PixelLayout layout = kLayoutIndexed;
};

struct Outcome {
    ZefResult result;
    std::vector<ReceivedRow> rows;
    uint64_t reads;  // stream Read calls
};

// Entry 0: 11 22 33, 1: 01 03 07, 2: 02 06 0E, 5: 50 51 52; the rest hold no colour.
ImageDescription Description(PixelLayout layout) {
    // Value initialisation leaves the entries not set below at zero. Each 16-bit component repeats
    // its byte, 0x11 as 0x1111, so the expected 8-bit value is the same whichever half is taken.
    // With six entries, an index such as 0xC8 lies past the palette, and the RGB case expects 00
    // 00 00 for it.
    ImageDescription d{};
    d.layout = layout;
    d.palette[0] = {0, 0x1111, 0x2222, 0x3333};
    d.palette[1] = {0, 0x0101, 0x0303, 0x0707};
    d.palette[2] = {0, 0x0202, 0x0606, 0x0E0E};
    d.palette[5] = {0, 0x5050, 0x5151, 0x5252};
    d.paletteSize = d.paletteCount = 6;
    return d;
}

// Decodes `codes` from a memory stream of the runtime, with `arm` given the
// stream's monitor just before the decode starts.
Outcome Decode(const Image& image, const Bytes& codes,
               const std::function<void(zefrt::Monitor&)>& arm = {}) {
    auto monitor = std::make_shared<zefrt::Monitor>();
    auto stream = zefrt::MakeRef<zefrt::MemoryStream>(std::make_shared<Bytes>(codes), monitor);
    EXPECT_EQ(stream->Open(kStreamRead, 2), kOk);
    auto receptor = zefrt::MakeRef<RecordingReceptor>(monitor);
    const ImageDescription description = Description(image.layout);
    // Only the first byte is set, to the array's own length, and the rest is zero. The size and
    // row order of the image reach the decoder as arguments of the decode call.
    const uint8_t header[40] = {40};
    RleCodec* codec = NewRleCodec(stream.get(), header);
    EXPECT_NE(codec, nullptr);
    // Faults are armed after the stream, receptor and codec exist, so a counted allocation failure
    // falls in the decode and not in this setup. ResetCalls then clears the call counts but must
    // leave the armed faults in place, as the failure tests depend on them.
    if (arm) arm(*monitor);
    monitor->ResetCalls();
    const ZefResult result = image.bits == 8
                                 ? codec->DecodeRle8(receptor.get(), image.width, image.height,
                                                     &description, image.rowOrder)
                                 : codec->DecodeRle4(receptor.get(), image.width, image.height,
                                                     &description, image.rowOrder);
    const uint64_t reads = monitor->Calls("IZefStream::Read");
    // The codec holds its stream until it is deleted, the decode nothing more.
    EXPECT_EQ(stream->referenceCount(), 2u);
    // The count of 2 above is this function's reference plus the codec's. Deleting the codec has
    // to bring it back to 1, after a failed decode too, since each outcome passes through here.
    DeleteRleCodec(codec);
    EXPECT_EQ(stream->referenceCount(), 1u);
    EXPECT_EQ(receptor->referenceCount(), 1u);
    return {result, receptor->rows, reads};
}

struct Row {
    int32_t index;
    const char* hex;
};

struct Case {
    const char* name;
    Image image;
    const char* codes;
    ZefResult result;
    std::vector<Row> rows;
};

// The row count is asserted before the rows are indexed. A failed assertion returns from Check
// alone, so the remaining cases of the table still run. Expected bytes go through Hex and ToHex to
// bring both sides to the same spacing, and a mismatch then prints as hex text.
void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome got = Decode(c.image, Hex(c.codes));
    EXPECT_EQ(got.result, c.result) << std::hex << got.result;
    ASSERT_EQ(got.rows.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
        EXPECT_EQ(got.rows[i].index, c.rows[i].index) << "row " << i;
        EXPECT_EQ(ToHex(got.rows[i].bytes), ToHex(Hex(c.rows[i].hex))) << "row " << i;
    }
}

constexpr int32_t kTopDown = kRowOrderTopDown;

// A code is a count and a value, or 00 followed by 00 for end of line, 01 for end of bitmap, 02
// with a step right and a step down, or a count of 3 or more for an absolute run, padded to an
// even length. A row is handed over when the decoder leaves it, so pixels painted before a stream
// breaks off in the same row are not delivered.
TEST(RleDecoder, Rle8Codes) {
    // Indexed rows are as long as the width rounded up to 4, and that length, not the width, is
    // the limit for painting: 0A 03 at width 5 fills 8 bytes. The same limit holds for deltas. At
    // width 6, a step of 7 from column 1 reaches column 8, the end of the row, and is ignored, so
    // the next pixel lands in column 1. A step down still moves down, but starts at column 0 when
    // its column is too large.
    const Case cases[] = {
        {"run, absolute run with its pad, run",
         {8, 5, 1},
         "03 05  00 03 01 02 03 00  02 09  00 01",
         kOk,
         {{0, "05 05 05 01 02 03 09 09"}}},
        {"a bare end of line is a blank row",
         {8, 4, 3},
         "02 07  00 00  00 00  01 04  00 01",
         kOk,
         {{2, "07 07 00 00"}, {1, "00 00 00 00"}, {0, "04 00 00 00"}}},
        {"a delta down hands over the rows it passes",
         {8, 6, 4},
         "01 01  00 02 01 02  01 02  00 01",
         kOk,
         {{3, "01 00 00 00 00 00 00 00"},
          {2, "00 00 00 00 00 00 00 00"},
          {1, "00 00 02 00 00 00 00 00"},
          {0, "00 00 00 00 00 00 00 00"}}},
        {"a delta right",
         {8, 6, 1},
         "01 01  00 02 02 00  01 02  00 01",
         kOk,
         {{0, "01 00 00 02 00 00 00 00"}}},
        {"a delta onto the end of the row is ignored",
         {8, 6, 1},
         "01 01  00 02 07 00  01 02  00 01",
         kOk,
         {{0, "01 02 00 00 00 00 00 00"}}},
        {"a delta down whose column is past the row starts at 0",
         {8, 2, 2},
         "03 01  00 02 05 01  01 02  00 01",
         kOk,
         {{1, "01 01 01 00"}, {0, "02 00 00 00"}}},
        {"a delta of 0, 0 does nothing",
         {8, 2, 1},
         "01 01  00 02 00 00  01 02  00 01",
         kOk,
         {{0, "01 02 00 00"}}},
        {"a run past the row fills it and loses the rest",
         {8, 5, 1},
         "0A 03  00 01",
         kOk,
         {{0, "03 03 03 03 03 03 03 03"}}},
        {"an absolute run past the row",
         {8, 2, 1},
         "00 05 01 02 03 04 05 00  00 01",
         kOk,
         {{0, "01 02 03 04"}}},
        {"an early end of bitmap hands over the rest as index 0",
         {8, 2, 3},
         "02 01  00 00  00 01",
         kOk,
         {{2, "01 01 00 00"}, {1, "00 00 00 00"}, {0, "00 00 00 00"}}},
        {"rows past the last are discarded",
         {8, 1, 1},
         "01 01  00 00  01 02  00 00  00 01",
         kOk,
         {{0, "01 00 00 00"}}},
        {"a delta down past the last row",
         {8, 1, 2},
         "01 01  00 02 00 05  01 02  00 01",
         kOk,
         {{1, "01 00 00 00"}, {0, "00 00 00 00"}}},
        {"the stream may stop after the last row",
         {8, 1, 1},
         "01 05  00 00",
         kOk,
         {{0, "05 00 00 00"}}},
        {"a stream that stops while rows are missing",
         {8, 3, 2},
         "03 05  00 00",
         kErrEndOfData,
         {{1, "05 05 05 00"}}},
        {"a code cut short", {8, 3, 2}, "03 05  00", kErrInvalid, {}},
        {"a delta cut short", {8, 3, 2}, "00 02 01", kErrInvalid, {}},
        {"an absolute run without its pad", {8, 4, 2}, "00 03 01 02 03", kErrInvalid, {}},
        {"no codes at all", {8, 4, 2}, "", kErrEndOfData, {}},
        {"top-down rows count up",
         {8, 1, 3, kTopDown},
         "01 01  00 00  01 02  00 00  01 03  00 01",
         kOk,
         {{0, "01 00 00 00"}, {1, "02 00 00 00"}, {2, "03 00 00 00"}}},
        {"top-down with a delta down and an early end",
         {8, 1, 3, kTopDown},
         "01 01  00 02 00 01  01 02  00 01",
         kOk,
         {{0, "01 00 00 00"}, {1, "00 02 00 00"}, {2, "00 00 00 00"}}},
        {"RGB rows through the palette, unpadded",
         {8, 3, 1, kRowOrderBottomUp, kLayoutRGB},
         "01 01  01 02  01 C8  00 01",
         kOk,
         {{0, "01 03 07 02 06 0E 00 00 00"}}},
        {"an empty RGB row is palette entry 0",
         {8, 1, 2, kRowOrderBottomUp, kLayoutRGB},
         "01 05  00 01",
         kOk,
         {{1, "50 51 52"}, {0, "11 22 33"}}},
    };
    for (const Case& c : cases) Check(c);
}

// Here a count is in pixels, two to a byte with the high nibble first. A run begins with the high
// nibble of its value even at an odd column: 03 12 then 03 34 gives the pixels 1 2 1 3 4 3, stored
// as 12 13 43.
TEST(RleDecoder, Rle4Codes) {
    // An absolute run of n pixels takes n / 2 bytes rounded up, then a pad if that number is odd.
    // So 3 or 4 pixels take 2 bytes and no pad, while 5 or 6 take 3 bytes and a pad. The spare
    // nibble of an odd run is skipped: after 12 30 with a count of 3, the next pixel goes right
    // behind the 3.
    const Case cases[] = {
        {"a run alternates the nibbles; an odd run paints nothing after it",
         {4, 8, 1},
         "03 12  00 00",
         kOk,
         {{0, "12 10 00 00"}}},
        {"runs go on in the middle of a byte",
         {4, 8, 1},
         "03 12  03 34  00 01",
         kOk,
         {{0, "12 13 43 00"}}},
        {"absolute run of 3",
         {4, 12, 1},
         "00 03 12 30  01 EE  00 01",
         kOk,
         {{0, "12 3E 00 00 00 00 00 00"}}},
        {"absolute run of 4",
         {4, 12, 1},
         "00 04 12 34  01 EE  00 01",
         kOk,
         {{0, "12 34 E0 00 00 00 00 00"}}},
        {"absolute run of 5 with its pad",
         {4, 12, 1},
         "00 05 12 34 56 00  01 EE  00 01",
         kOk,
         {{0, "12 34 5E 00 00 00 00 00"}}},
        {"absolute run of 6 with its pad",
         {4, 12, 1},
         "00 06 12 34 56 00  01 EE  00 01",
         kOk,
         {{0, "12 34 56 E0 00 00 00 00"}}},
        {"an absolute run from an odd column",
         {4, 12, 1},
         "01 90  00 03 12 30  00 01",
         kOk,
         {{0, "91 23 00 00 00 00 00 00"}}},
        {"pixels past the row are lost",
         {4, 8, 1},
         "09 12  01 30  00 01",
         kOk,
         {{0, "12 12 12 12"}}},
        {"a row of one pixel is handed over",
         {4, 1, 2},
         "01 F0  00 00  01 A0  00 01",
         kOk,
         {{1, "F0 00 00 00"}, {0, "A0 00 00 00"}}},
        {"a delta right to an even column",
         {4, 8, 1},
         "01 10  00 02 03 00  01 20  00 01",
         kOk,
         {{0, "10 00 20 00"}}},
        {"a delta right to an odd column",
         {4, 8, 1},
         "01 10  00 02 02 00  01 20  00 01",
         kOk,
         {{0, "10 02 00 00"}}},
        {"a delta onto the end of the row is ignored",
         {4, 8, 1},
         "01 10  00 02 07 00  01 20  00 01",
         kOk,
         {{0, "12 00 00 00"}}},
        {"a delta down",
         {4, 8, 2},
         "01 10  00 02 01 01  01 20  00 01",
         kOk,
         {{1, "10 00 00 00"}, {0, "00 20 00 00"}}},
        {"a delta down whose column is past the row starts at 0",
         {4, 8, 2},
         "07 11  00 02 05 01  01 20  00 01",
         kOk,
         {{1, "11 11 11 10"}, {0, "20 00 00 00"}}},
        {"an early end of bitmap",
         {4, 3, 2, kTopDown},
         "02 12  00 01",
         kOk,
         {{0, "12 00 00 00"}, {1, "00 00 00 00"}}},
        {"an absolute run cut short", {4, 8, 1}, "00 05 12 34 56", kErrInvalid, {}},
        {"RGB rows through the palette",
         {4, 3, 1, kRowOrderBottomUp, kLayoutRGB},
         "03 12  00 01",
         kOk,
         {{0, "01 03 07 02 06 0E 01 03 07"}}},
        {"RGB of an odd absolute run",
         {4, 3, 1, kRowOrderBottomUp, kLayoutRGB},
         "00 03 25 10  00 01",
         kOk,
         {{0, "02 06 0E 50 51 52 01 03 07"}}},
    };
    for (const Case& c : cases) Check(c);
}

// A stream with every kind of code, as (bytes of one code) pieces.
struct Stream {
    const char* name;
    Image image;
    // Keeping the codes apart lets the truncation test work out where each one ends.
    std::vector<const char*> codes;
};

// Both streams hand over their four rows at the same places: the first at the end of line, the
// blank second at the delta down, the third at the next end of line, and the last at the end of
// bitmap. Both are 22 bytes long.
const Stream kStreams[] = {
    {"RLE8",
     {8, 6, 4},
     {"03 05", "00 03 01 02 03 00", "00 00", "00 02 01 01", "01 07", "00 00", "02 09", "00 01"}},
    {"RLE4",
     {4, 6, 4, kTopDown},
     {"03 12", "00 05 12 34 50 00", "00 00", "00 02 01 01", "01 70", "00 00", "02 99", "00 01"}},
};

// Cut after every byte: the rows delivered are those of the whole stream up
// to the cut, and the result says whether the cut fell between codes.
TEST(RleDecoder, TruncatedAtEveryByte) {
    for (const Stream& s : kStreams) {
        SCOPED_TRACE(s.name);
        Bytes all;
        // Offset 0 counts as a boundary, because an empty stream ends between codes and not inside
        // one.
        std::vector<size_t> boundaries = {0};
        for (const char* code : s.codes) {
            const Bytes b = Hex(code);
            all.insert(all.end(), b.begin(), b.end());
            boundaries.push_back(all.size());
        }
        const Outcome whole = Decode(s.image, all);
        ASSERT_EQ(whole.result, kOk);
        ASSERT_EQ(whole.rows.size(), size_t(s.image.height));
        // A longer prefix may add rows but must not lose any that a shorter one delivered.
        size_t previousRows = 0;
        for (size_t cut = 0; cut < all.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut);
            const Outcome got = Decode(s.image, Bytes(all.begin(), all.begin() + cut));
            ASSERT_LE(got.rows.size(), whole.rows.size());
            EXPECT_GE(got.rows.size(), previousRows);
            previousRows = got.rows.size();
            for (size_t i = 0; i < got.rows.size(); ++i) {
                EXPECT_EQ(got.rows[i].index, whole.rows[i].index);
                EXPECT_EQ(got.rows[i].bytes, whole.rows[i].bytes);
            }
            // In the RLE8 stream the absolute run takes bytes 2 to 7. A cut at 7 loses its pad and
            // is invalid; a cut at 8 falls between codes and is an end of data, though neither has
            // delivered a row.
            const bool atBoundary =
                std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
            const ZefResult expected = got.rows.size() == whole.rows.size() ? kOk
                                       : atBoundary                         ? kErrEndOfData
                                                                            : kErrInvalid;
            EXPECT_EQ(got.result, expected) << std::hex << got.result;
        }
    }
}

// Many rows of codes, some of them absolute runs that cross the 512-byte
// blocks of the reader, decoded whole and with the first block cut short at
// every length up to past a block: the rows are the same. (A first block of
// one byte is the end of the stream inside the first code.)
TEST(RleDecoder, SameRowsHoweverTheFirstBlockIsCut) {
    Bytes codes;
    const int32_t height = 40;
    for (int32_t y = 0; y < height; ++y) {
        const Bytes row = {uint8_t(1 + y % 3), uint8_t(y), 0, 7, 1, 2, 3, 4, 5, 6,
                           uint8_t(y),         0,          0, 0};
        codes.insert(codes.end(), row.begin(), row.end());
    }
    codes.insert(codes.end(), {0, 1});
    const Image image = {8, 12, height};
    const Outcome whole = Decode(image, codes);
    ASSERT_EQ(whole.result, kOk);
    ASSERT_EQ(whole.rows.size(), size_t(height));
    for (uint32_t cut = 2; cut <= 520; ++cut) {
        SCOPED_TRACE(testing::Message() << "first block of " << cut << " bytes");
        const Outcome got = Decode(
            image, codes, [cut](zefrt::Monitor& m) { ShortNth(m, "IZefStream::Read", 1, cut); });
        EXPECT_EQ(got.result, kOk);
        ASSERT_EQ(got.rows.size(), whole.rows.size());
        for (size_t i = 0; i < got.rows.size(); ++i)
            EXPECT_EQ(got.rows[i].bytes, whole.rows[i].bytes);
    }
}

TEST(RleDecoder, ReadsTheStreamInBlocks) {
    // 600 bytes of codes, two bytes at a time: two reads of the stream.
    Bytes codes;
    // 299 runs and the end of bitmap make 600 bytes, which is one block of 512 and a rest of 88.
    // The runs overflow the 4-pixel row on purpose: lost pixels still have to be read. The end of
    // bitmap stops the decode, so no third read follows.
    for (int i = 0; i < 299; ++i) codes.insert(codes.end(), {1, 1});
    codes.insert(codes.end(), {0, 1});
    const Outcome got = Decode({8, 4, 1}, codes);
    EXPECT_EQ(got.result, kOk);
    EXPECT_EQ(got.reads, 2u);
}

TEST(RleDecoder, StreamFailures) {
    const ZefResult kHostFailure = 0x8004ABCD;
    const Bytes codes = Hex("02 01  00 00  02 02  00 01");
    {
        SCOPED_TRACE("the first read fails");
        const Outcome got = Decode({8, 2, 2}, codes, [&](zefrt::Monitor& m) {
            FailNth(m, "IZefStream::Read", 1, kHostFailure);
        });
        EXPECT_EQ(got.result, kHostFailure);
        EXPECT_TRUE(got.rows.empty());
    }
    {
        SCOPED_TRACE("the refill fails after the first block ran out");
        const Outcome got = Decode({8, 2, 2}, codes, [&](zefrt::Monitor& m) {
            ShortNth(m, "IZefStream::Read", 1, 4);
            FailNth(m, "IZefStream::Read", 2, kHostFailure);
        });
        EXPECT_EQ(got.result, kHostFailure);
        ASSERT_EQ(got.rows.size(), 1u);
        EXPECT_EQ(got.rows[0].index, 1);
    }
}

TEST(RleDecoder, ReceptorFailureEndsTheDecode) {
    struct Where {
        const char* codes;
        size_t rowsBefore;
    };
    // The images are 1 x 3, bottom-up. In the second case the delta down by 2 hands over rows 2
    // and 1 in one go, and row 1 is refused; in the third, row 1 is the first that the end of
    // bitmap fills in.
    const Where cases[] = {
        {"01 01  00 00  01 01  00 00  00 01", 0},  // end of line
        {"01 01  00 02 00 02  00 01", 1},          // delta down, second row
        {"01 01  00 00  00 01", 1},                // end of bitmap filling
    };
    for (const Where& c : cases) {
        SCOPED_TRACE(c.codes);
        auto monitor = std::make_shared<zefrt::Monitor>();
        auto stream =
            zefrt::MakeRef<zefrt::MemoryStream>(std::make_shared<Bytes>(Hex(c.codes)), monitor);
        ASSERT_EQ(stream->Open(kStreamRead, 2), kOk);
        auto receptor = zefrt::MakeRef<RecordingReceptor>(monitor);
        // The receptor counts PutRow calls from 1. It records the refused row as well, which is
        // why one row more than rowsBefore is expected below.
        receptor->failPutRow = static_cast<int>(c.rowsBefore) + 1;
        receptor->putRowFailure = 0x8004BEEF;
        const ImageDescription description = Description(kLayoutIndexed);
        const uint8_t header[40] = {40};
        RleCodec* codec = NewRleCodec(stream.get(), header);
        EXPECT_EQ(codec->DecodeRle8(receptor.get(), 1, 3, &description, kRowOrderBottomUp),
                  0x8004BEEFu);
        EXPECT_EQ(receptor->rows.size(), c.rowsBefore + 1);  // nothing after the failure
        DeleteRleCodec(codec);
        // The codec gives its stream reference back after a failed decode just as after a complete
        // one.
        EXPECT_EQ(stream->referenceCount(), 1u);
    }
}

// Allocations in a decode: the line buffer, its data, then an RGB row per hand-over.
TEST(RleDecoder, MemoryFailures) {
    struct MemoryCase {
        const char* name;
        PixelLayout layout;
        int failing;
        size_t rows;
        uint64_t reads;
    };
    // Both buffers are allocated before the stream is touched, hence no reads. An RGB row is
    // allocated only at its hand-over, after the single read that fetches all 8 bytes; when the
    // fourth allocation fails, the first row has already been delivered.
    const MemoryCase cases[] = {
        {"the line buffer", kLayoutIndexed, 1, 0, 0},
        {"its data", kLayoutIndexed, 2, 0, 0},
        {"the first RGB row", kLayoutRGB, 3, 0, 1},
        {"the second RGB row", kLayoutRGB, 4, 1, 1},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got =
            Decode({8, 2, 2, kRowOrderBottomUp, c.layout}, Hex("02 01  00 00  02 02  00 01"),
                   [&](zefrt::Monitor&) { failing_new::FailAllocation(c.failing); });
        // Disarming comes before the checks, so that a failure the decode did not reach cannot
        // strike a later allocation of the test.
        failing_new::Disarm();
        EXPECT_EQ(got.result, kErrNoMemory);
        EXPECT_EQ(got.rows.size(), c.rows);
        EXPECT_EQ(got.reads, c.reads);
    }
}

TEST(RleDecoder, RefusesRowsThatCannotBeBuilt) {
    struct Refused {
        uint32_t bits;
        int32_t width, height;
        PixelLayout layout;
    };
    // The last two widths are positive but too large for a 32-bit row length. INT32_MAX - 2 passes
    // the limit when 3 is added to round up to 4, and INT32_MAX / 3 + 1 = 715827883 pixels of 3
    // bytes make 2147483649.
    const Refused cases[] = {
        {8, 0, 1, kLayoutIndexed},
        {4, -1, 1, kLayoutIndexed},
        {8, 1, -1, kLayoutIndexed},
        {8, INT32_MAX - 2, 1, kLayoutIndexed},
        {8, INT32_MAX / 3 + 1, 1, kLayoutRGB},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.width << " x " << c.height);
        // A lone end of bitmap is a valid stream for an image that can be built, so the refusal
        // can only come from the dimensions. The read count of 0 shows that they are checked
        // before the stream is used.
        const Outcome got =
            Decode({c.bits, c.width, c.height, kRowOrderBottomUp, c.layout}, Hex("00 01"));
        EXPECT_EQ(got.result, kErrInvalid);
        EXPECT_EQ(got.reads, 0u);
    }
}

}  // namespace
