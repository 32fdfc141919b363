// The writer interface through the module's boundary: the options
// dictionaries, writes to storages and streams with their reference traffic,
// and every failure a host or the memory can cause, with nothing left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "runtime/testing/faults.h"
#include "runtime/testing/host_hooks.h"
#include "tests/export/export_test_support.h"
#include "tests/support/failing_new.h"
#include "tests/support/temp_folder.h"

namespace {

using export_test::Bytes;
using export_test::ExportFixture;
using export_test::Le32;
using export_test::MakeImage;

// Exercises the writer interface itself: its options, where it writes, how it counts references,
// and what it returns when something it depends on fails. Tests arrange a source, arm a fault in
// the host's monitor or in the allocator where one is wanted, call WriteToStorage or
// WriteToStream, and check the result code. Most then call ExpectNothingLeft, which gives up the
// source, writer and instance before it looks at the monitor's counts, so other references a test
// holds must be gone by then. Tests on real files work in a temporary folder that belongs to the
// fixture.
class Writer : public ExportFixture {
  protected:
    std::string TempPath(const std::string& name) const { return folder / name; }
    temp_folder::TempFolder folder;
};

// A file that cannot be opened reads as empty, so the result alone does not tell a missing file
// from an empty one.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary and is closed at the end of the
// statement, so the text is on file before the module opens the same path.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The downcast holds because these dictionaries are made by the test host, whose class is
// zefrt::Dict. An empty optional compares unequal to any number, so a missing entry fails the
// comparison instead of passing as 0.
std::optional<int32_t> Entry(IZefDict* dict, const char* key) {
    return static_cast<zefrt::Dict*>(dict)->Int32(key);
}

TEST_F(Writer, ReceptorTypeAndReservedSlot) {
    int32_t count = 0;
    EXPECT_EQ(writer->GetReceptorTypeCount(&count), kOk);
    EXPECT_EQ(count, 1);
    ZefId id{};
    EXPECT_EQ(writer->GetReceptorType(0, &id), kOk);
    EXPECT_EQ(std::memcmp(&id, &kIdIZefReceptorPixels, sizeof id), 0);
    // Index 1 is the first one past the single type. The refused call must leave the caller's id
    // as it was, still zero.
    ZefId untouched{};
    EXPECT_EQ(writer->GetReceptorType(1, &untouched), kErrInvalid);
    EXPECT_EQ(untouched.data1, 0u);
    // Starts at 7 so that the zero read afterwards must have been written by the call. The null
    // pointer below is accepted too, unlike in the other getters.
    uint32_t value = 7;
    EXPECT_EQ(writer->Reserved10(&value), kOk);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(writer->Reserved10(nullptr), kOk);
}

// The dictionary rules: what SetOptions makes of each entry pair and what
// GetOptions then gives back.
TEST_F(Writer, OptionsDictionaries) {
    struct Case {
        int32_t bits, compression;
        int32_t gotBits, gotCompression;
    };
    // Eight bits keeps compression as a flag, so 5 comes back as 1. At 16, 24 and 32 bits
    // compression becomes 0. A depth outside these four turns into 24 without compression, so {-8,
    // 1} gives {24, 0}. None of this is an error: SetDepth asserts that SetOptions returned kOk.
    const Case cases[] = {
        {8, 5, 8, 1},  {8, 0, 8, 0},  {16, 1, 16, 0}, {24, 1, 24, 0}, {32, 9, 32, 0},
        {1, 0, 24, 0}, {4, 0, 24, 0}, {15, 0, 24, 0}, {-8, 1, 24, 0},
    };
    for (const Case& c : cases) {
        SetDepth(c.bits, c.compression);
        // The getter hands over a reference that the caller must release. A forgotten Release
        // would show up in ExpectNothingLeft as a live dictionary.
        IZefDict* got = nullptr;
        ASSERT_EQ(writer->GetOptions(&got), kOk);
        EXPECT_EQ(Entry(got, "PixelFormat_BitsPerPixel"), c.gotBits) << c.bits;
        EXPECT_EQ(Entry(got, "PixelFormat_Compression"), c.gotCompression) << c.bits;
        got->Release();
        IZefDict* defaults = nullptr;
        ASSERT_EQ(writer->GetDefaultOptions(&defaults), kOk);
        // The defaults do not follow the options just set; they stay at 24 and 0 in every round.
        EXPECT_EQ(Entry(defaults, "PixelFormat_BitsPerPixel"), 24);
        EXPECT_EQ(Entry(defaults, "PixelFormat_Compression"), 0);
        defaults->Release();
    }
    ExpectNothingLeft();
}

TEST_F(Writer, OptionsWithAnEntryMissingChangeNothing) {
    // 16 differs both from the default 24 and from the 8 tried next. Reading 16 at the end
    // therefore rules out a half-applied dictionary as well as a fall back to the defaults.
    SetDepth(16, 0);
    zefrt::Ref<zefrt::Dict> onlyBits = host.NewDict();
    onlyBits->SetInt32("PixelFormat_BitsPerPixel", 8);
    EXPECT_EQ(writer->SetOptions(onlyBits.get()), kErrInvalid);
    zefrt::Ref<zefrt::Dict> onlyCompression = host.NewDict();
    onlyCompression->SetInt32("PixelFormat_Compression", 1);
    EXPECT_EQ(writer->SetOptions(onlyCompression.get()), kErrInvalid);
    IZefDict* got = nullptr;
    ASSERT_EQ(writer->GetOptions(&got), kOk);
    EXPECT_EQ(Entry(got, "PixelFormat_BitsPerPixel"), 16);
    got->Release();
}

TEST_F(Writer, NullArgumentsAreRefused) {
    EXPECT_EQ(writer->GetReceptorTypeCount(nullptr), kErrInvalid);
    EXPECT_EQ(writer->GetReceptorType(0, nullptr), kErrInvalid);
    EXPECT_EQ(writer->SetOptions(nullptr), kErrInvalid);
    EXPECT_EQ(writer->GetOptions(nullptr), kErrInvalid);
    EXPECT_EQ(writer->GetDefaultOptions(nullptr), kErrInvalid);
    EXPECT_EQ(writer->WriteToStorage(nullptr), kErrInvalid);
    EXPECT_EQ(writer->WriteToStream(nullptr), kErrInvalid);
    ExpectNothingLeft();
}

TEST_F(Writer, OptionsFailuresOfTheHostArePassedUp) {
    const ZefResult code = 0x80040077;
    for (const char* op :
         {"IZefHost::CreateInstance", "IZefDictFactory::NewDict", "IZefDict::Put"}) {
        FailNth(host.monitor(), op, 1, code);
        IZefDict* got = nullptr;
        EXPECT_EQ(writer->GetOptions(&got), code) << op;
        if (got) got->Release();
        ClearFaults(host.monitor());
    }
    FailNth(host.monitor(), "IZefDict::Get", 2, code);
    zefrt::Ref<zefrt::Dict> options = host.NewDict();
    options->SetInt32("PixelFormat_BitsPerPixel", 8);
    options->SetInt32("PixelFormat_Compression", 0);
    EXPECT_EQ(writer->SetOptions(options.get()), code);
    options.reset();
    ExpectNothingLeft();
}

TEST_F(Writer, WriteToStreamWithoutASource) {
    zefrt::Ref<zefrt::MemoryStream> stream = host.NewMemoryStream();
    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    // WriteToStream gives up one reference even when it refuses the call. The count goes from 1 to
    // 2 here and must be back at 1 afterwards, with the test's own reference intact.
    stream->AddRef();
    EXPECT_EQ(writer->WriteToStream(stream.get()), kErrInvalid);
    EXPECT_EQ(stream->referenceCount(), 1u);
}

// One AddRef and two Releases of the stream from the writer; at RLE8 the
// codec adds a balanced pair of its own.
TEST_F(Writer, WriteToStorageOfMemory) {
    for (int32_t compression : {0, 1}) {
        SetDepth(8, compression);
        source->layouts = {kLayoutIndexed};
        source->image = MakeImage(8, 2, kLayoutIndexed, [](int, int, int) { return uint8_t{5}; });
        source->image.paletteCount = 8;
        writer->SetSource(source.get());
        const StorageSpec storage = host.AddMemory({9, 9, 9});
        zefrt::Monitor& m = host.monitor();
        // Clears the counts from the setup, so the figures below belong to this one write.
        m.ResetCalls();
        ASSERT_EQ(writer->WriteToStorage(&storage), kOk);
        EXPECT_EQ(m.Calls("IZefStorageServices::GetFilePath"), 0u);
        EXPECT_EQ(m.Calls("IZefStream::AddRef"), compression ? 2u : 1u);
        // There is one Release more than there are AddRefs because the stream arrives from the
        // storage services with a reference that the writer must also give up.
        EXPECT_EQ(m.Calls("IZefStream::Release"), compression ? 3u : 2u);
        EXPECT_EQ(m.Calls("IZefStream::Flush"), 1u);
        EXPECT_EQ(m.Calls("IZefStream::Close"), 1u);
        const Bytes& bytes = host.MemoryBytes(storage);
        // Two rows of 8 bytes give 1078 + 16 = 1094; run-length coded they take 8 bytes, giving
        // 1086. The three bytes the storage held before must not add to either size.
        EXPECT_EQ(bytes.size(), compression ? 1086u : 1094u);
        EXPECT_EQ(Le32(bytes, 2), bytes.size());
    }
    ExpectNothingLeft();
}

TEST_F(Writer, WriteToStorageOfAFileStartsFromAnEmptyFile) {
    const std::string path = TempPath("out.bmp");
    WriteFile(path, std::string(5000, 'o'));
    source->image = MakeImage(1, 1, kLayoutRGB, [](int, int, int) { return uint8_t{7}; });
    writer->SetSource(source.get());
    const StorageSpec storage = host.AddFile(path);
    ASSERT_EQ(writer->WriteToStorage(&storage), kOk);
    const Bytes file = ReadFile(path);
    // One pixel takes 3 bytes and one of padding, so the file has 54 + 4 = 58 bytes. Anything
    // larger would be left over from the old 5000.
    ASSERT_EQ(file.size(), 58u);
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{7, 7, 7, 0}));
    ExpectNothingLeft();
}

