// The adapter: every header kind it covers, at every depth and compression
// it reads, gives through the module exactly what the same image in a
// 40-byte file gives; what stays refused says why; a version-5 file cut at
// any byte is refused cleanly; the pixel data come from the original.
#include "runtime/bmp_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/instance.h"
#include "runtime/module.h"
#include "tests/support/bit_field_cases.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/module_fixture.h"
#include "tests/support/recording_receptor.h"
#include "tests/support/temp_folder.h"
#include "translator/format/refusal_text.h"

namespace {

using bmp_test::BmpFile;
using bmp_test::Bytes;
using bmp_test::ColourTable;
using bmp_test::CoreHeader;
using bmp_test::Info;
using bmp_test::InfoHeader;
using bmp_test::Put32;
using bmp_test::RecordingReceptor;

// An image's pixel data and what the header says about them.
struct Image {
    const char* name;
    uint32_t bits;
    uint32_t compression = 0;
    int32_t height = 3;  // negative: top-down
    uint32_t coloursUsed = 0;
    // Written only for compression 3, in the order red, green, blue.
    uint32_t masks[3] = {0, 0, 0};  // for bit fields
    // Reaches the file only in headers of 56 bytes or more; the shorter ones end before it.
    uint32_t alphaMask = 0xFF000000;
};

// An odd width makes rows end inside a 4-byte unit: 5 pixels of 24 bits are 15 bytes, stored as
// 16. A mistake in the padding would then move the later rows.
constexpr int32_t kWidth = 5;

// Rows of varied bytes, or run-length codes that cover every row.
Bytes PixelData(const Image& image) {
    // Both files of a comparison take their pixel data from here, so the tests need no decoded
    // values of their own, only equal results.
    const uint32_t rows = uint32_t(image.height < 0 ? -image.height : image.height);
    Bytes out;
    if (image.compression == 1 || image.compression == 2) {
        for (uint32_t y = 0; y < rows; ++y) {
            out.insert(out.end(), {3, uint8_t(0x12 + y), 0, 3});  // a run, then 3 literal
            out.insert(out.end(), {uint8_t(0x21 + y), 0x13, uint8_t(0x31 * y), 0});
            out.insert(out.end(), {0, 0});  // end of line
        }
        out.insert(out.end(), {0, 1});
        return out;
    }
    // Rounds the row's bits up to whole 32-bit units: 5 pixels of 1 bit give 36 / 32 * 4 = 4
    // bytes. An image of 0 bits, as JPEG and PNG are declared here, gets no pixel bytes at all.
    const uint32_t rowBytes = (kWidth * image.bits + 31) / 32 * 4;
    // 37 is odd, so the values repeat only after 256 bytes. The largest image here has 3 rows of
    // 20 bytes, so no two of its bytes are equal and a shifted row or byte is noticed.
    for (uint32_t i = 0; i < rows * rowBytes; ++i) out.push_back(uint8_t(i * 37 + 11));
    return out;
}

// The header's fields for `image`, as far as a header of `headerSize`
// bytes reaches: a short OS/2 header leaves the rest out, as 0.
Info InfoOf(const Image& image, uint32_t headerSize = 40) {
    Info info;
    info.size = headerSize;
    info.width = kWidth;
    info.height = image.height;
    info.bits = image.bits;
    // Each limit is the offset where the field ends: compression takes bytes 16 to 19, so a header
    // needs 20 bytes to hold it. Likewise the resolutions end at 28 and 32, and the colour counts
    // at 36 and 40.
    info.compression = headerSize >= 20 ? image.compression : 0;
    info.xPixelsPerMetre = headerSize >= 28 ? 3780 : 0;
    info.yPixelsPerMetre = headerSize >= 32 ? 2835 : 0;
    info.coloursUsed = headerSize >= 36 ? image.coloursUsed : 0;
    info.important = headerSize >= 40 ? info.coloursUsed / 2 : 0;
    return info;
}

uint32_t Entries(const Info& info) {
    // Bit fields have masks in place of a table, and depths above 8 need none. OS/2 Huffman shares
    // the number 3 and so gets no table here either.
    if (info.bits > 8 || info.compression == 3) return 0;
    // A count of 0 means the full table, so an 8-bit image whose header is too short to hold its
    // 20 colours gets 256 entries.
    return info.coloursUsed ? info.coloursUsed : 1u << info.bits;
}

Bytes Masks(const Image& image) {
    Bytes out;
    for (uint32_t m : image.masks) Put32(out, m);
    return out;
}

// The same image as the module reads it: a 40-byte header with the fields
// that a header of `headerSize` bytes holds.
Bytes Reference(const Image& image, uint32_t headerSize) {
    Info info = InfoOf(image, headerSize);
    // The size is replaced only after InfoOf has dropped what the short header cannot hold. A
    // 16-byte header thus gives a 40-byte reference whose compression, resolutions and colour
    // counts are 0.
    info.size = 40;
    // Behind a 40-byte header the masks lie where the colour table would start, so they are passed
    // as the table.
    const Bytes table = image.compression == 3 ? Masks(image) : ColourTable(Entries(info));
    return BmpFile(InfoHeader(info), table, PixelData(image));
}

// The image behind a later Windows header: masks (and alpha) inside it, the
// colour-space fields, and for version 5 a profile after the pixels.
Bytes WindowsLater(const Image& image, uint32_t headerSize) {
    const Info info = InfoOf(image, headerSize);
    // The 40 common bytes come first and the rest is appended in file order: 12 bytes of masks
    // make 52, the alpha mask 56, the colour-space fields 108, and the last four fields 124.
    Bytes header = InfoHeader(info);
    if (image.compression == 3) {
        const Bytes masks = Masks(image);
        header.insert(header.end(), masks.begin(), masks.end());
    } else {
        for (int k = 0; k < 3; ++k) Put32(header, 0x0F0F0F0F);  // not bit fields: ignored
    }
    if (headerSize >= 56) Put32(header, image.alphaMask);
    if (headerSize >= 108) {
        Put32(header, 0x73524742);                     // 'sRGB'
        header.resize(header.size() + 36 + 12, 0x5A);  // end points and gamma
    }
    const Bytes table = ColourTable(Entries(info));
    const Bytes pixels = PixelData(image);
    if (headerSize == 124) {
        Put32(header, 4);  // intent
        // The profile's offset counts from the start of the info header, so the 14 bytes of the
        // file header are left out. With 4 colours and 24 pixel bytes it is 124 + 16 + 24 = 164,
        // which is byte 178 of the file.
        const uint32_t profileAt = uint32_t(headerSize + table.size() + pixels.size());
        Put32(header, profileAt);
        Put32(header, 16);
        Put32(header, 0);
    }
    Bytes file = BmpFile(header, table, pixels);
    // Must be as long as the profile size of 16 written in the header.
    if (headerSize == 124) file.resize(file.size() + 16, 0x77);  // the profile
    return file;
}

// An OS/2 2.x header of `headerSize` bytes: the 40-byte fields it reaches,
// then fields of its own.
Bytes Os2(const Image& image, uint32_t headerSize) {
    const Info info = InfoOf(image, headerSize);
    Bytes header = InfoHeader(info);
    // Works both ways: a 16-byte header is cut after the bit depth, and a 64-byte one gets 24
    // filler bytes for the OS/2 fields. The filler is not 0, so reading it as something that
    // matters would change the result.
    header.resize(headerSize, 0xEE);
    return BmpFile(header, ColourTable(Entries(info)), PixelData(image));
}

// The receptor is kept with the result, so a test can also see how far a failed read came.
struct Loaded {
    ZefResult result;
    zefrt::Ref<RecordingReceptor> receptor;
};

class BmpAdapterTest : public LoadedModule {
  protected:
    void SetUp() override {
        LoadedModule::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(instance.Get(reader), kOk);
    }
    void TearDown() override {
        reader.reset();
        instance.Reset();
        EXPECT_EQ(host.monitor().liveObjects(), 0) << host.monitor().Report();
        EXPECT_EQ(host.monitor().references(), 0) << host.monitor().Report();
    }

