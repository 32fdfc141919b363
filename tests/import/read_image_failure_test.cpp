// ReadImage's failures through the built module: files refused before the
// receptor hears of them, files that end early, receptors that refuse or
// choose what was not offered, every host call made to fail by the runtime's
// fault injection, and every allocation of the module made to fail; always
// with the stream closed, the services released and nothing left alive.
#include <gtest/gtest.h>

#include "runtime/testing/faults.h"
#include "runtime/testing/host_hooks.h"
#include "tests/import/reader_fixture.h"
#include "tests/support/failing_new.h"

namespace import_test {
namespace {

// Runs the reader on BMP files in memory, makes one thing go wrong at a time and checks the result
// code, the calls that reached the receptor and what was released. Import carries a file through
// the reader, with an optional function that sets up the receptor first. Faults are armed in the
// host's monitor or in failing_new and outlast a single import, so the loops clear them between
// cases. This code stands for an error of the host: getting it back shows that the reader passed
// it on, while kErrInvalid shows that the reader put its own answer in its place.
constexpr ZefResult kHostFailure = 0x8004ABCD;

// The sizes are written as sums of the parts before the cut, such as 14 + 40 + 8. A size beyond
// the file would lengthen it with zeros instead.
Bytes Truncated(Bytes file, size_t size) {
    file.resize(size);
    return file;
}

Bytes File24(int32_t width, int32_t height, uint32_t coloursUsed = 0) {
    // Rounds 3 bytes a pixel up to a multiple of 4: width 1 gives 3, then 4; width 2 gives 6, then
    // 8.
    const size_t row = (size_t(width) * 3 + 3) & ~size_t{3};
    // A negative height goes into the header as it is, for rows from the top, while the pixel
    // count uses its magnitude. INT32_MIN cannot be passed, as it has no positive counterpart.
    return BmpFile(InfoHeader({.width = width, .height = height, .coloursUsed = coloursUsed}),
                   ColourTable(coloursUsed), Bytes(row * size_t(height < 0 ? -height : height), 7));
}

Bytes File8(uint32_t coloursUsed, uint32_t compression = 0) {
    // Both forms hold the rows 1 2 and 2 1, or part of them. Plain rows are padded to 4 bytes. In
    // RLE8, 02 01 is two pixels of index 1, 00 00 ends the row, 01 02 is one pixel of index 2 and
    // 00 01 ends the image. With 2 colours, index 2 lies past the table, and such files still
    // import.
    const Bytes pixels =
        compression ? Hex("02 01 00 00 01 02 00 01") : Hex("01 02 00 00 02 01 00 00");
    // A coloursUsed of 0 stays 0 in the header, where it means the full table, so 256 entries are
    // written.
    return BmpFile(InfoHeader({.width = 2,
                               .height = 2,
                               .bits = 8,
                               .compression = compression,
                               .coloursUsed = coloursUsed}),
                   ColourTable(coloursUsed ? coloursUsed : 256), pixels);
}

using ReadImageFailure = ReaderFixture;

TEST_F(ReadImageFailure, RefusedBeforeTheReceptorHearsOfIt) {
    Bytes wrongSignature = File24(1, 1);
    wrongSignature[1] = 'A';
    // The cuts fall inside the part they name: 60 is 54 + 6, half of the masks, and 26 + 3 * 100 +
    // 1 is one byte into the 101st core entry. The 1-bit rows fit as stored, in 268435456 bytes,
    // and are refused because 3 bytes a pixel would pass 2 GiB.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"not BM", wrongSignature},
        {"a 108-byte header", BmpFile(InfoHeader({.size = 108}), {}, Bytes(100, 0))},
        {"a 124-byte header", BmpFile(InfoHeader({.size = 124}), {}, Bytes(100, 0))},
        {"a 64-byte header", BmpFile(InfoHeader({.size = 64}), {}, Bytes(100, 0))},
        {"3 bits", BmpFile(InfoHeader({.bits = 3}), {}, Bytes(4, 0))},
        {"0 bits", BmpFile(InfoHeader({.bits = 0}), {}, Bytes(4, 0))},
        {"core header with 3 bits", BmpFile(CoreHeader(1, 1, 3), {}, Bytes(4, 0))},
        {"compression 4", BmpFile(InfoHeader({.bits = 32, .compression = 4}), {}, Bytes(4, 0))},
        {"bit fields with 8 bits", BmpFile(InfoHeader({.bits = 8, .compression = 3}), {}, {})},
        {"bit fields with 24 bits", BmpFile(InfoHeader({.compression = 3}), {}, Bytes(16, 0))},
        {"RLE8 with 32 bits",
         BmpFile(InfoHeader({.bits = 32, .compression = 1}), {}, Hex("00 01"))},
        {"RLE8 with 4 bits", BmpFile(InfoHeader({.bits = 4, .compression = 1}), {}, Hex("00 01"))},
        {"RLE4 with 8 bits", BmpFile(InfoHeader({.bits = 8, .compression = 2}), {}, Hex("00 01"))},
        {"RLE4 with 24 bits", BmpFile(InfoHeader({.compression = 2}), {}, Hex("00 01"))},
        {"width 0", BmpFile(InfoHeader({.width = 0}), {}, Bytes(4, 0))},
        {"a negative width", BmpFile(InfoHeader({.width = -5}), {}, Bytes(4, 0))},
        {"core header of width 0", BmpFile(CoreHeader(0, 1, 24), {}, Bytes(4, 0))},
        {"a height that cannot be negated", BmpFile(InfoHeader({.height = INT32_MIN}), {}, {})},
        {"32-bit RGBA rows past 2 GiB",
         BmpFile(InfoHeader({.width = 1 << 29, .bits = 32}), {}, {})},
        {"24-bit rows past 2 GiB", BmpFile(InfoHeader({.width = 715827882}), {}, {})},
        {"1-bit rows whose RGB form passes 2 GiB",
         BmpFile(InfoHeader({.width = INT32_MAX, .bits = 1}), ColourTable(2), {})},
        {"colours used past 4 GiB of skip", File24(1, 1, 0) /* patched below */},
        {"8-bit colours used past 4 GiB of skip", File8(0) /* patched below */},
        {"a file header cut short", Truncated(File24(1, 1), 10)},
        {"no header size", Truncated(File24(1, 1), 14)},
        {"an info header cut short", Truncated(File24(1, 1), 30)},
        {"a colour table cut short", Truncated(File8(0), 14 + 40 + 100)},
        {"masks cut short",
         Truncated(BmpFile(InfoHeader({.bits = 16, .compression = 3}), Bytes(12, 0xFF), {}), 60)},
        {"a core header cut short", Truncated(BmpFile(CoreHeader(1, 1, 8), {}, {}), 20)},
        {"a core colour table cut short",
         Truncated(BmpFile(CoreHeader(1, 1, 8), ColourTable(256, 3), Bytes(4, 0)),
                   26 + 3 * 100 + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.file;
        // The case's name selects the patch, so renaming a case would leave a valid file that
        // imports. The field sits 32 bytes into the info header, at offset 46. It is patched
        // afterwards because building the file with that count would mean a table of about 16 GiB.
        if (std::string(c.name).find("past 4 GiB of skip") != std::string::npos) {
            // Colours used 0xFFFFFFFF: a skip that must not wrap backwards.
            for (int k = 0; k < 4; ++k) file[14 + 32 + k] = 0xFF;
        }
        const Outcome got = Import(file);
        EXPECT_EQ(got.result, kErrInvalid) << std::hex << got.result;
        // No call at all means that even SelectFormat was not reached.
        EXPECT_TRUE(got.receptor->calls.empty());
    }
}

// The largest rows that fit are offered (refused here by the receptor, so
// that no buffer of 2 GiB is made).
TEST_F(ReadImageFailure, TheLargestRowsThatFitAreOffered) {
    // Each is one pixel short of the limit: (2^29 - 1) x 4 is 2147483644 bytes, and 715827881 x 3
    // is 2147483643, padded to 2147483644. One pixel more gives 2^31. The 8-bit file is measured
    // by its RGB rows, which are three times as long as its own.
    const Bytes files[] = {
        BmpFile(InfoHeader({.width = (1 << 29) - 1, .bits = 32}), {}, {}),
        BmpFile(InfoHeader({.width = 715827881}), {}, {}),
        BmpFile(InfoHeader({.width = 715827881, .bits = 8}), ColourTable(256), {}),
    };
    for (const Bytes& file : files) {
        const Outcome got =
            Import(file, [](RecordingReceptor& r) { r.selectResult = kErrInvalid; });
        EXPECT_EQ(got.result, kErrInvalid);
        // The files hold no pixels, so the offer has to be made from the header alone, before any
        // row is read.
        EXPECT_EQ(got.receptor->calls, std::vector<std::string>{"SelectFormat"});
    }
}

TEST_F(ReadImageFailure, FilesThatEndInsideThePixels) {
    // Rows from 24-bit files of width 1 take 4 bytes. The first file keeps two rows and half of
    // the third, and since it is stored from the bottom, rows 2 and 1 arrive. The RLE8 files keep
    // 4 or 5 bytes of codes: 4 end cleanly after the first row and give kErrEndOfData, while 5
    // split a two-byte code and give kErrInvalid.
    const struct {
        const char* name;
        Bytes file;
        ZefResult result;
        std::vector<int32_t> rows;
    } cases[] = {
        {"uncompressed, at the first short row",
         Truncated(File24(1, 3), 14 + 40 + 8 + 2),
         kErrInvalid,
         {2, 1}},
        {"uncompressed, top-down", Truncated(File24(1, -3), 14 + 40 + 4), kErrInvalid, {0}},
        {"RLE8 between codes", Truncated(File8(2, 1), 14 + 40 + 8 + 4), kErrEndOfData, {1}},
        {"RLE8 inside a code", Truncated(File8(2, 1), 14 + 40 + 8 + 5), kErrInvalid, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = Import(c.file);
        EXPECT_EQ(got.result, c.result) << std::hex << got.result;
        // Rows read before the end have already been delivered, so a receptor may hold part of an
        // image when the import fails.
        EXPECT_EQ(got.receptor->RowIndices(), c.rows);
        EXPECT_EQ(got.receptor->calls.back(), "PutRow");  // and no EndImage
    }
}

TEST_F(ReadImageFailure, Receptors) {
    const Bytes indexed = File8(2), rgb = File24(2, 2);
    // Until a format is agreed the answer is kErrInvalid, whatever the receptor returned, even
    // kErrNoMemory. From BeginImage on, the receptor's own code comes back. The list of calls ends
    // with the one that failed, so EndImage does not follow a failed PutRow.
    const struct {
        const char* name;
        Bytes file;
        std::function<void(RecordingReceptor&)> setup;
        ZefResult result;
        std::vector<std::string> calls;
    } cases[] = {
        {"SelectFormat refuses",
         indexed,
         [](RecordingReceptor& r) { r.selectResult = kHostFailure; },
         kErrInvalid,
         {"SelectFormat"}},
        {"SelectFormat refuses for want of memory",
         rgb,
         [](RecordingReceptor& r) { r.selectResult = kErrNoMemory; },
         kErrInvalid,
         {"SelectFormat"}},
        {"a layout not offered",
         indexed,
         [](RecordingReceptor& r) { r.writeLayout = kLayoutRGBA; },
         kErrInvalid,
         {"SelectFormat"}},
        {"no layout at all",
         rgb,
         [](RecordingReceptor& r) { r.writeLayout = 7; },
         kErrInvalid,
         {"SelectFormat"}},
        {"indices from 24 bits",
         rgb,
         [](RecordingReceptor& r) { r.writeLayout = kLayoutIndexed; },
         kErrInvalid,
         {"SelectFormat"}},
        {"another height",
         rgb,
         [](RecordingReceptor& r) {
             // The file is 2 by 2, so just the first member differs. SelectFormat itself succeeds
             // here; the reader checks the choice afterwards and stops before BeginImage.
             r.writeSize = ImageSize{3, 2};
         },
         kErrInvalid,
         {"SelectFormat"}},
        {"another width",
         rgb,
         [](RecordingReceptor& r) {
             // A smaller size is refused like a larger one: the reader neither crops nor scales.
             r.writeSize = ImageSize{2, 1};
         },
         kErrInvalid,
         {"SelectFormat"}},
        {"the other row order",
         rgb,
         [](RecordingReceptor& r) { r.writeRowOrder = kRowOrderTopDown; },
         kErrInvalid,
         {"SelectFormat"}},
        {"no row order at all",
         rgb,
         [](RecordingReceptor& r) { r.writeRowOrder = 2; },
         kErrInvalid,
         {"SelectFormat"}},
        {"BeginImage fails",
         rgb,
         [](RecordingReceptor& r) { r.beginResult = kHostFailure; },
         kHostFailure,
         {"SelectFormat", "BeginImage"}},
        {"the second PutRow fails",
         rgb,
         [](RecordingReceptor& r) { r.failPutRow = 2; },
         kErrInvalid,
         {"SelectFormat", "BeginImage", "PutRow", "PutRow"}},
        {"PutRow fails with its own code",
         indexed,
         [](RecordingReceptor& r) {
             // failPutRow counts from 1, and the failing call is recorded too, so one PutRow shows
             // in the list.
             r.failPutRow = 1;
             r.putRowFailure = kHostFailure;
         },
         kHostFailure,
         {"SelectFormat", "BeginImage", "PutRow"}},
        {"an RLE PutRow fails",
         File8(2, 1),
         [](RecordingReceptor& r) {
             // Compressed rows have to stop at a failed PutRow and hand back its code, as plain
             // rows do.
             r.failPutRow = 1;
             r.putRowFailure = kHostFailure;
         },
         kHostFailure,
         {"SelectFormat", "BeginImage", "PutRow"}},
        {"EndImage fails",
         rgb,
         [](RecordingReceptor& r) { r.endResult = kHostFailure; },
         kHostFailure,
         {"SelectFormat", "BeginImage", "PutRow", "PutRow", "EndImage"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = Import(c.file, c.setup);
        EXPECT_EQ(got.result, c.result) << std::hex << got.result;
        EXPECT_EQ(got.receptor->calls, c.calls);
    }
}

TEST_F(ReadImageFailure, ArgumentsAreCheckedFirst) {
    // A good file is set first, so that the arguments alone can be the reason for a refusal.
    const StorageSpec storage = host.AddMemory(File24(1, 1));
    ASSERT_EQ(reader->SetStorage(&storage), kOk);
    auto receptor = zefrt::MakeRef<RecordingReceptor>(host.sharedMonitor());
    // The count checked below then covers the three ReadImage calls and nothing before them.
    host.monitor().ResetCalls();
    // Three ways to be wrong: an id of another interface, no id, and no receptor.
    EXPECT_EQ(reader->ReadImage(receptor.get(), &kIdIZefReader), kErrInvalid);
    EXPECT_EQ(reader->ReadImage(receptor.get(), nullptr), kErrInvalid);
    EXPECT_EQ(reader->ReadImage(nullptr, &kIdIZefReceptorPixels), kErrInvalid);
    // The refusal has to come before any service is asked for, so there is nothing to release.
    EXPECT_EQ(host.monitor().Calls("IZefHost::CreateInstance"), 0u);
    EXPECT_TRUE(receptor->calls.empty());
}

// Every host call of an import made to fail, or to move fewer bytes, in turn.
TEST_F(ReadImageFailure, HostFailures) {
    // 8-bit with 300 colours, so that the surplus is skipped with SetPosition.
    const Bytes file = BmpFile(InfoHeader({.width = 2, .height = 2, .bits = 8, .coloursUsed = 300}),
                               ColourTable(300), Hex("01 02 00 00 02 01 00 00"));
    const struct {
        const char* operation;
        uint64_t nth;
        bool shortMove;  // move 1 byte instead of failing
        ZefResult result;
        size_t rows;
        uint64_t closes;
    } cases[] = {
        {"IZefHost::CreateInstance", 1, false, kHostFailure, 0, 0},
        {"IZefHost::CreateInstance", 2, false, kHostFailure, 0, 0},
        {"IZefFormatServices::FormatFromName", 1, false, kHostFailure, 0, 0},
        {"IZefStorageServices::OpenFilteredStream", 1, false, kHostFailure, 0, 0},
        {"IZefStream::Open", 1, false, kHostFailure, 0, 0},
        {"IZefStream::Read", 1, false, kHostFailure, 0, 1},  // file header
        {"IZefStream::Read", 2, false, kHostFailure, 0, 1},  // header size
        {"IZefStream::Read", 3, false, kHostFailure, 0, 1},  // info header
        {"IZefStream::Read", 4, false, kHostFailure, 0, 1},  // colour table
        {"IZefStream::SetPosition", 1, false, kHostFailure, 0, 1},
        {"IZefStream::Read", 5, false, kErrInvalid, 0, 1},  // first row
        {"IZefStream::Read", 6, false, kErrInvalid, 1, 1},
        {"IZefStream::Read", 1, true, kErrInvalid, 0, 1},
        {"IZefStream::Read", 2, true, kErrInvalid, 0, 1},
        {"IZefStream::Read", 3, true, kErrInvalid, 0, 1},
        {"IZefStream::Read", 4, true, kErrInvalid, 0, 1},
        {"IZefStream::Read", 6, true, kErrInvalid, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.operation << " " << c.nth << (c.shortMove ? " short" : ""));
        zefrt::Monitor& monitor = host.monitor();
        ClearFaults(monitor);
        if (c.shortMove) {
            ShortNth(monitor, c.operation, c.nth, 1);
        } else {
            FailNth(monitor, c.operation, c.nth, kHostFailure);
        }
        monitor.ResetCalls();
        const Outcome got = Import(file, [](RecordingReceptor& r) { r.pickLayout = 1; });
        EXPECT_EQ(got.result, c.result) << std::hex << got.result;
        EXPECT_EQ(got.receptor->rows.size(), c.rows);
        EXPECT_EQ(monitor.Calls("IZefStream::Close"), c.closes);
        EXPECT_NE(got.receptor->calls.empty() ? "" : got.receptor->calls.back(), "EndImage");
    }
    ClearFaults(host.monitor());
    const Outcome whole = Import(file);
    EXPECT_EQ(whole.result, kOk);
    ASSERT_TRUE(LastFilter(host));
    const StreamFilterSpec filter = *LastFilter(host);
    EXPECT_EQ(filter.formatId, zefrt::kFormatIdTranslateBMP);
    EXPECT_EQ(std::vector<int32_t>(filter.values, filter.values + 4),
              (std::vector<int32_t>{0, 1, -1, 2}));
}

// The host calls of an import and of a format check in the order made, on
// success and on each failure that releases something different.
TEST_F(ReadImageFailure, HostCallsInOrder) {
    const Bytes file = BmpFile(InfoHeader({.width = 2, .height = 2, .bits = 8, .coloursUsed = 300}),
                               ColourTable(300), Hex("01 02 00 00 02 01 00 00"));
    const std::vector<std::string> opened = {"IZefHost::CreateInstance", "IZefHost::CreateInstance",
                                             "IZefFormatServices::FormatFromName",
                                             "IZefStorageServices::OpenFilteredStream",
                                             "IZefStream::Open"};
    const std::vector<std::string> closed = {"IZefStream::Close", "IZefStream::Release",
                                             "IZefFormatServices::Release",
                                             "IZefStorageServices::Release"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> reads = {
        "IZefStream::Read",        "IZefStream::Read", "IZefStream::Read", "IZefStream::Read",
        "IZefStream::SetPosition", "IZefStream::Read", "IZefStream::Read"};
    const struct {
        const char* name;
        bool check;  // CheckFormat instead of ReadImage
        const char* failing;
        std::vector<std::string> calls;
    } cases[] = {
        {"a whole import", false, nullptr, join(join(opened, reads), closed)},
        {"no storage services",
         false,
         "IZefHost::CreateInstance",
         {"IZefHost::CreateInstance", "IZefHost::CreateInstance", "IZefFormatServices::Release"}},
        {"no format",
         false,
         "IZefFormatServices::FormatFromName",
         {"IZefHost::CreateInstance", "IZefHost::CreateInstance",
          "IZefFormatServices::FormatFromName", "IZefFormatServices::Release",
          "IZefStorageServices::Release"}},
        {"no stream",
         false,
         "IZefStorageServices::OpenFilteredStream",
         {"IZefHost::CreateInstance", "IZefHost::CreateInstance",
          "IZefFormatServices::FormatFromName", "IZefStorageServices::OpenFilteredStream",
          "IZefFormatServices::Release", "IZefStorageServices::Release"}},
        {"a stream that does not open goes after the services", false, "IZefStream::Open",
         join(opened, {"IZefFormatServices::Release", "IZefStorageServices::Release",
                       "IZefStream::Release"})},
        {"a failed read closes the import", false, "IZefStream::Read",
         join(join(opened, {"IZefStream::Read"}), closed)},
        {"a format check",
         true,
         nullptr,
         {"IZefHost::CreateInstance", "IZefStorageServices::OpenStream", "IZefStream::Open",
          "IZefStream::Read", "IZefStream::Close", "IZefStream::Release",
          "IZefStorageServices::Release"}},
        {"a format check whose stream does not open",
         true,
         "IZefStream::Open",
         {"IZefHost::CreateInstance", "IZefStorageServices::OpenStream", "IZefStream::Open",
          "IZefStream::Release", "IZefStorageServices::Release"}},
    };
    zefrt::Monitor& monitor = host.monitor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFaults(monitor);
        // The second CreateInstance is the one for the storage services.
        if (c.failing)
            FailNth(monitor, c.failing,
                    std::string(c.failing) == "IZefHost::CreateInstance" ? 2 : 1, kHostFailure);
        ClearTrace(monitor);
        SetTracing(monitor, true);
        ZefResult result;
        if (c.check) {
            const StorageSpec storage = host.AddMemory(file);
            result = reader->CheckFormat(&storage, 0);
        } else {
            result = Import(file).result;
        }
        SetTracing(monitor, false);
        EXPECT_EQ(result, c.failing ? kHostFailure : kOk) << std::hex << result;
        std::vector<std::string> calls;
        for (std::string_view name : Trace(monitor))
            if (name.substr(0, 20) != "IZefReceptorPixels::") calls.emplace_back(name);
        EXPECT_EQ(calls, c.calls);
    }
    ClearFaults(monitor);
}

TEST_F(ReadImageFailure, NoStorage) {
    ASSERT_EQ(reader->SetStorage(nullptr), kOk);
    auto receptor = zefrt::MakeRef<RecordingReceptor>(host.sharedMonitor());
    // A null storage is accepted when it is set, and the failure comes here. The test asks for
    // some error without fixing which one.
    EXPECT_NE(reader->ReadImage(receptor.get(), &kIdIZefReceptorPixels), kOk);
    EXPECT_TRUE(receptor->calls.empty());
    EXPECT_EQ(LiveStreams() + LiveServices(), 0);
}

// A stream left in the instance is released only when the instance owns it.
TEST_F(ReadImageFailure, AStreamLeftInTheInstance) {
    for (bool owned : {true, false}) {
        SCOPED_TRACE(owned ? "owned" : "borrowed");
        // This Ref holds one reference and the AddRef below a second, so the count is 2 when the
        // import starts.
        zefrt::Ref<zefrt::MemoryStream> left = host.NewMemoryStream();
        // States the one stream that the test itself keeps alive during the import.
        heldStreams = 1;
        left->AddRef();  // the reference that an owner would hold
        // Writes straight into the instance's record, to stand for a stream left from earlier
        // work.
        record()->stream = left.get();
        record()->ownsStream = owned;
        // A leftover stream must not disturb the new import, whoever owns it.
        EXPECT_EQ(Import(File24(1, 1)).result, kOk);
        // Owned, the instance gives up its reference and the count falls from 2 to 1. Borrowed, it
        // has to stay at 2, since a release would take away a reference that belongs to someone
        // else.
        EXPECT_EQ(left->referenceCount(), owned ? 1u : 2u);
        // In the borrowed case the extra reference is still the test's to give back. Doing this in
        // the owned case would free the stream while `left` still points to it.
        if (!owned) left->Release();
        heldStreams = 0;
    }
}

// Allocation k of the module fails, for every k until the import needs no
// more: kErrNoMemory each time, and nothing held on to.
TEST_F(ReadImageFailure, EveryAllocationOfTheModule) {
    // The test and the receptor allocate as well. An address inside the module gives its base, and
    // failures are limited to allocations that come from there.
    failing_new::onlyFrom =
        failing_new::ModuleBase(reinterpret_cast<const void*>(module.exports().getClassForm));
    ASSERT_NE(failing_new::onlyFrom, nullptr);
    // Between them the files cover plain and compressed rows, converted and passed on as indices.
    // In the RLE4 data, 03 12 is three pixels that alternate 1, 2, 1, and 02 34 is the pixels 3
    // and 4.
    const struct {
        const char* name;
        Bytes file;
        int pick;
    } cases[] = {
        {"8-bit to RGB", File8(2), 1},
        {"8-bit as indices", File8(2), 0},
        {"RLE8 to RGB", File8(2, 1), 1},
        {"RLE4 as indices",
         BmpFile(InfoHeader({.width = 3, .height = 2, .bits = 4, .compression = 2}),
                 ColourTable(16), Hex("03 12 00 00 02 34 00 01")),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the loop because its last value is checked afterwards.
        int64_t k = 1;
        for (;; ++k) {
            SCOPED_TRACE(testing::Message() << "allocation " << k);
            failing_new::FailAllocation(k);
            const Outcome got =
                Import(c.file, [&](RecordingReceptor& r) { r.pickLayout = c.pick; });
            // The countdown at 0 means that allocation k was reached and made to fail. It has to
            // be read before Disarm.
            const bool failed = failing_new::failIn == 0;
            failing_new::Disarm();
            // The import finished with fewer than k allocations, so each one has had its turn.
            // This import had no fault and has to succeed.
            if (!failed) {
                EXPECT_EQ(got.result, kOk);
                break;
            }
            EXPECT_EQ(got.result, kErrNoMemory) << std::hex << got.result;
            EXPECT_NE(got.receptor->calls.empty() ? "" : got.receptor->calls.back(), "EndImage");
        }
        // If the first round already ended the loop, no allocation was made to fail and the case
        // would have shown nothing.
        EXPECT_GT(k, 1) << "the import allocates";
    }
    // This is a global that outlives the test, so it is put back for the tests that follow.
    failing_new::onlyFrom = nullptr;
}

}  // namespace
}  // namespace import_test
