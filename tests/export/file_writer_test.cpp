// The file writer through the module's boundary: what a source's image
// becomes at each depth, byte for byte, the negotiation, the row order, and
// the refusals that keep a bad write from passing for a good file.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/export/export_test_support.h"

namespace {

using export_test::Bytes;
using export_test::ExportFixture;
using export_test::Le32;
using export_test::MakeImage;
using export_test::SourceImage;

// Drives whole bitmap writes through the built module and compares the bytes with values worked
// out by hand. A typical test fills the fixture's `source`, calls SetDepth where 24 bits is not
// wanted, and calls WriteToMemory; the writer then calls back into the source, which negotiates
// with SelectFormat, describes the image with BeginImage, delivers rows with PutRow and closes
// with EndImage. Source settings and writer options persist between the writes of one test, so
// loops set again what an earlier round may have changed. A few tests talk to the receptor
// directly to see its answer to a single call.
class FileWriter : public ExportFixture {};

// Nothing here checks bounds: from + n must not exceed b.size(), or the iterators run past the
// end. Tests that depend on an exact length therefore assert the file's size before slicing.
Bytes Slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// 3 x 2, top row (1,2,3) (4,5,6) (7,8,9), bottom row 10 to 18.
SourceImage Small24() {
    // Each of the 18 channel values is different, so a swapped row, pixel or channel shows up in
    // the bytes. The last one, x = 2, y = 1, c = 2, is 1 + 9 + 6 + 2 = 18.
    return MakeImage(3, 2, kLayoutRGB, [](int x, int y, int c) {
        return static_cast<uint8_t>(1 + 9 * y + 3 * x + c);
    });
}

// No SetDepth call here: a new writer starts at 24 bits. A row of 3 pixels takes 9 bytes and is
// padded to 12, so the file has 54 + 2 * 12 = 78 bytes, which is the 0x4E in the size field. The
// pixels start at 0x36 = 54, straight after the two headers.
TEST_F(FileWriter, TwentyFourBitsByteForByte) {
    source->image = Small24();
    Bytes file;
    ASSERT_EQ(WriteToMemory(&file), kOk);
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(Slice(file, 0, 14), (Bytes{0x42, 0x4D, 0x4E, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}));
    // The 40-byte info header, little-endian: width 3, a positive height of 2 (rows stored
    // bottom-up), one plane, 24 bits, no compression, and 0x18 = 24 bytes of pixels. Both
    // resolutions are 0x0B12 = 2834 pixels per metre, which is the source's 72 per inch divided by
    // 0.0254 and cut to an integer.
    EXPECT_EQ(Slice(file, 14, 40), (Bytes{0x28, 0,    0, 0, 3, 0, 0,    0, 2, 0, 0,    0,    1, 0,
                                          0x18, 0,    0, 0, 0, 0, 0x18, 0, 0, 0, 0x12, 0x0B, 0, 0,
                                          0x12, 0x0B, 0, 0, 0, 0, 0,    0, 0, 0, 0,    0}));
    // The bottom row first, blue green red, three zero bytes of padding.
    EXPECT_EQ(Slice(file, 54, 12), (Bytes{12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0}));
    EXPECT_EQ(Slice(file, 66, 12), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));
    EXPECT_EQ(source->log.chosenLayout, kLayoutRGB);
    ExpectNothingLeft();
}

// SelectFormat writes its choice into the first element of the order array, and the source follows
// what it finds there. With top-down chosen, row 0 arrives first but belongs at 54 + (2 - 1 - 0) *
// 12 = 66, so the writer has to place rows by index and not by arrival.
TEST_F(FileWriter, TopDownDeliveryPlacesEachRow) {
    source->image = Small24();
    source->rowOrders = {kRowOrderTopDown, kRowOrderBottomUp};
    Bytes file;
    ASSERT_EQ(WriteToMemory(&file), kOk);
    EXPECT_EQ(source->log.chosenRowOrder, kRowOrderTopDown);
    EXPECT_EQ(Slice(file, 54, 3), (Bytes{12, 11, 10}));
    EXPECT_EQ(Slice(file, 66, 3), (Bytes{3, 2, 1}));
}