    zefrt::BmpAdaptation Adapt(const Bytes& file) {
        zefrt::BmpAdaptation a;
        // A refused image is no failure of the call: AdaptBmp returns kOk and gives the reason in
        // `refusal`.
        EXPECT_EQ(zefrt::AdaptBmp(host, host.AddMemory(file), &a), kOk);
        return a;
    }

    Loaded Read(StorageSpec storage, int32_t pickLayout = 0, IZefReader* source = nullptr) {
        auto receptor = zefrt::MakeRef<RecordingReceptor>();
        receptor->pickLayout = pickLayout;
        // The storage is always set on the module's reader, even when `source` does the reading. A
        // `source` must therefore wrap that same reader, or it would read some other storage.
        EXPECT_EQ(reader->SetStorage(&storage), kOk);
        // Without a `source` the module's reader is used directly.
        const ZefResult r =
            (source ? source : reader.get())->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
        return {r, receptor};
    }

    // Every layout offered, both ways: the adapted file gives what the
    // reference gives, call for call and byte for byte.
    void ExpectSameImage(const std::string& name, const Bytes& file, const Bytes& reference) {
        ExpectSameImage(name, host.AddMemory(file), reference);
    }
    void ExpectSameImage(const std::string& name, StorageSpec original, const Bytes& reference) {
        zefrt::BmpAdaptation a;
        ASSERT_EQ(zefrt::AdaptBmp(host, original, &a), kOk) << name;
        ASSERT_EQ(a.refusal, BmpRefusal::kNone)
            << name << ": " << RefusalSentence(a.refusal, a.header);
        // Without this, a file passed on unchanged could satisfy the comparison without testing
        // the adapter.
        ASSERT_TRUE(a.adapted) << name;
        for (int32_t pick = 0; pick < 2; ++pick) {
            // The reference is read first and has to succeed; two reads failing alike would
            // otherwise count as equal.
            const Loaded want = Read(host.AddMemory(reference), pick);
            const Loaded got = Read(a.storage, pick);
            ASSERT_EQ(want.result, kOk) << name;
            EXPECT_EQ(got.result, want.result) << name << " layout " << pick;
            const RecordingReceptor& w = *want.receptor;
            const RecordingReceptor& g = *got.receptor;
            EXPECT_EQ(g.calls, w.calls) << name;
            EXPECT_EQ(g.offeredLayouts, w.offeredLayouts) << name;
            ASSERT_TRUE(g.description && w.description) << name;
            // Compares the whole structure, so a field added to it later is covered without a
            // change here.
            EXPECT_EQ(std::memcmp(&*g.description, &*w.description, sizeof(ImageDescription)), 0)
                << name << " layout " << pick;
            // Has to stop on a difference, since the loop below indexes both lists by the
            // reference's length.
            ASSERT_EQ(g.rows.size(), w.rows.size()) << name;
            for (size_t i = 0; i < w.rows.size(); ++i) {
                EXPECT_EQ(g.rows[i].index, w.rows[i].index) << name;
                EXPECT_EQ(g.rows[i].bytes, w.rows[i].bytes) << name << " row " << i;
            }
            // With a single layout on offer there is no second one to pick.
            if (w.offeredLayouts.size() < 2) break;
        }
    }