// A call that cannot write leaves the user's file as it was.
TEST_F(Writer, RefusedStorageWriteKeepsTheFile) {
    const std::string path = TempPath("keep.bmp");
    const ZefResult code = 0x80040066;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        ZefResult expected;
    };
    const Case cases[] = {
        {"no source", [&] { writer->SetSource(nullptr); }, kErrInvalid},
        {"unterminated path", [&] { SetFilePathUnterminated(host, true); }, kErrInvalid},
        {"no path", [&] { FailNth(host.monitor(), "IZefStorageServices::GetFilePath", 1, code); },
         code},
        {"no storage services",
         [&] { FailNth(host.monitor(), "IZefHost::CreateInstance", 1, code); }, code},
        {"no stream", [&] { FailNth(host.monitor(), "IZefStorageServices::OpenStream", 1, code); },
         code},
        {"a stream that does not open",
         [&] { FailNth(host.monitor(), "IZefStream::Open", 1, code); }, code},
        {"no position", [&] { FailNth(host.monitor(), "IZefStream::GetPosition", 1, code); }, code},
        {"the first write fails", [&] { FailNth(host.monitor(), "IZefStream::Write", 1, code); },
         code},
        {"the source refuses", [&] { source->layouts = {kLayoutIndexed}; }, kErrInvalid},
    };
    for (const Case& c : cases) {
        WriteFile(path, "precious");
        writer->SetSource(source.get());
        source->image = MakeImage(2, 2, kLayoutRGB, [](int, int, int) { return uint8_t{1}; });
        c.arrange();
        const StorageSpec storage = host.AddFile(path);
        EXPECT_EQ(writer->WriteToStorage(&storage), c.expected) << c.name;
        SetFilePathUnterminated(host, false);
        ClearFaults(host.monitor());
        const Bytes file = ReadFile(path);
        EXPECT_EQ(std::string(file.begin(), file.end()), "precious") << c.name;
        source->layouts = {kLayoutRGB};
    }
    ExpectNothingLeft();
}