TEST_F(FileWriter, SixteenAndThirtyTwoBits) {
    struct Case {
        int32_t bits;
        PixelLayout layout;
        Bytes pixel;   // the source's first pixel
        Bytes stored;  // as it lands in the file
        uint32_t fileSize;
    };
    // At 16 bits each channel keeps its top five bits, red highest: 10, 20, 30 become 1, 2, 3, and
    // 1 * 1024 + 2 * 32 + 3 = 0x0443, stored low byte first. A row of 6 bytes is padded to 8,
    // giving 54 + 16 = 70. At 32 bits the fourth byte is the source's alpha, or 0xFF when the
    // source delivers RGB.
    const Case cases[] = {
        {16, kLayoutRGB, {10, 20, 30}, {0x43, 0x04}, 70},
        {16, kLayoutRGB, {255, 255, 255}, {0xFF, 0x7F}, 70},
        {32, kLayoutRGB, {1, 2, 3}, {3, 2, 1, 0xFF}, 78},
        {32, kLayoutRGBA, {1, 2, 3, 4}, {3, 2, 1, 4}, 78},
    };
    for (const Case& c : cases) {
        SetDepth(c.bits, 0);
        source->layouts = {c.layout};
        // `pixel` must have as many bytes as the layout has channels, because the lambda indexes
        // it by channel. Capturing by reference is fine here: MakeImage calls the function before
        // it returns and does not keep it.
        source->image = MakeImage(3, 2, c.layout, [&](int, int, int ch) { return c.pixel[ch]; });
        Bytes file;
        ASSERT_EQ(WriteToMemory(&file), kOk);
        EXPECT_EQ(source->log.chosenLayout, c.layout) << c.bits;
        ASSERT_EQ(file.size(), c.fileSize) << c.bits;
        EXPECT_EQ(Le32(file, 2), c.fileSize);
        EXPECT_EQ(file[28], c.bits);
        EXPECT_EQ(Slice(file, 54, c.stored.size()), c.stored) << c.bits << " " << c.layout;
        // The first 16-bit row fills bytes 54 to 59, so the two bytes at 60 are its padding and
        // must be zero.
        if (c.bits == 16) {
            EXPECT_EQ(Slice(file, 60, 2), (Bytes{0, 0})) << "padding";
        }
    }
}

TEST_F(FileWriter, Resolution) {
    struct Case {
        int32_t h, v;
        uint32_t horizontal, vertical;
    };
    // 96 per inch becomes 3779 pixels per metre. 300 is expected as 11810, one below 300 / 0.0254
    // = 11811.02, so the exact arithmetic of the conversion is pinned here. A zero or negative
    // value on either axis puts both axes back to 2834, the figure for 72: in the second case the
    // usable 300 is dropped along with the 0.
    const Case cases[] = {{96, 300, 3779, 11810}, {0, 300, 2834, 2834}, {72, -1, 2834, 2834}};
    for (const Case& c : cases) {
        source->image = Small24();
        source->image.hResolution = c.h;
        source->image.vResolution = c.v;
        Bytes file;
        ASSERT_EQ(WriteToMemory(&file), kOk);
        EXPECT_EQ(Le32(file, 38), c.horizontal) << c.h << " " << c.v;
        EXPECT_EQ(Le32(file, 42), c.vertical) << c.h << " " << c.v;
    }
}