    // The image of a 3-pixel-wide file as RGBA rows from the top, through
    // RgbRowsOnly where the adaptation asks for it (alpha 255 then).
    Bytes ReadRgba(const zefrt::BmpAdaptation& a) {
        zefrt::Ref<IZefReader> rgb =
            zefrt::RgbRowsOnly(zefrt::Ref<IZefReader>::Share(reader.get()));
        const Loaded loaded = Read(a.storage, 0, a.RgbOnly() ? rgb.get() : reader.get());
        EXPECT_EQ(loaded.result, kOk);
        if (loaded.result != kOk || !loaded.receptor->description) return {};
        const bool rgba = loaded.receptor->description->layout == kLayoutRGBA;
        std::vector<Bytes> rows(loaded.receptor->rows.size());
        for (const auto& row : loaded.receptor->rows) {
            Bytes& out = rows.at(size_t(row.index));
            for (size_t x = 0; x < 3; ++x) {
                const uint8_t* p = row.bytes.data() + x * (rgba ? 4 : 3);
                out.insert(out.end(), {p[0], p[1], p[2], uint8_t(rgba ? p[3] : 0xFF)});
            }
        }
        Bytes out;
        for (const Bytes& row : rows) out.insert(out.end(), row.begin(), row.end());
        return out;
    }