// The file is rewritten in place: its mode, its hard links and a symbolic
// link through which it is named all stay, and a shorter image leaves no
// old byte behind.
TEST_F(Writer, WriteToStorageOfAFileKeepsItsModeAndLinks) {
    const std::string path = TempPath("kept.bmp"), hard = TempPath("hard.bmp"),
                      soft = TempPath("soft.bmp");
    source->image = MakeImage(1, 1, kLayoutRGB, [](int, int, int) { return uint8_t{7}; });
    const Bytes expected = {7, 7, 7, 0};
    // The first round names the file directly, the second through the symbolic link.
    for (const std::string& named : {path, soft}) {
        SCOPED_TRACE(named);
        // link and symlink fail if the name already exists, so the second round has to clear what
        // the first left. In the first round there is nothing to remove, and that failure is
        // ignored.
        for (const std::string& p : {path, hard, soft}) std::remove(p.c_str());
        WriteFile(path, std::string(5000, 'o'));
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        ASSERT_EQ(link(path.c_str(), hard.c_str()), 0);
        ASSERT_EQ(symlink(path.c_str(), soft.c_str()), 0);
        writer->SetSource(source.get());
        const StorageSpec storage = host.AddFile(named);
        ASSERT_EQ(writer->WriteToStorage(&storage), kOk);
        struct stat file {
        }, linked{}, symbolic{};
        ASSERT_EQ(stat(path.c_str(), &file), 0);
        ASSERT_EQ(stat(hard.c_str(), &linked), 0);
        ASSERT_EQ(lstat(soft.c_str(), &symbolic), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        // Two links and one shared inode show that the old file was written to. Writing a new file
        // and renaming it over the old one would leave the hard link pointing at the old content,
        // with a link count of 1.
        EXPECT_EQ(file.st_nlink, 2u);
        EXPECT_EQ(file.st_ino, linked.st_ino);
        // lstat looks at the link itself, so this fails if the write through the link had put a
        // regular file in its place.
        EXPECT_TRUE(S_ISLNK(symbolic.st_mode));
        for (const std::string& p : {path, hard, soft}) {
            const Bytes bytes = ReadFile(p);
            ASSERT_EQ(bytes.size(), 58u) << p;
            EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.end()), expected) << p;
        }
    }
    ExpectNothingLeft();
}