// Which colour table an 8-bit file gets, and its colours-used field.
TEST_F(FileWriter, ColourTableOfEightBitFiles) {
    struct Case {
        const char* name;
        PixelLayout layout;
        int32_t count, size;
        uint32_t coloursUsed;
        Bytes entry1;    // bytes of table entry 1
        Bytes entry255;  // bytes of table entry 255
    };
    // An indexed image with a palette gets its own colours: the larger of count and size says how
    // many entries are copied, at most 256, and the rest stay zero. So count 3 leaves entry 255
    // black, while count 1 with size 256 fills it. Without a palette, or for RGB rows whatever
    // count they bring, the built-in table is used, with 0x55 of blue at entry 1, white at entry
    // 255, and a colours-used field of 0.
    const Case cases[] = {
        {"indexed, 3 in use", kLayoutIndexed, 3, 0, 256, {0x30, 0x20, 0x10, 0}, {0, 0, 0, 0}},
        {"indexed, no palette", kLayoutIndexed, 0, 0, 0, {0x55, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}},
        {"indexed, file colours beyond the count",
         kLayoutIndexed,
         1,
         256,
         256,
         {0x30, 0x20, 0x10, 0},
         {0xF0, 0xF1, 0xF2, 0}},
        {"indexed, count above 256",
         kLayoutIndexed,
         300,
         2,
         256,
         {0x30, 0x20, 0x10, 0},
         {0xF0, 0xF1, 0xF2, 0}},
        {"rgb dithered, a count given",
         kLayoutRGB,
         3,
         3,
         0,
         {0x55, 0, 0, 0},
         {0xFF, 0xFF, 0xFF, 0}},
        {"rgb dithered, no count", kLayoutRGB, 0, 0, 0, {0x55, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}},
    };
    for (int32_t compression : {0, 1}) {
        for (const Case& c : cases) {
            SetDepth(8, compression);
            source->layouts = {c.layout};
            source->image = MakeImage(4, 2, c.layout, [](int, int, int) { return uint8_t{1}; });
            source->image.paletteCount = c.count;
            source->image.paletteSize = c.size;
            // Palette channels have 16 bits and the file keeps the high byte, in reversed channel
            // order: 0x1000, 0x2000, 0x3000 come out as 0x30, 0x20, 0x10, 0. Entry 255 is given
            // different values below so that it can't be mistaken for a copy of its neighbours.
            for (int i = 0; i < 256; ++i) source->image.palette[i] = {0, 0x1000, 0x2000, 0x3000};
            source->image.palette[255] = {0, 0xF2F2, 0xF1F1, 0xF0F0};
            Bytes file;
            ASSERT_EQ(WriteToMemory(&file), kOk) << c.name;
            // 54 bytes of headers and 256 entries of 4 bytes put the pixels at 1078. The full
            // table is there even when fewer colours are in use.
            EXPECT_EQ(Le32(file, 10), 1078u) << c.name;
            EXPECT_EQ(Le32(file, 46), c.coloursUsed) << c.name;
            EXPECT_EQ(Slice(file, 54 + 4, 4), c.entry1) << c.name << " " << compression;
            EXPECT_EQ(Slice(file, 54 + 1020, 4), c.entry255) << c.name << " " << compression;
        }
    }
}

TEST_F(FileWriter, IndexedRowsOfEveryWidthAreUnpacked) {
    struct Case {
        int16_t bits;
        Bytes packed;  // one row of 8 pixels
    };
    const Case cases[] = {{1, {0xA5}},
                          {2, {0x1B, 0xE4}},
                          {4, {0x12, 0x3F, 0x00, 0xE7}},
                          {8, {1, 0, 1, 1, 0, 0, 1, 0}}};
    // Packed pixels are read from the high bits down. 0xA5 is 10100101, one pixel per bit; 0x1B is
    // 00 01 10 11, hence 0, 1, 2, 3; 0x3F at four bits gives 3 and 15. The output has one byte per
    // pixel whatever the input width.
    const Bytes expected[] = {{1, 0, 1, 0, 0, 1, 0, 1},
                              {0, 1, 2, 3, 3, 2, 1, 0},
                              {1, 2, 3, 15, 0, 0, 14, 7},
                              {1, 0, 1, 1, 0, 0, 1, 0}};
    SetDepth(8, 0);
    for (size_t i = 0; i < 4; ++i) {
        source->layouts = {kLayoutIndexed};
        source->image = MakeImage(8, 1, kLayoutIndexed, [](int, int, int) { return uint8_t{0}; });
        // Set after MakeImage, which builds its rows at the default 8 bits per component. From
        // here on RowBytes() works with the packed width, and that is the figure BeginImage
        // receives.
        source->image.componentBits = cases[i].bits;
        source->image.rows[0] = cases[i].packed;
        // Rounds the row up to a multiple of four bytes: 1 byte becomes 4 and 8 stay 8. PutRow is
        // given the vector's own size, so a row left at its packed length would be announced as
        // shorter than a padded one.
        source->image.rows[0].resize(4 * ((cases[i].packed.size() + 3) / 4), 0);
        source->image.paletteCount = 16;
        Bytes file;
        ASSERT_EQ(WriteToMemory(&file), kOk) << cases[i].bits;
        EXPECT_EQ(Slice(file, 1078, 8), expected[i]) << cases[i].bits;
    }
}