    zefrt::Ref<IZefReader> reader;
};

// Depths and compressions that each header kind can carry.
const Image kImages[] = {
    {"1 bit", 1},
    {"2 bits", 2},
    {"4 bits", 4, 0, 3, 5},
    {"8 bits", 8, 0, -3, 20},
    {"8 bits full table", 8},
    {"RLE8", 8, 1, 3, 16},
    {"RLE4", 4, 2, -3},
    {"16 bits", 16},
    {"24 bits", 24, 0, -3},
    {"32 bits", 32},
    {"16-bit fields 5-6-5", 16, 3, 3, 0, {0xF800, 0x07E0, 0x001F}},
    {"32-bit fields", 32, 3, -3, 0, {0xFF0000, 0xFF00, 0xFF}},
    // No alpha mask: an alpha mask in the low byte is transcoded (below).
    {"32-bit fields in the top bytes", 32, 3, 3, 0, {0xFF000000, 0xFF0000, 0xFF00}, 0},
};

TEST_F(BmpAdapterTest, LaterWindowsHeadersReadAsTheSameImageIn40Bytes) {
    // All four sizes exceed 40 bytes, so no common field is lost and one full 40-byte reference
    // serves them all.
    for (uint32_t size : {52u, 56u, 108u, 124u})
        for (const Image& image : kImages)
            ExpectSameImage(std::to_string(size) + " bytes, " + image.name,
                            WindowsLater(image, size), Reference(image, 40));
}

TEST_F(BmpAdapterTest, Os2HeadersReadAsTheSameImageIn40Bytes) {
    // The sizes stop after different fields: 16 after the bit depth, 20 after compression, 24
    // after the image size, 36 after the colours used, while 46 and 64 go beyond the 40 common
    // bytes. The reference gets the same size so that it lacks the same fields.
    for (uint32_t size : {16u, 20u, 24u, 36u, 46u, 64u})
        for (const Image& image : kImages) {
            if (image.compression == 3) continue;  // Huffman there, below
            // Without the compression field, only uncompressed images.
            if (size < 20 && image.compression != 0) continue;
            ExpectSameImage("OS/2 " + std::to_string(size) + " bytes, " + image.name,
                            Os2(image, size), Reference(image, size));
        }
}

TEST_F(BmpAdapterTest, CoreHeaderTablesEndWhereTheDataOffsetSays) {
    // A core header has no colour count, so the data offset must give it: 5 entries of 3 bytes end
    // at 14 + 12 + 15 = 41, and (41 - 26) / 3 = 5. Full tables are left out because the module
    // reads those itself and ExpectSameImage insists on an adapted file. At 8 bits the step of 50
    // tries 1, 51, 101, 151, 201 and 251 entries.
    for (uint16_t bits : {1, 4, 8})
        for (uint32_t entries = 1; entries < (1u << bits); entries += bits == 8 ? 50 : 1) {
            Image image{"core", bits, 0, 3, entries};
            const Bytes pixels = PixelData(image);
            const Bytes file =
                BmpFile(CoreHeader(kWidth, 3, bits), ColourTable(entries, 3), pixels);
            Info info = InfoOf(image);
            // A core header has no resolution either, so the values InfoOf fills in are taken out
            // again.
            info.xPixelsPerMetre = info.yPixelsPerMetre = 0;
            // Here all entries count as important, where InfoOf would have given half.
            info.important = entries;
            const Bytes reference = BmpFile(InfoHeader(info), ColourTable(entries), pixels);
            ExpectSameImage(
                "core " + std::to_string(bits) + " bits, " + std::to_string(entries) + " entries",
                file, reference);
        }
}

TEST_F(BmpAdapterTest, FilesTheModuleReadsPassUnchanged) {
    const Image image{"8 bits", 8};
    const Bytes info40 = Reference(image, 40);
    const Bytes core = BmpFile(CoreHeader(kWidth, 3, 8), ColourTable(256, 3), PixelData(image));
    for (const Bytes& file : {info40, core}) {
        const StorageSpec original = host.AddMemory(file);
        zefrt::BmpAdaptation a;
        ASSERT_EQ(zefrt::AdaptBmp(host, original, &a), kOk);
        EXPECT_EQ(a.refusal, BmpRefusal::kNone);
        EXPECT_FALSE(a.adapted);
        // The caller gets its own storage back, the same kind and the same reference, with nothing
        // wrapped around it.
        EXPECT_EQ(a.storage.kind, original.kind);
        EXPECT_EQ(a.storage.fileRef, original.fileRef);
    }
}

TEST_F(BmpAdapterTest, WhatStaysRefusedSaysWhyAndTheModuleStillRefuses) {
    // The compression number alone does not settle the reason: 4 is JPEG behind a 124-byte header
    // but RLE24 behind a 24-byte OS/2 one, and 3 is bit fields or Huffman in the same way.
    Image jpeg{"JPEG", 0, 4};
    Image png{"PNG", 0, 5};
    Image cmyk{"CMYK", 32, 11};
    Image huffman{"Huffman", 1, 3};
    Image rle24{"RLE24", 24, 4};
    Image depth{"3 bits", 3};
    // The 100-byte header also carries the unsupported 3-bit depth, yet the header version is the
    // expected reason, so the header's size is judged before its depth.
    const struct {
        const char* name;
        Bytes file;
        BmpRefusal refusal;
        const char* words;
    } cases[] = {
        {"JPEG in version 5", WindowsLater(jpeg, 124), BmpRefusal::kJpeg, "JPEG"},
        {"PNG in version 4", WindowsLater(png, 108), BmpRefusal::kPng, "PNG"},
        {"CMYK in version 5", WindowsLater(cmyk, 124), BmpRefusal::kCmyk, "CMYK"},
        {"CMYK in 40 bytes", Reference(cmyk, 40), BmpRefusal::kCmyk, "CMYK"},
        {"OS/2 Huffman", Os2(huffman, 64), BmpRefusal::kHuffman, "OS/2 Huffman"},
        {"OS/2 RLE24", Os2(rle24, 24), BmpRefusal::kRle24, "OS/2 24-bit run-length"},
        {"3 bits in version 5", WindowsLater(depth, 124), BmpRefusal::kDepth, "3 bits"},
        {"a 100-byte header", WindowsLater(depth, 100), BmpRefusal::kHeaderVersion, "100 bytes"},
    };
    for (const auto& c : cases) {
        const zefrt::BmpAdaptation a = Adapt(c.file);
        EXPECT_EQ(a.refusal, c.refusal) << c.name;
        EXPECT_FALSE(a.adapted) << c.name;
        // Words such as "3 bits" and "100 bytes" show that the sentence takes its numbers from the
        // parsed header, not just from the kind of refusal.
        EXPECT_NE(RefusalSentence(a.refusal, a.header).find(c.words), std::string::npos)
            << c.name << ": " << RefusalSentence(a.refusal, a.header);
        EXPECT_EQ(Read(a.storage).result, kErrInvalid) << c.name;
    }
}

TEST_F(BmpAdapterTest, AVersion5FileCutAtAnyByteIsRefusedCleanly) {
    const Image image{"8 bits", 8, 0, 3, 4};
    const Bytes file = WindowsLater(image, 124);
    // Four colours of 4 bytes make the 16, so the table ends at byte 154. The 3 rows of 8 bytes
    // then end at 178, and the profile at 194.
    const size_t tableEnd = 14 + 124 + 16;
    for (size_t n = 0; n < file.size(); ++n) {
        const Bytes cut(file.begin(), file.begin() + n);
        const zefrt::BmpAdaptation a = Adapt(cut);
        // The first limit is 18, not 14, because the 4 bytes after the file header hold the info
        // header's size, and without them its kind is unknown.
        const BmpRefusal want = n < 18         ? BmpRefusal::kEndsInFileHeader
                                : n < 14 + 124 ? BmpRefusal::kEndsInHeader
                                : n < tableEnd ? BmpRefusal::kEndsInColourTable
                                               : BmpRefusal::kNone;
        EXPECT_EQ(a.refusal, want) << n << " bytes";
        EXPECT_FALSE(RefusalSentence(a.refusal, a.header).empty() && want != BmpRefusal::kNone);
        // What the host does with it: the module refuses the original, or
        // fails at the first short row of the adapted file (the profile
        // after the pixels may be missing).
        const Loaded loaded = Read(a.storage);
        const size_t pixelsEnd = tableEnd + PixelData(image).size();
        // A cut from 154 to 177 bytes is adapted but fails in the pixels; from 178 on only the
        // profile is short and the image reads in full.
        EXPECT_EQ(loaded.result, n >= pixelsEnd ? kOk : kErrInvalid) << n << " bytes";
        const std::vector<std::string>& calls = loaded.receptor->calls;
        // EndImage must come last exactly when every row was there, so a receptor never sees a cut
        // image finished.
        EXPECT_EQ(!calls.empty() && calls.back() == "EndImage", n >= pixelsEnd) << n;
    }
}

TEST_F(BmpAdapterTest, TheAlphaMaskDecidesAndTheHostCanTakeRgbRows) {
    // 0x0F000000 is read through the transcoded masks; 0x000000FF overlaps
    // blue and stays unread.
    const struct {
        uint32_t alphaMask;
        bool fourthByteIsAlpha;
        bool alphaRead;
    } cases[] = {{0xFF000000, true, true},
                 {0, false, false},
                 {0x000000FF, false, false},
                 {0x0F000000, false, true}};
    for (const auto& c : cases) {
        Image image{"32-bit fields", 32, 3, 1, 0, {0xFF0000, 0xFF00, 0xFF}, c.alphaMask};
        const zefrt::BmpAdaptation a = Adapt(WindowsLater(image, 124));
        ASSERT_TRUE(a.adapted);
        EXPECT_EQ(a.header.alphaMask, c.alphaMask);
        EXPECT_EQ(a.header.AlphaFromFile(), c.fourthByteIsAlpha);
        EXPECT_EQ(a.RgbOnly(), !c.alphaRead);
        // Through RgbRowsOnly the module's RGBA is no longer on offer.
        zefrt::Ref<IZefReader> source =
            zefrt::RgbRowsOnly(zefrt::Ref<IZefReader>::Share(reader.get()));
        const Loaded loaded = Read(a.storage, 0, source.get());
        ASSERT_EQ(loaded.result, kOk);
        EXPECT_EQ(loaded.receptor->offeredLayouts, std::vector<PixelLayout>{kLayoutRGB});
        EXPECT_EQ(loaded.receptor->description->layout, kLayoutRGB);
    }
    // Bit fields in a header without an alpha mask, and no bit fields: the
    // module's own rule, the fourth byte as alpha.
    Image plain{"32 bits", 32};
    EXPECT_FALSE(Adapt(WindowsLater(plain, 124)).RgbOnly());
    Image fields{"32-bit fields", 32, 3, 1, 0, {0xFF0000, 0xFF00, 0xFF}};
    EXPECT_FALSE(Adapt(WindowsLater(fields, 52)).RgbOnly());
    EXPECT_TRUE(Adapt(WindowsLater(fields, 52)).header.AlphaFromFile());
}

TEST_F(BmpAdapterTest, BitFieldsTheModuleCannotReadExactlyAreTranscodedToEightBits) {
    using namespace bit_field_cases;
    for (const MaskCase& c : kMaskCases) {
        const zefrt::BmpAdaptation a = Adapt(File(c));
        ASSERT_EQ(a.refusal, BmpRefusal::kNone) << c.name;
        EXPECT_TRUE(a.adapted) << c.name;
        EXPECT_EQ(a.masks, zefrt::MaskReading::kTranscoded) << c.name;
        EXPECT_EQ(a.RgbOnly(), c.masks[3] == 0) << c.name;
        EXPECT_EQ(zefrt::AdaptedAlpha(a.header), c.masks[3] != 0) << c.name;
        EXPECT_EQ(ReadRgba(a), Expected(c)) << c.name;
    }
}

TEST_F(BmpAdapterTest, MasksTheModuleReadsExactlyOrCannotTrustKeepItsReading) {
    const struct {
        uint32_t bits, headerSize;
        uint32_t masks[4];
        zefrt::MaskReading reading;
    } cases[] = {
        {16, 40, {0x7C00, 0x03E0, 0x001F, 0}, zefrt::MaskReading::kModule},
        {16, 124, {0xF800, 0x07E0, 0x001F, 0}, zefrt::MaskReading::kModule},
        {16, 124, {0x0F00, 0x00F0, 0x000F, 0}, zefrt::MaskReading::kModule},
        {32, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, zefrt::MaskReading::kModule},
        {32, 40, {0xFF000000, 0xFF0000, 0xFF00, 0}, zefrt::MaskReading::kModule},
        {32, 124, {0xFF0000, 0xFFFF00, 0xFF, 0}, zefrt::MaskReading::kUnsound},     // overlap
        {32, 124, {0xF0F00000, 0xFF00, 0xFF, 0}, zefrt::MaskReading::kUnsound},     // a gap
        {16, 124, {0x7C00, 0x03E0, 0x001F, 0x8001}, zefrt::MaskReading::kUnsound},  // a gap
    };
    for (const auto& c : cases) {
        bit_field_cases::MaskCase mask{"", c.headerSize, c.bits, {}};
        std::copy(std::begin(c.masks), std::end(c.masks), mask.masks);
        const zefrt::BmpAdaptation a = Adapt(bit_field_cases::File(mask));
        EXPECT_EQ(a.masks, c.reading) << std::hex << c.masks[0] << " " << c.masks[1];
        // Unless a later header needs it, the module reads the file itself.
        EXPECT_EQ(a.adapted, c.headerSize != 40) << std::hex << c.masks[0];
    }
}

TEST_F(BmpAdapterTest, TheModuleAloneStillReadsMasksByItsOwnRules) {
    // The sample pixel (bottom row, right): 32 bits, each channel the byte
    // its mask starts in; 16 bits, 3 bits without their repeat and 10 as 0.
    const struct {
        int index;
        int pick;  // RGB among the layouts offered
        uint8_t rgb[3];
    } cases[] = {{1, 1, {0xE0, 0x7C, 0xCF}}, {7, 0, {0xA0, 0x00, 0xA0}}};
    for (const auto& c : cases) {
        bit_field_cases::MaskCase mask = bit_field_cases::kMaskCases[c.index];
        mask.headerSize = 40;  // the module reads no later header
        const Loaded loaded = Read(host.AddMemory(bit_field_cases::File(mask)), c.pick);
        ASSERT_EQ(loaded.result, kOk) << mask.name;
        ASSERT_EQ(loaded.receptor->description->layout, kLayoutRGB) << mask.name;
        const Bytes& bottom = loaded.receptor->rows.front().bytes;  // stored first
        EXPECT_EQ(Bytes(bottom.begin() + 6, bottom.begin() + 9), Bytes(c.rgb, c.rgb + 3))
            << mask.name;
    }
}

TEST_F(BmpAdapterTest, ATranscodedFileCutShortFailsAtItsFirstShortRow) {
    for (int index : {3, 9}) {  // 32 and 16 bits
        const Bytes file = bit_field_cases::File(bit_field_cases::kMaskCases[index]);
        const size_t rowBytes = index == 3 ? 12 : 8, pixelBytes = index == 3 ? 12 : 6;
        const size_t dataStart = file.size() - 2 * rowBytes;
        for (size_t n = dataStart; n <= file.size(); ++n) {
            const zefrt::BmpAdaptation a = Adapt(Bytes(file.begin(), file.begin() + n));
            ASSERT_TRUE(a.adapted) << n;
            const Loaded loaded = Read(a.storage, 0);
            // A stored row's padding is not needed.
            const bool whole = n >= dataStart + rowBytes + pixelBytes;
            EXPECT_EQ(loaded.result, whole ? kOk : kErrInvalid) << index << ": " << n;
            EXPECT_EQ(loaded.receptor->rows.size(), n >= dataStart + pixelBytes ? 1u + whole : 0u)
                << index << ": " << n;
        }
    }
}

TEST_F(BmpAdapterTest, SeeksLandOnTheOriginalsBytesAndAFileStorageReadsAsMemoryDoes) {
    Image image{"24 bits", 24};
    Bytes file = WindowsLater(image, 124);
    temp_folder::TempFolder folder;
    const std::string path = folder / "seek.bmp";
    temp_folder::WriteFile(path, file);
    zefrt::BmpAdaptation a;
    ASSERT_EQ(zefrt::AdaptBmp(host, host.AddFile(path), &a), kOk);
    ASSERT_TRUE(a.adapted);
    // The reference lies in memory, so equal results also show that the kind of storage makes no
    // difference.
    ExpectSameImage("file storage", host.AddFile(path), Reference(image, 40));

    zefrt::Ref<IZefStorageServices> storages;
    // The adapted storage is opened through the host's own storage services, so the stream can be
    // tested directly, without the module's reader.
    ASSERT_EQ(host.callback()->CreateInstance(&kServicesClassId, &kIdIZefStorageServices,
                                              storages.putVoid()),
              kOk);
    zefrt::Ref<IZefStream> stream;
    ASSERT_EQ(storages->OpenStream(&a.storage, stream.put()), kOk);
    ASSERT_EQ(stream->Open(kStreamRead, 0), kOk);
    // Pixels start at byte 54 of the adapted file but at 138 of the original, so position 54 + k
    // must give byte 138 + k; for k = 7 that is 61 and 145.
    const uint32_t head = 14 + 40;  // 24 bits: no table, no masks
    const uint32_t dataStart = 14 + 124;
    // Goes forward, back to the first pixel byte and forward again, so a stream that just reads on
    // would fail.
    for (uint32_t k : {7u, 0u, 30u}) {
        ASSERT_EQ(stream->SetPosition(head + k), kOk);
        uint8_t byte = 0;
        uint32_t got = 0;
        ASSERT_EQ(stream->Read(&byte, 1, &got), kOk);
        ASSERT_EQ(got, 1u);
        EXPECT_EQ(byte, file[dataStart + k]) << k;
    }
    // The adapted file ends where the original does.
    ASSERT_EQ(stream->SetPosition(uint32_t(head + file.size() - dataStart - 2)), kOk);
    // The original has 14 + 124 + 48 + 16 = 202 bytes, so 64 follow the headers and the adapted
    // file is 54 + 64 = 118 long. From position 116 a request for 8 bytes gets the last 2, still
    // with kOk.
    uint8_t tail[8];
    uint32_t got = 0;
    ASSERT_EQ(stream->Read(tail, 8, &got), kOk);
    EXPECT_EQ(got, 2u);
    uint32_t written = 0;
    EXPECT_EQ(stream->Write(tail, 1, &written), kErrInvalid);
    EXPECT_EQ(stream->Close(), kOk);
    // Tried after Close, so the refusal is due to the write mode and not to a stream still open.
    EXPECT_EQ(stream->Open(kStreamWrite, 0), kErrInvalid);
}

}  // namespace