// A file storage whose file is missing gets one.
TEST_F(Writer, WriteToStorageOfAMissingFileCreatesIt) {
    const std::string path = TempPath("new.bmp");
    std::remove(path.c_str());
    source->image = MakeImage(1, 1, kLayoutRGB, [](int, int, int) { return uint8_t{7}; });
    writer->SetSource(source.get());
    const StorageSpec storage = host.AddFile(path);
    ASSERT_EQ(writer->WriteToStorage(&storage), kOk);
    EXPECT_EQ(ReadFile(path).size(), 58u);
    ExpectNothingLeft();
}

// Open failing: the stream's references still balance.
TEST_F(Writer, OpenFailureLeavesNoReference) {
    const ZefResult code = 0x80040055;
    source->image = MakeImage(2, 2, kLayoutRGB, [](int, int, int) { return uint8_t{1}; });
    writer->SetSource(source.get());
    const StorageSpec storage = host.AddMemory();
    FailNth(host.monitor(), "IZefStream::Open", 1, code);
    EXPECT_EQ(writer->WriteToStorage(&storage), code);
    EXPECT_EQ(host.monitor().liveObjects("MemoryStream"), 0) << host.monitor().Report();
    ExpectNothingLeft();
}

// A source that gives up in the middle of a compressed image: the codec and
// its reference on the stream do not outlive the write.
TEST_F(Writer, AbandonedRunLengthImageLeavesNoReference) {
    SetDepth(8, 1);
    source->layouts = {kLayoutIndexed};
    source->image =
        MakeImage(8, 4, kLayoutIndexed, [](int x, int, int) { return static_cast<uint8_t>(x); });
    // Two of four rows, no EndImage, and then kOk from the source. The encoder is left in
    // mid-image, so the writer has to clean it up once ReadImage returns.
    source->rowsToSend = 2;
    source->callEndImage = false;
    zefrt::Ref<zefrt::MemoryStream> stream = host.NewMemoryStream();
    ASSERT_EQ(stream->Open(kStreamWrite, 2), kOk);
    writer->SetSource(source.get());
    stream->AddRef();
    EXPECT_EQ(writer->WriteToStream(stream.get()), kOk);  // the source's own verdict
    EXPECT_EQ(stream->referenceCount(), 1u);
    // Drops the test's own reference, which would otherwise be counted as something left behind.
    stream.reset();
    ExpectNothingLeft();
}

struct Scenario {
    const char* name;
    int32_t bits, compression;
    PixelLayout layout;
    int32_t width, height;
};

const Scenario kScenarios[] = {
    {"24-bit", 24, 0, kLayoutRGB, 5, 3},
    {"16-bit", 16, 0, kLayoutRGB, 5, 3},
    {"32-bit", 32, 0, kLayoutRGBA, 5, 3},
    {"8-bit indexed", 8, 0, kLayoutIndexed, 5, 3},
    {"8-bit indexed, rows without padding", 8, 0, kLayoutIndexed, 8, 3},
    {"8-bit dithered", 8, 0, kLayoutRGB, 5, 3},
    {"rle8", 8, 1, kLayoutIndexed, 5, 3},
    {"rle8 wide rows", 8, 1, kLayoutIndexed, 3000, 2},
};