// Each row of eight equal pixels packs into the pair 8, 5. The first row stored ends with 0, 0
// (end of line), the last with 0, 1 (end of bitmap) and no end of line before it. That makes 8
// bytes of data and a file of 1078 + 8 = 1086. The sizes at offsets 2 and 34 depend on the
// compressed length, which is known only after the rows have been encoded.
TEST_F(FileWriter, RunLengthImage) {
    SetDepth(8, 1);
    source->layouts = {kLayoutIndexed};
    source->image = MakeImage(8, 2, kLayoutIndexed, [](int, int, int) { return uint8_t{5}; });
    source->image.paletteCount = 8;
    Bytes file;
    ASSERT_EQ(WriteToMemory(&file), kOk);
    EXPECT_EQ(Le32(file, 30), 1u);  // RLE8
    EXPECT_EQ(Le32(file, 2), 1086u);
    EXPECT_EQ(Le32(file, 34), 8u);
    ASSERT_EQ(file.size(), 1086u);
    EXPECT_EQ(Slice(file, 1078, 8), (Bytes{8, 5, 0, 0, 8, 5, 0, 1}));
    ExpectNothingLeft();
}

// With height 0 the file stops right after the colour table. Not even an end-of-bitmap marker is
// written, so the image size is 0 and both file sizes are 1078.
TEST_F(FileWriter, RunLengthImageWithoutRows) {
    SetDepth(8, 1);
    source->layouts = {kLayoutIndexed};
    source->image = MakeImage(8, 0, kLayoutIndexed, [](int, int, int) { return uint8_t{5}; });
    Bytes file;
    ASSERT_EQ(WriteToMemory(&file), kOk);
    EXPECT_EQ(file.size(), 1078u);
    EXPECT_EQ(Le32(file, 2), 1078u);
    EXPECT_EQ(Le32(file, 34), 0u);
}

// The 8-bit depth dithers RGB rows: white and black come out exact whatever
// the generator's state.
TEST_F(FileWriter, DitheredRowsOfWhiteAndBlack) {
    for (int32_t compression : {0, 1}) {
        SetDepth(8, compression);
        source->layouts = {kLayoutRGB};
        source->image = MakeImage(40, 3, kLayoutRGB, [](int x, int, int) {
            return static_cast<uint8_t>(x < 20 ? 255 : 0);
        });
        Bytes file;
        ASSERT_EQ(WriteToMemory(&file), kOk);
        if (compression == 0) {
            Bytes row(40, 0);
            std::fill(row.begin(), row.begin() + 20, 255);
            // 40 pixels at one byte each are already a multiple of four, so rows follow one
            // another every 40 bytes without padding.
            for (int y = 0; y < 3; ++y) EXPECT_EQ(Slice(file, 1078 + 40 * y, 40), row);
        } else {
            // A run of 20 times index 255, a run of 20 times index 0, then the end of the line.
            // One stray dithered pixel would split a run and change these bytes.
            EXPECT_EQ(Slice(file, 1078, 6), (Bytes{20, 255, 20, 0, 0, 0}));
        }
    }
}

TEST_F(FileWriter, Negotiation) {
    struct Case {
        const char* name;
        int32_t bits, compression;
        std::vector<PixelLayout> layouts;
        std::vector<int32_t> rowOrders;
        ZefResult result;
        PixelLayout layout;
        int32_t rowOrder;
    };
    // A row order of 0 means top-down and 1 bottom-up. RLE8 accepts bottom-up alone, since
    // compressed rows have no fixed length from which a later row's position could be computed.
    // The last two columns count only where the result is kOk; in the other cases they are
    // placeholders.
    const Case cases[] = {
        {"8: indexed preferred", 8, 0, {kLayoutRGB, kLayoutIndexed}, {1}, kOk, kLayoutIndexed, 1},
        {"8: rgba alone refused", 8, 0, {kLayoutRGBA}, {1}, kErrInvalid, kLayoutRGBA, 1},
        {"8: rgb", 8, 0, {kLayoutRGBA, kLayoutRGB}, {0}, kOk, kLayoutRGB, 0},
        {"32: rgba preferred", 32, 0, {kLayoutRGB, kLayoutRGBA}, {1}, kOk, kLayoutRGBA, 1},
        {"24: rgba alone refused", 24, 0, {kLayoutRGBA}, {1}, kErrInvalid, kLayoutRGBA, 1},
        {"16: indexed alone refused", 16, 0, {kLayoutIndexed}, {1}, kErrInvalid, kLayoutIndexed, 1},
        {"rle: top-down refused", 8, 1, {kLayoutIndexed}, {0}, kErrInvalid, kLayoutIndexed, 0},
        {"rle: bottom-up taken", 8, 1, {kLayoutIndexed}, {0, 1}, kOk, kLayoutIndexed, 1},
        {"24: top-down kept", 24, 0, {kLayoutRGB}, {0}, kOk, kLayoutRGB, 0},
        {"24: no row order", 24, 0, {kLayoutRGB}, {}, kErrInvalid, kLayoutRGB, -1},
        {"24: no layout", 24, 0, {}, {1}, kErrInvalid, kLayoutRGB, -1},
    };
    zefrt::Ref<IZefReceptorPixels> receptor;
    ASSERT_EQ(instance.Get(receptor), kOk);
    for (const Case& c : cases) {
        SetDepth(c.bits, c.compression);
        // SelectFormat overwrites the first element of both arrays with its choice, so it is given
        // copies and the table stays constant. Rounds follow each other with no BeginImage between
        // them, so each call has to negotiate afresh from the options just set.
        std::vector<PixelLayout> layouts = c.layouts;
        std::vector<int32_t> orders = c.rowOrders;
        ImageSize size{1, 1};
        EXPECT_EQ(receptor->SelectFormat(static_cast<int32_t>(layouts.size()),
                                         layouts.empty() ? nullptr : layouts.data(), 1, &size, 0,
                                         static_cast<int32_t>(orders.size()),
                                         orders.empty() ? nullptr : orders.data()),
                  c.result)
            << c.name;
        if (c.result == kOk) {
            EXPECT_EQ(layouts[0], c.layout) << c.name;
            EXPECT_EQ(orders[0], c.rowOrder) << c.name;
        }
    }
}

// Rows in the agreed order only; a repeated or stray row changes nothing.
TEST_F(FileWriter, RowsOutOfOrderAreRefused) {
    zefrt::Ref<IZefReceptorPixels> receptor;
    ASSERT_EQ(instance.Get(receptor), kOk);
    struct Case {
        int32_t order;
        std::vector<int32_t> indices;
        std::vector<ZefResult> results;
    };
    // Every case has three rows. In the first, top-down, the second 0 is a repeat, 3 is past the
    // end, and the final 0 comes after the image is complete. In the second, bottom-up, 2, 1, 0
    // are taken and the extra 2, -1 and 0 are refused. The third starts with row 0, which is not
    // yet due, and then runs normally.
    const Case cases[] = {
        {0, {0, 0, 1, 2, 3, 0}, {kOk, kErrInvalid, kOk, kOk, kErrInvalid, kErrInvalid}},
        {1, {2, 2, 1, -1, 0, 0}, {kOk, kErrInvalid, kOk, kErrInvalid, kOk, kErrInvalid}},
        {1, {0, 2, 1, 0}, {kErrInvalid, kOk, kOk, kOk}},
    };
    for (const Case& c : cases) {
        SourceImage image = Small24();
        image.height = 3;
        image.rows.push_back(image.rows[0]);
        std::vector<ZefResult> results;
        source->image = image;
        source->rowOrders = {c.order};
        // With no rows to send and no EndImage, the scripted source does just SelectFormat and
        // BeginImage and returns kOk. That leaves the image open for the hand-written PutRow calls
        // below.
        source->rowsToSend = 0;
        source->callEndImage = false;
        source->afterFirstRow = nullptr;
        source->betweenSelectAndBegin = nullptr;
        // The rows come from outside the source's loop: after BeginImage.
        struct Rows : zefrt::PixelSourceBase {
            std::function<ZefResult(IZefReceptorPixels*)> run;
            explicit Rows(std::shared_ptr<zefrt::Monitor> m) : PixelSourceBase(std::move(m)) {}
            ZefResult ReadImage(IZefReceptorPixels* r, const ZefId*) override { return run(r); }
        };
        auto rows = zefrt::MakeRef<Rows>(host.sharedMonitor());
        // The captured locals have to live until the writer calls back, which happens inside
        // WriteToStream in this same round. All calls send the bytes of row 0, because here the
        // result codes matter and the pixels do not.
        rows->run = [&](IZefReceptorPixels* r) {
            ZefResult first = source->ReadImage(r, &kIdIZefReceptorPixels);
            if (first) return first;
            for (int32_t index : c.indices)
                results.push_back(r->PutRow(index, image.rows[0].data(), 12));
            // EndImage succeeds only if three rows have been accepted, so its kOk also shows that
            // refused rows neither counted nor moved the expected index.
            return r->EndImage();
        };
        writer->SetSource(rows.get());
        zefrt::Ref<zefrt::MemoryStream> stream = host.NewMemoryStream();
        ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
        stream->AddRef();
        EXPECT_EQ(writer->WriteToStream(stream.get()), kOk) << c.order;
        EXPECT_EQ(results, c.results) << c.order;
    }
    source->rowsToSend = -1;
}