// Sets the source up completely for a scenario, including the switches for stopping short. Indices
// stay below the 16 palette entries: the largest, in row 2, is 1 + 3 * 2 = 7.
void Arrange(ExportFixture* f, export_test::ScriptedSource& s, const Scenario& c) {
    s.layouts = {c.layout};
    s.rowsToSend = -1;
    s.callEndImage = true;
    s.image = MakeImage(c.width, c.height, c.layout, [](int x, int y, int ch) {
        const int pattern[5] = {0, 0, 1, 0, 1};
        return static_cast<uint8_t>(pattern[x % 5] + 3 * y + ch);
    });
    s.image.paletteCount = 16;
    (void)f;
}

// Every stream operation of a write failing in turn, and moving fewer bytes:
// the code comes back (or kErrInvalid for a short move), nothing is left.
TEST_F(Writer, EveryStreamFailureIsReturned) {
    const ZefResult code = 0x80040044;
    int exercised = 0;  // failures that were reached: the loops must not pass idle
    for (const Scenario& c : kScenarios) {
        SetDepth(c.bits, c.compression);
        Arrange(this, *source, c);
        for (const char* op :
             {"IZefStream::Write", "IZefStream::SetPosition", "IZefStream::GetPosition",
              "IZefStream::Flush", "IZefStream::Close"}) {
            for (uint64_t k = 1;; ++k) {
                const StorageSpec storage = host.AddMemory();
                writer->SetSource(source.get());
                host.monitor().ResetCalls();
                FailNth(host.monitor(), op, k, code);
                const ZefResult result = writer->WriteToStorage(&storage);
                const bool reached = host.monitor().Calls(op) >= k;
                ClearFaults(host.monitor());
                if (!reached) {
                    EXPECT_EQ(result, kOk) << c.name << " " << op << " " << k;
                    break;
                }
                ++exercised;
                EXPECT_EQ(result, code) << c.name << " " << op << " call " << k;
                EXPECT_EQ(host.monitor().liveObjects("MemoryStream"), 0) << c.name << " " << op;
            }
        }
        for (uint64_t k = 1;; ++k) {
            const StorageSpec storage = host.AddMemory();
            writer->SetSource(source.get());
            host.monitor().ResetCalls();
            ShortNth(host.monitor(), "IZefStream::Write", k, 1);
            const ZefResult result = writer->WriteToStorage(&storage);
            const bool reached = host.monitor().Calls("IZefStream::Write") >= k;
            ClearFaults(host.monitor());
            if (!reached) break;
            ++exercised;
            EXPECT_EQ(result, kErrInvalid) << c.name << " short write " << k;
        }
    }
    EXPECT_GT(exercised, 100);
    ExpectNothingLeft();
}

// Every allocation of the module during a write failing in turn.
TEST_F(Writer, EveryAllocationFailureIsReturned) {
    // An exported function's address identifies the module, and failures are then confined to
    // allocations coming from it. The host and the test itself keep allocating normally.
    failing_new::onlyFrom =
        failing_new::ModuleBase(reinterpret_cast<const void*>(module.exports().getInterface));
    // Null is the value used at the end to lift the restriction, so going on with it would not
    // single out the module.
    ASSERT_NE(failing_new::onlyFrom, nullptr);
    int exercised = 0;
    for (const Scenario& c : kScenarios) {
        SetDepth(c.bits, c.compression);
        Arrange(this, *source, c);
        for (int64_t k = 1;; ++k) {
            const StorageSpec storage = host.AddMemory();
            writer->SetSource(source.get());
            failing_new::allocations = 0;
            failing_new::FailAllocation(k);
            const ZefResult result = writer->WriteToStorage(&storage);
            const bool reached = failing_new::allocations >= k;
            // Disarmed before the checks, so that nothing after the write can run into the armed
            // failure.
            failing_new::Disarm();
            if (!reached) {
                EXPECT_EQ(result, kOk) << c.name << " " << k;
                break;
            }
            ++exercised;
            // Running out of memory has to cross the module's boundary as a result code, not as an
            // exception, and the stream must already be released by then.
            EXPECT_EQ(result, kErrNoMemory) << c.name << " allocation " << k;
            EXPECT_EQ(host.monitor().liveObjects("MemoryStream"), 0) << c.name;
        }
    }
    // This setting is global and outlives the fixture, so it is put back for the tests that
    // follow.
    failing_new::onlyFrom = nullptr;
    EXPECT_GT(exercised, 20);
    ExpectNothingLeft();
}

}  // namespace