// The depth, layout and row order hold from SelectFormat to the end of the
// image: options changed in the middle take effect at the next image.
TEST_F(FileWriter, OptionsChangedDuringAWriteWaitForTheNextImage) {
    source->image = Small24();
    // SetOptions is called here from inside a running write. The first change falls after 24 bits
    // was agreed, the second after one row has been stored, and either would give a different
    // header and row length if it took effect at once.
    source->betweenSelectAndBegin = [&] { SetDepth(8, 1); };
    source->afterFirstRow = [&] { SetDepth(32, 0); };
    Bytes file;
    ASSERT_EQ(WriteToMemory(&file), kOk);
    EXPECT_EQ(file.size(), 78u);
    EXPECT_EQ(file[28], 24);
    source->betweenSelectAndBegin = nullptr;
    source->afterFirstRow = nullptr;
    ASSERT_EQ(WriteToMemory(&file), kOk);
    // The last options set during the first write, 32 bits, now apply without another SetOptions.
    // The source still offers just RGB, which 32 bits accepts.
    EXPECT_EQ(file[28], 32);
}

TEST_F(FileWriter, RefusedImagesWriteNothing) {
    struct Case {
        const char* name;
        int32_t bits;
        std::function<void(export_test::ScriptedSource&)> setup;
    };
    // The case without SelectFormat comes first, on a writer that has not negotiated anything yet.
    // The row limit is met by 2^29 pixels of 4 bytes, which make 2^31, one more than INT32_MAX.
    const Case cases[] = {
        {"no SelectFormat", 24, [](auto& s) { s.skipSelect = true; }},
        {"another layout than agreed", 24,
         [](auto& s) {
             s.layouts = {kLayoutRGB};
             s.describedLayout = kLayoutRGBA;
         }},
        {"a layout of no name", 24,
         [](auto& s) { s.describedLayout = static_cast<PixelLayout>(7); }},
        {"indices of 3 bits", 8,
         [](auto& s) {
             s.layouts = {kLayoutIndexed};
             s.image.layout = kLayoutIndexed;
             s.image.componentBits = 3;
         }},
        {"negative width", 24, [](auto& s) { s.image.width = -3; }},
        {"negative height", 24, [](auto& s) { s.image.height = -2; }},
        {"row longer than a signed count", 32, [](auto& s) { s.image.width = 1 << 29; }},
        {"file beyond 4 GiB", 24,
         [](auto& s) {
             // A row takes 65536 * 3 = 196608 bytes, and 21846 of them make 4295098368, just above
             // 2^32 = 4294967296. One row fewer would still fit, headers included.
             s.image.width = 65536;
             s.image.height = 21846;
         }},
        {"rle file beyond 4 GiB", 8,
         [](auto& s) {
             // 65536 * 65536 pixels of one byte are exactly 2^32 bytes, one too many for a 32-bit
             // size even before the headers are added.
             s.image.width = 65536;
             s.image.height = 65536;
         }},
    };
    for (const Case& c : cases) {
        SetDepth(c.bits, 0);
        source->skipSelect = false;
        source->describedLayout = static_cast<PixelLayout>(-1);
        source->layouts = {kLayoutRGB, kLayoutRGBA};
        source->image = Small24();
        // The image holds two real rows however large its claimed height. Sending none keeps the
        // source from indexing past them should BeginImage ever accept such a description.
        source->rowsToSend = 0;
        c.setup(*source);
        Bytes file;
        EXPECT_EQ(WriteToMemory(&file), kErrInvalid) << c.name;
        // Shows that BeginImage did the refusing and not the negotiation before it. The empty file
        // then shows that no header went out before the checks.
        EXPECT_EQ(source->log.begin, kErrInvalid) << c.name;
        EXPECT_TRUE(file.empty()) << c.name;
    }
    source->rowsToSend = -1;
    source->skipSelect = false;
    source->describedLayout = static_cast<PixelLayout>(-1);
    ExpectNothingLeft();
}

// Resolutions too large for the header are clamped, the image written.
TEST_F(FileWriter, LargestResolutionIsClamped) {
    source->image = Small24();
    source->image.hResolution = INT32_MAX;
    source->image.vResolution = 96;
    Bytes file;
    ASSERT_EQ(WriteToMemory(&file), kOk);
    // The product is far beyond a signed 32-bit field, so it stops at 0x7FFFFFFF. The other axis
    // keeps its own value, unlike with a zero or negative resolution, where both fall back.
    EXPECT_EQ(Le32(file, 38), 0x7FFFFFFFu);
    EXPECT_EQ(Le32(file, 42), 3779u);
}

// Two of three rows arrive and the source still calls EndImage. EndImage must refuse, and the
// source returns that refusal, so it becomes the result of the whole write. The bytes already in
// the stream are not checked.
TEST_F(FileWriter, TruncatedImageIsNoGoodFile) {
    for (int32_t compression : {0, 1}) {
        SetDepth(8, compression);
        source->layouts = {kLayoutIndexed};
        source->image = MakeImage(8, 3, kLayoutIndexed,
                                  [](int x, int, int) { return static_cast<uint8_t>(x); });
        source->rowsToSend = 2;
        Bytes file;
        EXPECT_EQ(WriteToMemory(&file), kErrInvalid) << compression;
        EXPECT_TRUE(source->log.endCalled);
    }
    source->rowsToSend = -1;
    ExpectNothingLeft();
}

TEST_F(FileWriter, ReceptorOutsideAWrite) {
    zefrt::Ref<IZefReceptorPixels> receptor;
    ASSERT_EQ(instance.Get(receptor), kOk);
    const uint8_t row[12] = {};
    EXPECT_EQ(receptor->Reserved3(9), kOk);
    EXPECT_EQ(receptor->Reserved4(9), kOk);
    EXPECT_EQ(receptor->PutRow(0, row, 12), kErrInvalid);
    EXPECT_EQ(receptor->EndImage(), kErrInvalid);
    // A format is agreed, but there is no stream to write to.
    PixelLayout layout = kLayoutRGB;
    int32_t order = 1;
    ImageSize size{1, 3};
    ASSERT_EQ(receptor->SelectFormat(1, &layout, 1, &size, 0, 1, &order), kOk);
    ImageDescription d{};
    d.width = 3;
    d.height = 1;
    d.layout = kLayoutRGB;
    EXPECT_EQ(receptor->BeginImage(&d), kErrInvalid);
    EXPECT_EQ(receptor->BeginImage(nullptr), kErrInvalid);
    // The refused BeginImage must not leave an image half open, so a row is still turned away.
    EXPECT_EQ(receptor->PutRow(0, row, 12), kErrInvalid);
}

// Headers written where the stream stands; rows placed from there too.
TEST_F(FileWriter, StreamNotAtItsStart) {
    for (int32_t bits : {24, 8}) {
        for (int32_t compression : {0, 1}) {
            // At 24 bits the compression entry is reset to 0, so this round would repeat the
            // previous one.
            if (bits == 24 && compression) continue;
            SetDepth(bits, compression);
            source->layouts = {kLayoutRGB};
            // Both orders are offered so that each format gets one it takes: RLE8 needs bottom-up,
            // while the others keep top-down, the first offered, and must seek for their rows.
            // That is where a position counted from the stream's start would write over the
            // prefix.
            source->rowOrders = {kRowOrderTopDown, kRowOrderBottomUp};
            source->image = Small24();
            Bytes atStart, later;
            ASSERT_EQ(WriteToMemory(&atStart), kOk);
            ASSERT_EQ(WriteToMemory(&later, 100), kOk);
            ASSERT_EQ(later.size(), atStart.size() + 100) << bits << compression;
            EXPECT_EQ(Slice(later, 0, 100), Bytes(100, 0xA5));
            // The dither restarts differently after more rows: compare the
            // headers at 8 bits and everything at 24.
            const size_t compared = bits == 8 ? 1078 : atStart.size();
            // Equal headers mean that the file size and pixel offset are counted from the bitmap's
            // first byte and leave out the 100 bytes before it.
            EXPECT_EQ(Slice(later, 100, compared), Slice(atStart, 0, compared)) << bits;
        }
    }
}

}  // namespace
