// The failure sweep: for every path in the table, the k-th call of every
// host operation fails, for every k until the path no longer reaches it;
// then every stream call that moves bytes moves fewer; then every allocation
// of the module, and of the window library, fails in turn. Each run must give
// the code that the failure rules give, an output equal to the clean run's
// when it succeeds, nothing alive, no reference or allocation left, and a
// target file either untouched or holding nothing of its old bytes.
//
// A path is one row of Paths(); a new path (the adapter's import, say) is one
// more row made with the helpers below, or a Path of its own.
//
// The one door's calls are a second table, DoorPaths(): each call makes a
// host of its own, which the door's host observer arms, so a row is one call
// of the C API. Each run must give the clean run's output, or a failure with
// a kind and a sentence in words; nothing alive in that host; no exception;
// and a target file that was there before untouched by a failed write.
#include <bmptranslator/bmpt.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/bmp_adapter.h"
#include "runtime/dict.h"
#include "runtime/door/shared_module.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/receptor_base.h"
#include "runtime/registry.h"
#include "runtime/testing/faults.h"
#include "tests/export/export_test_support.h"
#include "tests/platform/script_actions.h"
#include "tests/support/bit_field_cases.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/failing_new.h"
#include "tests/support/temp_folder.h"
#include "translator/format/refusal_text.h"
#include "translator/module/codec_instance.h"
#include "translator/platform/window_host.h"

// The memory seam for malloc and calloc: the program is linked with
// --wrap=malloc and --wrap=calloc, so that those of its own objects (the
// door and the rest of the static runtime, and the operator new of
// failing_new.h) come here. The module and the C++ library call them
// directly and are not seen.
namespace failing_malloc {
inline int64_t failIn = 0;       // the armed allocation counts down to 1; 0: none armed
inline int64_t allocations = 0;  // allocations that counted

inline bool Fails() {
    if (failIn == 0 || failing_new::paused > 0) return false;
    ++allocations;
    return --failIn == 0;
}
}  // namespace failing_malloc

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_malloc(size_t size) {
    return failing_malloc::Fails() ? nullptr : __real_malloc(size);
}
extern "C" void* __wrap_calloc(size_t count, size_t size) {
    return failing_malloc::Fails() ? nullptr : __real_calloc(count, size);
}

namespace {

using bmp_test::BmpFile;
using bmp_test::Bytes;
using bmp_test::ColourTable;
using bmp_test::CoreHeader;
using bmp_test::Hex;
using bmp_test::InfoHeader;

constexpr ZefResult kFault = 0x8004FA17;

zefrt::Module& LoadedModule() {
    static zefrt::Module module;
    if (!module.loaded()) {
        EXPECT_TRUE(module.Load()) << module.error();
    }
    return module;
}

// What one run of a path works on and leaves. `output` is what the path
// produced, in a form to compare with the clean run's.
struct PathRun {
    zefrt::Host host;
    zefrt::Instance instance;
    StorageSpec storage{};
    std::string file;               // the path of a file storage, when there is one
    Bytes output;                   // what the path produced
    uint64_t readsBeforeImage = 0;  // stream Reads before the receptor's BeginImage
};

// What a failing call must turn into.
struct Expect {
    enum Kind { kTheCode, kExactly, kSuccess } kind;
    ZefResult code = 0;
};
constexpr Expect kPassedUp{Expect::kTheCode};
constexpr Expect kUnexamined{Expect::kSuccess};
constexpr Expect Exactly(ZefResult code) {
    return {Expect::kExactly, code};
}

// The path's own rule for a failing (operation, k), or none for the rules
// that hold everywhere.
using Rule =
    std::function<std::optional<Expect>(std::string_view op, uint64_t k, const PathRun& clean)>;

struct Path {
    std::string name;
    std::function<void(PathRun&)> arrange;   // before the faults are armed
    std::function<ZefResult(PathRun&)> act;  // what is swept
    Rule rule;
    bool fileTarget = false;  // an export into a file that holds old bytes
    bool readsOn = false;     // a short read is followed by another, not a failure
};

// A host failure is passed up unchanged, except where a host call has no
// code of its own to pass: no memory from the allocator, and no resources
// for the dialog (which then cannot be shown, so it counts as Cancel).
Expect CommonRule(std::string_view op) {
    if (op == "IZefAllocator::Alloc") return Exactly(kErrNoMemory);
    if (op == "IZefHost::BeginResources") return Exactly(kErrCancelled);
    if (op == "IZefHost::EndResources") return kUnexamined;
    return kPassedUp;
}

bool CannotFail(std::string_view op) {
    return op.ends_with("::AddRef") || op.ends_with("::Release") || op == "IZefAllocator::Free";
}

// --- Import paths ---

// Takes the layout at `pick` of the offer and keeps every row.
class KeepingReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    KeepingReceptor(PathRun& run, int32_t pick)
        : ReceptorPixelsBase(run.host.sharedMonitor()), run_(run), pick_(pick) {}

    ZefResult SelectFormat(int32_t count, PixelLayout* layouts, int32_t, ImageSize*, uint32_t,
                           int32_t, int32_t*) override {
        layouts[0] = layouts[pick_ % count];
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        run_.readsBeforeImage = run_.host.monitor().Calls("IZefStream::Read");
        const auto* bytes = reinterpret_cast<const uint8_t*>(d);
        run_.output.insert(run_.output.end(), bytes, bytes + sizeof *d);
        return kOk;
    }
    ZefResult PutRow(int32_t y, const uint8_t* bytes, int32_t count) override {
        run_.output.push_back(uint8_t(y));
        run_.output.insert(run_.output.end(), bytes, bytes + count);
        return kOk;
    }
    ZefResult EndImage() override {
        run_.output.push_back(0xEE);
        return kOk;
    }

  private:
    PathRun& run_;
    int32_t pick_;
};

void StoreInput(PathRun& run, const Bytes& file, bool inFile, const std::string& folder) {
    if (!inFile) {
        run.storage = run.host.AddMemory(file);
        return;
    }
    run.file = folder + "/input.bmp";
    temp_folder::WriteFile(run.file, file);
    run.storage = run.host.AddFile(run.file);
}

Path Import(const std::string& name, Bytes file, bool inFile, int32_t pick, bool runLength,
            const std::string& folder) {
    Path path;
    path.name = "import " + name + (inFile ? " from a file" : " from memory");
    path.arrange = [=](PathRun& run) { StoreInput(run, file, inFile, folder); };
    path.readsOn = runLength;
    path.act = [pick](PathRun& run) {
        zefrt::Ref<IZefReader> reader;
        if (ZefResult r = run.instance.Get(reader)) return r;
        reader->SetStorage(&run.storage);
        auto receptor = zefrt::MakeRef<KeepingReceptor>(run, pick);
        return reader->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
    };
    // A file row that cannot be read is the file's fault, told as such; the
    // run-length decoder passes its stream's code up. Closing a stream that
    // has been read is not examined.
    path.rule = [runLength](std::string_view op, uint64_t k,
                            const PathRun& clean) -> std::optional<Expect> {
        if (op == "IZefStream::Close") return kUnexamined;
        if (op == "IZefStream::Read" && k > clean.readsBeforeImage && !runLength)
            return Exactly(kErrInvalid);
        return std::nullopt;
    };
    return path;
}

// A 40-byte file rewritten with a version-5 header: its bit fields' masks
// inside the header, an alpha mask, the colour-space fields.
Bytes AsVersion5(const Bytes& file) {
    Bytes header(file.begin() + 14, file.begin() + 54);
    const bool masks = bmp_test::Le32(file, 30) == 3;
    const auto rest = file.begin() + 54 + (masks ? 12 : 0);
    Bytes extra = masks ? Bytes(file.begin() + 54, rest) : Bytes(12, 0);
    bmp_test::Put32(extra, 0xFF000000);
    bmp_test::Put32(extra, 0x73524742);  // sRGB
    extra.resize(extra.size() + 48 + 16, 0);
    header.insert(header.end(), extra.begin(), extra.end());
    header[0] = 124;
    Bytes out = {'B', 'M'};
    bmp_test::Put32(out, uint32_t(14 + header.size() + size_t(file.end() - rest)));
    bmp_test::Put32(out, 0);
    bmp_test::Put32(out, bmp_test::Le32(file, 10) + 124 - 40 - (masks ? 12 : 0));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), rest, file.end());
    return out;
}

// The adapter's import: the version-5 form of a file, adapted before the
// faults are armed, then read through the stream that presents it as the
// 40-byte kind, with the failure rules of any import.
Path AdaptedImport(const std::string& name, Bytes file, bool inFile, int32_t pick, bool runLength,
                   const std::string& folder) {
    const Bytes version5 = AsVersion5(file);
    Path path = Import("adapted version-5 " + name, version5, inFile, pick, runLength, folder);
    path.arrange = [=](PathRun& run) {
        StoreInput(run, version5, inFile, folder);
        zefrt::BmpAdaptation adaptation;
        EXPECT_EQ(zefrt::AdaptBmp(run.host, run.storage, &adaptation), kOk);
        EXPECT_TRUE(adaptation.adapted) << RefusalSentence(adaptation.refusal, adaptation.header);
        run.storage = adaptation.storage;
    };
    return path;
}

Path CheckFormat(const std::string& name, Bytes file, bool inFile, const std::string& folder) {
    Path path;
    path.name = "check " + name + (inFile ? " in a file" : " in memory");
    path.arrange = [=](PathRun& run) { StoreInput(run, file, inFile, folder); };
    path.act = [](PathRun& run) {
        zefrt::Ref<IZefReader> reader;
        if (ZefResult r = run.instance.Get(reader)) return r;
        const ZefResult r = reader->CheckFormat(&run.storage, 0);
        run.output = {uint8_t(r)};
        return r > 1 ? r : kOk;
    };
    // A Read that fails gives no bytes, and fewer than two are no BMP.
    path.rule = [](std::string_view op, uint64_t, const PathRun&) -> std::optional<Expect> {
        if (op == "IZefStream::Close") return kUnexamined;
        if (op == "IZefStream::Read") return Exactly(kErrInvalid);
        return std::nullopt;
    };
    return path;
}

// --- Export paths ---

struct Depth {
    const char* name;
    int32_t bits, compression;
};
const Depth kDepths[] = {
    {"8-bit", 8, 0}, {"RLE8", 8, 1}, {"16-bit", 16, 0}, {"24-bit", 24, 0}, {"32-bit", 32, 0}};

export_test::SourceImage SourceOf(PixelLayout layout) {
    export_test::SourceImage image = export_test::MakeImage(
        5, 3, layout, [](int x, int y, int c) { return uint8_t((x * 7 + y * 3 + c) % 6); });
    image.paletteCount = 6;
    for (int i = 0; i < 6; ++i) image.palette[i] = {0, uint16_t(i * 9000), 0x8080, 0x4040};
    return image;
}

const char* LayoutName(PixelLayout layout) {
    return layout == kLayoutRGB ? "RGB" : layout == kLayoutRGBA ? "RGBA" : "indices";
}

// The depth takes the layout (and, compressed, only bottom-up rows).
bool Accepted(const Depth& depth, PixelLayout layout, int32_t order) {
    if (depth.compression && order != kRowOrderBottomUp) return false;
    if (depth.bits == 8) return layout != kLayoutRGBA;
    if (depth.bits == 32) return layout != kLayoutIndexed;
    return layout == kLayoutRGB;
}

constexpr size_t kOldFileBytes = 8192;  // longer than every export's file

Path Export(const Depth& depth, PixelLayout layout, int32_t order, bool toFile,
            const std::string& folder) {
    Path path;
    path.name = std::string("export ") + depth.name + " from " + LayoutName(layout) +
                (order == kRowOrderBottomUp ? " bottom-up" : " top-down") +
                (toFile ? " to a file" : " to a memory stream");
    path.fileTarget = toFile;
    path.arrange = [=](PathRun& run) {
        if (!toFile) return;
        run.file = folder + "/output.bmp";
        temp_folder::WriteFile(run.file, Bytes(kOldFileBytes, 0x5A));
        chmod(run.file.c_str(), 0600);
        run.storage = run.host.AddFile(run.file);
    };
    path.act = [=](PathRun& run) {
        zefrt::Ref<IZefWriter> writer;
        if (ZefResult r = run.instance.Get(writer)) return r;
        zefrt::Ref<zefrt::Dict> options = run.host.NewDict();
        options->SetInt32("PixelFormat_BitsPerPixel", depth.bits);
        options->SetInt32("PixelFormat_Compression", depth.compression);
        if (ZefResult r = writer->SetOptions(options.get())) return r;
        auto source = zefrt::MakeRef<export_test::ScriptedSource>(run.host.sharedMonitor());
        source->image = SourceOf(layout);
        source->layouts = {layout};
        source->rowOrders = {order};
        writer->SetSource(source.get());
        if (toFile) {
            const ZefResult r = writer->WriteToStorage(&run.storage);
            run.output = temp_folder::ReadFile(run.file);
            return r;
        }
        zefrt::Ref<zefrt::MemoryStream> stream = run.host.NewMemoryStream();
        if (ZefResult r = stream->Open(kStreamWrite, 2)) return r;
        stream->AddRef();  // the reference that WriteToStream gives up
        const ZefResult r = writer->WriteToStream(stream.get());
        run.output = stream->bytes();
        return r;
    };
    return path;
}

// --- Options, registration and the exported functions ---

Bytes EntriesOf(IZefDict* dict) {
    Bytes out;
    for (const zefrt::DictEntry& e : static_cast<zefrt::Dict*>(dict)->entries()) {
        out.insert(out.end(), e.key.begin(), e.key.end());
        if (e.type == kDictInt32) out.push_back(uint8_t(std::get<int32_t>(e.value)));
    }
    return out;
}

// GetOptions or GetDefaultOptions, on a writer set to 16 bits before.
Path GetOptions(bool defaults) {
    Path path;
    path.name = defaults ? "GetDefaultOptions" : "GetOptions";
    path.act = [defaults](PathRun& run) {
        zefrt::Ref<IZefWriter> writer;
        if (ZefResult r = run.instance.Get(writer)) return r;
        zefrt::Ref<zefrt::Dict> sixteen = run.host.NewDict();
        sixteen->SetInt32("PixelFormat_BitsPerPixel", 16);
        sixteen->SetInt32("PixelFormat_Compression", 0);
        if (ZefResult r = writer->SetOptions(sixteen.get())) return r;
        zefrt::Ref<IZefDict> got;
        const ZefResult r =
            defaults ? writer->GetDefaultOptions(got.put()) : writer->GetOptions(got.put());
        if (got) run.output = EntriesOf(got.get());
        return r;
    };
    return path;
}

// SetOptions of RLE8; a failed SetOptions must leave the depth as it was.
Path SetOptions() {
    Path path;
    path.name = "SetOptions";
    path.act = [](PathRun& run) {
        zefrt::Ref<IZefWriter> writer;
        if (ZefResult r = run.instance.Get(writer)) return r;
        zefrt::Ref<zefrt::Dict> options = run.host.NewDict();
        options->SetInt32("PixelFormat_BitsPerPixel", 8);
        options->SetInt32("PixelFormat_Compression", 1);
        const ZefResult r = writer->SetOptions(options.get());
        const DepthChoice depth = static_cast<CZefTavBMPCodec*>(run.instance.memory())->depthChoice;
        run.output = {uint8_t(depth)};
        if (r != kOk) {
            EXPECT_EQ(depth, 3) << "a failure changed the depth";
        }
        return r;
    };
    return path;
}

// EditOptions on the headless window system, choosing 16 bits and OK, into
// a new dictionary or into one passed in.
Path EditOptions(bool passIn) {
    Path path;
    path.name = passIn ? "EditOptions into a dictionary passed in" : "EditOptions";
    path.act = [passIn](PathRun& run) {
        zefrt::Ref<IZefWriter> writer;
        if (ZefResult r = run.instance.Get(writer)) return r;
        {
            failing_new::Paused paused;  // the test's own calls into the window library
            script::ResetHeadless();
            win::InstallScript({script::Click(1002), script::Click(1)});
        }
        zefrt::Ref<IZefDict> options;
        if (passIn) options = zefrt::Ref<IZefDict>(run.host.NewDict().detach());
        const ZefResult r = writer->EditOptions(0, options.put());
        failing_new::Paused paused;
        win::ClearScript();
        win::TakeDialogViews();
        if (options) run.output = EntriesOf(options.get());
        return r;
    };
    return path;
}

Path Register() {
    Path path;
    path.name = "Register";
    path.act = [](PathRun& run) {
        zefrt::Ref<IZefRegister> registrar;
        if (ZefResult r = run.instance.Get(registrar)) return r;
        zefrt::Ref<zefrt::Registry> registry = run.host.NewRegistry();
        const ZefResult r = registrar->Register(registry.get(), nullptr);
        for (const zefrt::RegistryEntry& entry : registry->entries()) {
            Bytes keys = EntriesOf(entry.dict.get());
            run.output.insert(run.output.end(), keys.begin(), keys.end());
        }
        return r;
    };
    return path;
}

// The exported functions: the class list, and an instance with each of its
// five interfaces.
Path ClassInfo() {
    Path path;
    path.name = "DllGetClassInfo";
    path.act = [](PathRun& run) {
        ClassInfoEntry* entries = nullptr;
        const ZefResult r = LoadedModule().exports().getClassInfo(run.host.allocator(), &entries);
        if (entries) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(entries);
            run.output.assign(bytes, bytes + 7 * sizeof(ClassInfoEntry));
            run.host.allocator()->Free(entries);
        }
        return r;
    };
    return path;
}

Path Interfaces() {
    Path path;
    path.name = "a new instance and its five interfaces";
    path.act = [](PathRun& run) {
        zefrt::Instance instance;
        if (ZefResult r = zefrt::Instance::Create(LoadedModule(), run.host, instance)) return r;
        const ZefId* ids[] = {&kIdIZefAgent, &kIdIZefWriter, &kIdIZefReceptorPixels, &kIdIZefReader,
                              &kIdIZefRegister};
        for (const ZefId* id : ids) {
            void* object = nullptr;
            if (ZefResult r = instance.GetInterface(*id, &object)) return r;
            static_cast<IZefUnknown*>(object)->Release();
        }
        return kOk;
    };
    return path;
}

// --- The table ---

std::vector<Path> Paths(const std::string& folder) {
    const Bytes rows8 =
        Hex("00 01 02 03 04 00 00 00  05 04 03 02 01 00 00 00  02 02 02 02 02 00 00 00");
    struct Variant {
        const char* name;
        Bytes file;
        int32_t pick;  // 0 the first layout offered, 1 the second
        bool runLength;
    };
    const Variant variants[] = {
        {"1-bit",
         BmpFile(InfoHeader({.width = 9, .height = 2, .bits = 1}), ColourTable(2),
                 Hex("A5 80 00 00 5A 00 00 00")),
         1, false},
        {"2-bit",
         BmpFile(InfoHeader({.width = 5, .height = 2, .bits = 2}), ColourTable(4),
                 Hex("1B 40 00 00 E4 C0 00 00")),
         1, false},
        {"4-bit",
         BmpFile(InfoHeader({.width = 5, .height = 2, .bits = 4}), ColourTable(16),
                 Hex("01 23 40 00 FE DC B0 00")),
         0, false},
        {"8-bit",
         BmpFile(InfoHeader({.width = 5, .height = 3, .bits = 8, .coloursUsed = 6}), ColourTable(6),
                 rows8),
         1, false},
        {"8-bit with surplus colours",
         BmpFile(InfoHeader({.width = 5, .height = 3, .bits = 8, .coloursUsed = 300}),
                 ColourTable(300), rows8),
         0, false},
        {"16-bit",
         BmpFile(InfoHeader({.width = 3, .height = 2, .bits = 16}), {},
                 Hex("1F 00 E0 03 00 7C 00 00  FF 7F 00 00 11 11 00 00")),
         0, false},
        {"24-bit",
         BmpFile(InfoHeader({.width = 2, .height = 2}), {},
                 Hex("01 02 03 04 05 06 00 00  07 08 09 0A 0B 0C 00 00")),
         0, false},
        {"32-bit",
         BmpFile(InfoHeader({.width = 2, .height = 2, .bits = 32}), {},
                 Hex("01 02 03 04 05 06 07 08  09 0A 0B 0C 0D 0E 0F 10")),
         1, false},
        {"RLE8",
         BmpFile(
             InfoHeader({.width = 5, .height = 3, .bits = 8, .compression = 1, .coloursUsed = 6}),
             ColourTable(6), Hex("03 01 00 02 04 05 00 00 05 02 00 00 00 03 01 02 03 00 00 01")),
         1, true},
        {"RLE4",
         BmpFile(InfoHeader({.width = 5, .height = 2, .bits = 4, .compression = 2}),
                 ColourTable(16), Hex("05 12 00 00 00 03 34 50 00 01")),
         1, true},
        {"16-bit bit fields",
         BmpFile(InfoHeader({.width = 3, .height = 2, .bits = 16, .compression = 3}),
                 Hex("00 F8 00 00 E0 07 00 00 1F 00 00 00"),
                 Hex("1F 00 E0 07 00 F8 00 00  FF FF 00 00 11 11 00 00")),
         0, false},
        {"32-bit bit fields",
         BmpFile(InfoHeader({.width = 2, .height = 2, .bits = 32, .compression = 3}),
                 Hex("00 00 FF 00 00 FF 00 00 FF 00 00 00"),
                 Hex("01 02 03 04 05 06 07 08  09 0A 0B 0C 0D 0E 0F 10")),
         0, false},
        {"core header", BmpFile(CoreHeader(5, 3, 8), ColourTable(256, 3), rows8), 1, false},
        {"top-down",
         BmpFile(InfoHeader({.width = 2, .height = -2}), {},
                 Hex("01 02 03 04 05 06 00 00  07 08 09 0A 0B 0C 00 00")),
         0, false},
    };
    std::vector<Path> paths;
    for (bool inFile : {false, true}) {
        for (const Variant& v : variants)
            paths.push_back(Import(v.name, v.file, inFile, v.pick, v.runLength, folder));
        for (const Variant& v : variants)
            if (v.name == std::string("8-bit") || v.name == std::string("RLE8") ||
                v.name == std::string("32-bit bit fields"))
                paths.push_back(AdaptedImport(v.name, v.file, inFile, v.pick, v.runLength, folder));
        paths.push_back(CheckFormat("a BMP", variants[3].file, inFile, folder));
        paths.push_back(CheckFormat("other bytes", Hex("42 41 00 00"), inFile, folder));
    }
    for (const Depth& depth : kDepths)
        for (PixelLayout layout : {kLayoutRGB, kLayoutRGBA, kLayoutIndexed})
            for (int32_t order : {kRowOrderBottomUp, kRowOrderTopDown})
                for (bool toFile : {false, true})
                    if (Accepted(depth, layout, order))
                        paths.push_back(Export(depth, layout, order, toFile, folder));
    paths.push_back(GetOptions(false));
    paths.push_back(GetOptions(true));
    paths.push_back(SetOptions());
    paths.push_back(EditOptions(false));
    paths.push_back(EditOptions(true));
    paths.push_back(Register());
    paths.push_back(ClassInfo());
    paths.push_back(Interfaces());
    return paths;
}

// --- The sweep ---

struct Fault {
    std::string op;
    uint64_t k;
    bool shortMove;
};

std::string Describe(const Fault& f) {
    return f.op + " call " + std::to_string(f.k) + (f.shortMove ? " moving 1 byte" : " failing");
}

class Sweep : public testing::TestWithParam<size_t> {
  protected:
    temp_folder::TempFolder folder;

    // One run of `path`; `arm` sets the fault after the arrangement and
    // before the act. Checks what every run must leave.
    ZefResult RunOnce(const Path& path, PathRun& run, const std::function<void(PathRun&)>& arm,
                      bool tokenMayStay = false) {
        EXPECT_EQ(zefrt::Instance::Create(LoadedModule(), run.host, run.instance), kOk);
        if (path.arrange) path.arrange(run);
        zefrt::Monitor& monitor = run.host.monitor();
        monitor.ResetCalls();
        if (arm) arm(run);
        const ZefResult result = path.act(run);
        ClearFaults(monitor);
        failing_new::Disarm();
        run.instance.Reset();
        EXPECT_EQ(monitor.liveObjects(), 0) << monitor.Report();
        EXPECT_EQ(monitor.references(), 0) << monitor.Report();
        EXPECT_EQ(monitor.liveAllocations(), 0) << monitor.Report();
        EXPECT_EQ(monitor.badFrees(), 0);
        // A host that refuses its token back keeps it; the module asks once.
        if (!tokenMayStay) {
            EXPECT_EQ(run.host.outstandingResourceTokens(), 0);
        }
        EXPECT_EQ(LoadedModule().liveInstances(), 0);
        return result;
    }

    // The clean run, which every faulted run is held against.
    void RunClean(const Path& path, PathRun& clean) {
        ASSERT_EQ(RunOnce(path, clean, {}), kOk);
        if (path.fileTarget) ExpectTarget(path, clean, clean.output);
    }

    // A target file untouched before the first byte of the new image, else
    // holding none of its old bytes; its mode stays either way.
    void ExpectTarget(const Path& path, const PathRun& run, const Bytes& expected) {
        if (!path.fileTarget) return;
        if (run.output != Bytes(kOldFileBytes, 0x5A)) {
            EXPECT_LE(run.output.size(), expected.size());
        }
        struct stat after {};
        ASSERT_EQ(stat(run.file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 0777, 0600u);
    }

    const Path& ThisPath() {
        paths = Paths(folder.path());
        EXPECT_LT(GetParam(), paths.size());
        return paths.at(GetParam());
    }

    std::vector<Path> paths;
};

TEST_P(Sweep, EveryHostCallFailsAndEveryStreamCallMovesLess) {
    const Path& path = ThisPath();
    SCOPED_TRACE(path.name);
    PathRun clean;
    RunClean(path, clean);
    if (HasFatalFailure()) return;
    const Bytes expected = clean.output;
    std::vector<std::pair<std::string, uint64_t>> calls;
    for (std::string_view op : zefrt::Monitor::OperationNames())
        calls.emplace_back(std::string(op), clean.host.monitor().Calls(op));

    int runs = 0;
    for (const auto& [name, cleanCalls] : calls) {
        const std::string& op = name;  // a plain name, for the lambda below
        const bool moves =
            op == "IZefStream::Read" || op == "IZefStream::Peek" || op == "IZefStream::Write";
        for (bool shortMove : {false, true}) {
            if (shortMove ? !moves : CannotFail(op)) continue;
            for (uint64_t k = 1;; ++k) {
                const Fault fault{op, k, shortMove};
                SCOPED_TRACE(Describe(fault));
                PathRun run;
                const ZefResult result = RunOnce(
                    path, run,
                    [&](PathRun& r) {
                        if (shortMove) {
                            ShortNth(r.host.monitor(), op, k, 1);
                        } else {
                            FailNth(r.host.monitor(), op, k, kFault);
                        }
                    },
                    !shortMove && op == "IZefHost::EndResources");
                const bool reached = run.host.monitor().Calls(op) >= k;
                // A call asking for no more than the limit moves it all: no fault.
                const bool shortened = ShortenedCalls(run.host.monitor()) > 0;
                if (!reached) {
                    EXPECT_EQ(result, kOk) << std::hex << result;
                    EXPECT_GE(k, cleanCalls + 1);
                    break;
                }
                if (result == kOk) {
                    EXPECT_EQ(run.output, expected) << "a success unlike the clean run";
                }
                if (shortMove && !shortened) {
                    EXPECT_EQ(result, kOk) << std::hex << result;
                    continue;
                }
                ++runs;
                Expect want = CommonRule(op);
                if (std::optional<Expect> own = path.rule ? path.rule(op, k, clean) : std::nullopt)
                    want = *own;
                if (shortMove) {
                    // A short count is a failure of the file, unless the
                    // path reads on until it has what it asked for.
                    want = Exactly(kErrInvalid);
                    if (op != "IZefStream::Write" && path.readsOn && result == kOk)
                        want = kUnexamined;
                }
                switch (want.kind) {
                    case Expect::kTheCode:
                        EXPECT_EQ(result, kFault) << std::hex << result;
                        break;
                    case Expect::kExactly:
                        EXPECT_EQ(result, want.code) << std::hex << result;
                        break;
                    case Expect::kSuccess:
                        EXPECT_EQ(result, kOk) << std::hex << result;
                        break;
                }
                ExpectTarget(path, run, expected);
                if (HasFailure()) return;  // the first broken run tells enough
            }
        }
    }
    EXPECT_GT(runs, 0);
}

// Allocation k of the module, then of the window library, fails, for every
// k the path reaches: no memory (Cancel for a dialog that cannot be shown),
// nothing left, and the file rule.
TEST_P(Sweep, EveryAllocationOfTheModuleAndTheWindowLibraryFails) {
    const Path& path = ThisPath();
    SCOPED_TRACE(path.name);
    PathRun clean;
    RunClean(path, clean);
    if (HasFatalFailure()) return;
    const struct {
        const char* name;
        const void* base;
        ZefResult result;
    } objects[] = {
        {"the module",
         failing_new::ModuleBase(
             reinterpret_cast<const void*>(LoadedModule().exports().getInterface)),
         kErrNoMemory},
        {"the window library",
         failing_new::ModuleBase(reinterpret_cast<const void*>(&win::ClearScript)), kErrCancelled},
    };
    for (const auto& object : objects) {
        ASSERT_NE(object.base, nullptr) << object.name;
        failing_new::onlyFrom = object.base;
        for (int64_t k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << object.name);
            PathRun run;
            failing_new::allocations = 0;
            const ZefResult result =
                RunOnce(path, run, [&](PathRun&) { failing_new::FailAllocation(k); });
            const bool reached = failing_new::allocations >= k;
            if (!reached) {
                EXPECT_EQ(result, kOk) << std::hex << result;
                EXPECT_EQ(run.output, clean.output);
                break;
            }
            EXPECT_EQ(result, object.result) << std::hex << result;
            ExpectTarget(path, run, clean.output);
            if (HasFailure()) break;
        }
        failing_new::onlyFrom = nullptr;
        if (HasFailure()) return;
    }
}

size_t PathCount() {
    return Paths("").size();
}

INSTANTIATE_TEST_SUITE_P(Paths, Sweep, testing::Range(size_t{0}, PathCount()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = Paths("")[info.param].name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// --- The one door ---
//
// Each door call makes a host of its own; the door's host observer arms it
// before its first call and keeps its monitor, to be read once the call is
// over.

struct DoorRun {
    std::shared_ptr<zefrt::Monitor> monitor;  // of the call's host
    int hosts = 0;                            // that the call made
    Bytes output;  // what the call produced, to compare with the clean run's
    bmpt_error error{};
    // Stream Reads before a row sink learnt the image; none known elsewhere.
    uint64_t readsBeforeImage = 0;
};

struct DoorPath {
    std::string name;
    std::function<void()> arrange;      // before each run, not swept
    std::function<int(DoorRun&)> call;  // the one door call, its error into run.error
    std::string target;                 // bmpt_write_file's target, there before each run
};

// The facts a caller sees of an image, and its rows.
void AppendImage(Bytes& out, const bmpt_image& image, bool rows) {
    bmp_test::Put32(out, uint32_t(image.width));
    bmp_test::Put32(out, uint32_t(image.height));
    bmp_test::Put32(out, uint32_t(image.layout));
    bmp_test::Put32(out, uint32_t(image.stride));
    bmp_test::Put32(out, uint32_t(image.palette_count));
    for (int i = 0; i < image.palette_count; ++i) {
        const bmpt_colour& c = image.palette[i];
        out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
    bmp_test::Put32(out, uint32_t(image.x_dpi));
    bmp_test::Put32(out, uint32_t(image.y_dpi));
    if (rows && image.pixels)
        out.insert(out.end(), image.pixels,
                   image.pixels + image.stride * uint64_t(std::max(image.height, 0)));
}

bmpt_options DoorOptions(bool inMemory) {
    bmpt_options options;
    bmpt_options_init(&options);
    options.in_memory = inMemory;
    return options;
}

// The read calls, each on a file held in memory or at a path.
enum class ReadCall { kMemory, kFile, kFileInMemory, kInto, kRowsTopFirst, kRowsStored };

const char* NameOf(ReadCall call) {
    switch (call) {
        case ReadCall::kMemory:
            return "bmpt_read_memory";
        case ReadCall::kFile:
            return "bmpt_read_file";
        case ReadCall::kFileInMemory:
            return "bmpt_read_file in memory";
        case ReadCall::kInto:
            return "bmpt_read_into";
        case ReadCall::kRowsTopFirst:
            return "bmpt_read_rows top first";
        case ReadCall::kRowsStored:
            return "bmpt_read_rows as stored";
    }
    return "";
}

const char* NameOf(int32_t layout) {
    switch (layout) {
        case BMPT_LAYOUT_RGB:
            return "RGB";
        case BMPT_LAYOUT_RGBA:
            return "RGBA";
        case BMPT_LAYOUT_INDEXED:
            return "indices";
        default:
            return "the stored layout";
    }
}

// Gathers what bmpt_read_rows hands over; counts nothing of the seams.
int SinkBegin(void* context, const bmpt_image* image) {
    failing_new::Paused paused;
    DoorRun& run = *static_cast<DoorRun*>(context);
    if (run.monitor) run.readsBeforeImage = run.monitor->Calls("IZefStream::Read");
    AppendImage(run.output, *image, false);
    return 0;
}
int SinkRow(void* context, int32_t y, const uint8_t* pixels) {
    failing_new::Paused paused;
    DoorRun& run = *static_cast<DoorRun*>(context);
    // The row's bytes, as the image's stride said in Begin (bytes 12 to 15).
    const uint32_t stride = bmp_test::Le32(run.output, 12);
    run.output.push_back(uint8_t(y));
    run.output.insert(run.output.end(), pixels, pixels + stride);
    return 0;
}

DoorPath DoorRead(const std::string& name, Bytes file, ReadCall call, int32_t layout,
                  const std::string& folder) {
    DoorPath path;
    const bool fromFile = call == ReadCall::kFile || call == ReadCall::kFileInMemory ||
                          call == ReadCall::kInto || call == ReadCall::kRowsStored;
    path.name = std::string(NameOf(call)) + " of " + name +
                (fromFile ? " at a path" : " in memory") + " as " + NameOf(layout);
    const std::string stored = folder + "/door_input.bmp";
    if (fromFile) path.arrange = [=] { temp_folder::WriteFile(stored, file); };
    // The caller's memory for bmpt_read_into, sized as the headers say.
    struct {
        uint64_t capacity = 0, stride = 0;
    } into;
    bmpt_info info;
    bmpt_error probed;
    if (bmpt_probe(file.data(), file.size(), nullptr, &info, &probed) == BMPT_OK) {
        into.capacity = bmpt_image_bytes(&info, layout, 0);
        into.stride = bmpt_row_bytes(&info, layout);
    }
    path.call = [=](DoorRun& run) {
        const bmpt_input input{fromFile ? stored.c_str() : nullptr, file.data(), file.size()};
        const bmpt_options options = DoorOptions(call == ReadCall::kFileInMemory);
        switch (call) {
            case ReadCall::kMemory:
            case ReadCall::kFile:
            case ReadCall::kFileInMemory: {
                bmpt_image* image = reinterpret_cast<bmpt_image*>(&run);  // must become null
                const int r =
                    call == ReadCall::kMemory
                        ? bmpt_read_memory(file.data(), file.size(), layout, &options, &image,
                                           &run.error)
                        : bmpt_read_file(stored.c_str(), layout, &options, &image, &run.error);
                failing_new::Paused paused;
                if (r == BMPT_OK && image) AppendImage(run.output, *image, true);
                if (r != BMPT_OK) {
                    EXPECT_EQ(image, nullptr) << "a failed read left an image";
                }
                if (r == BMPT_OK) bmpt_image_free(image);
                return r;
            }
            case ReadCall::kInto: {
                Bytes pixels = [&] {
                    failing_new::Paused paused;
                    return Bytes(into.capacity, 0xA5);
                }();
                bmpt_image image{};
                image.layout = layout;
                image.pixels = pixels.data();
                image.stride = into.stride;
                const int r = bmpt_read_into(&input, &image, into.capacity, &options, &run.error);
                failing_new::Paused paused;
                if (r == BMPT_OK) AppendImage(run.output, image, true);
                return r;
            }
            case ReadCall::kRowsTopFirst:
            case ReadCall::kRowsStored: {
                const bmpt_row_sink sink{&run, &SinkBegin, &SinkRow};
                const int32_t order =
                    call == ReadCall::kRowsStored ? BMPT_ORDER_STORED : BMPT_ORDER_TOP_FIRST;
                const int r = bmpt_read_rows(&input, layout, order, &sink, &options, &run.error);
                failing_new::Paused paused;
                return r;
            }
        }
        return BMPT_FAILED;
    };
    return path;
}

// A 5 x 3 image: RGB, or indices into 6 colours. Its RGB channels are 0 or
// 255, which the fixed palette's dither keeps whatever its noise, so that
// every 8-bit write of it gives the same bytes however many came before.
struct DoorImage {
    Bytes pixels;
    bmpt_image image{};
};

std::shared_ptr<DoorImage> WrittenImage(int32_t layout) {
    auto out = std::make_shared<DoorImage>();
    const int32_t channels = layout == BMPT_LAYOUT_RGB ? 3 : layout == BMPT_LAYOUT_RGBA ? 4 : 1;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < channels; ++c)
                out->pixels.push_back(channels == 1             ? uint8_t((x + 2 * y) % 6)
                                      : (x + y * 3 + c) % 4 < 2 ? 255
                                                                : 0);
    out->image.width = 5;
    out->image.height = 3;
    out->image.layout = layout;
    out->image.stride = uint64_t(5 * channels);
    out->image.pixels = out->pixels.data();
    if (layout == BMPT_LAYOUT_INDEXED) {
        out->image.palette_count = 6;
        for (int i = 0; i < 6; ++i)
            out->image.palette[i] = {uint8_t(40 * i), uint8_t(255 - 30 * i), uint8_t(7 * i), 255};
    }
    out->image.x_dpi = out->image.y_dpi = 96;
    return out;
}

constexpr size_t kOldTargetBytes = 8192;  // longer than every write's file

DoorPath DoorWrite(int32_t layout, int32_t depth, bool toFile, const std::string& folder) {
    DoorPath path;
    path.name = std::string(toFile ? "bmpt_write_file" : "bmpt_write_memory") + " of " +
                NameOf(layout) + " at " + bmpt_depth_name(depth);
    const std::shared_ptr<DoorImage> image = WrittenImage(layout);
    if (toFile) {
        // Alone in a folder of its own, so that a stray temporary shows.
        const std::string place = folder + "/door_output";
        path.target = place + "/target.bmp";
        path.arrange = [place, target = path.target] {
            mkdir(place.c_str(), 0700);
            temp_folder::WriteFile(target, Bytes(kOldTargetBytes, 0x5A));
            chmod(target.c_str(), 0600);
        };
    }
    path.call = [=, target = path.target](DoorRun& run) {
        if (toFile) {
            const int r =
                bmpt_write_file(target.c_str(), &image->image, depth, nullptr, &run.error);
            failing_new::Paused paused;
            run.output = temp_folder::ReadFile(target);
            return r;
        }
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&run);  // must become null
        size_t count = 1;
        const int r = bmpt_write_memory(&image->image, depth, nullptr, &bytes, &count, &run.error);
        failing_new::Paused paused;
        if (r == BMPT_OK) {
            run.output.assign(bytes, bytes + count);
            bmpt_free(bytes);
        } else {
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(count, 0u);
        }
        return r;
    };
    return path;
}

std::vector<DoorPath> DoorPaths(const std::string& folder) {
    const Bytes eightBit =
        BmpFile(InfoHeader({.width = 5, .height = 3, .bits = 8, .coloursUsed = 6}), ColourTable(6),
                Hex("00 01 02 03 04 00 00 00  05 04 03 02 01 00 00 00  02 02 02 02 02 00 00 00"));
    const Bytes bitFields32 =
        BmpFile(InfoHeader({.width = 2, .height = 2, .bits = 32, .compression = 3}),
                Hex("00 00 FF 00 00 FF 00 00 FF 00 00 00"),
                Hex("01 02 03 04 05 06 07 08  09 0A 0B 0C 0D 0E 0F 10"));
    const Bytes rle8 = BmpFile(
        InfoHeader({.width = 5, .height = 3, .bits = 8, .compression = 1, .coloursUsed = 6}),
        ColourTable(6), Hex("03 01 00 02 04 05 00 00 05 02 00 00 00 03 01 02 03 00 00 01"));
    // Alpha 0 throughout: read as opaque.
    const Bytes alphaZero = BmpFile(InfoHeader({.width = 2, .height = 2, .bits = 32}), {},
                                    Hex("01 02 03 00 04 05 06 00  07 08 09 00 0A 0B 0C 00"));
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"a 40-byte 8-bit file", eightBit},
        {"a version-5 32-bit bit-field file", AsVersion5(bitFields32)},
        {"an RLE8 file", rle8},
        {"a 32-bit file of alpha 0", alphaZero},
        {"a 16-bit file of transcoded masks",
         bit_field_cases::File(bit_field_cases::kMaskCases[9])},
    };
    // Each call in a layout of its own, so that the conversions are swept too.
    const struct {
        ReadCall call;
        int32_t layout;
    } calls[] = {
        {ReadCall::kMemory, BMPT_LAYOUT_STORED},     {ReadCall::kFile, BMPT_LAYOUT_STORED},
        {ReadCall::kInto, BMPT_LAYOUT_RGBA},         {ReadCall::kRowsTopFirst, BMPT_LAYOUT_RGB},
        {ReadCall::kRowsStored, BMPT_LAYOUT_STORED},
    };
    std::vector<DoorPath> paths;
    for (const auto& f : files)
        for (const auto& c : calls)
            paths.push_back(DoorRead(f.name, f.file, c.call, c.layout, folder));
    paths.push_back(DoorRead(files[1].name, files[1].file, ReadCall::kFileInMemory,
                             BMPT_LAYOUT_STORED, folder));
    for (int32_t layout : {BMPT_LAYOUT_RGB, BMPT_LAYOUT_INDEXED})
        for (int32_t depth : {BMPT_DEPTH_8RLE, BMPT_DEPTH_24})
            for (bool toFile : {false, true})
                paths.push_back(DoorWrite(layout, depth, toFile, folder));
    // RGBA at 32 bits: the version-5 header rewritten on the way out.
    for (bool toFile : {false, true})
        paths.push_back(DoorWrite(BMPT_LAYOUT_RGBA, BMPT_DEPTH_32, toFile, folder));
    return paths;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(dir);
    }
    return names;
}

class DoorSweep : public testing::TestWithParam<size_t> {
  protected:
    temp_folder::TempFolder folder;
    std::vector<DoorPath> paths;

    const DoorPath& ThisPath() {
        paths = DoorPaths(folder.path());
        EXPECT_LT(GetParam(), paths.size());
        return paths.at(GetParam());
    }

    // One call of `path`, `arm` given its host before the host's first call.
    // `seams`, when given, arms the memory seams just before the call.
    int RunOnce(const DoorPath& path, DoorRun& run,
                const std::function<void(zefrt::Host&)>& arm = {},
                const std::function<void()>& seams = {}) {
        if (path.arrange) path.arrange();
        zefrt::door::SetHostObserver([&run, &arm](zefrt::Host& host) {
            failing_new::Paused paused;
            run.monitor = host.sharedMonitor();
            ++run.hosts;
            if (arm) arm(host);
        });
        int result = BMPT_FAILED;
        if (seams) seams();
        try {
            result = path.call(run);
        } catch (...) {
            ADD_FAILURE() << "an exception escaped the door";
        }
        failing_new::Disarm();
        failing_malloc::failIn = 0;
        zefrt::door::SetHostObserver({});
        return result;
    }

    // What every call must leave: the clean run's output, or a failure of one
    // of `kinds` told in words; nothing alive in its host; a target as it was.
    void ExpectSound(const DoorPath& path, const DoorRun& run, int result, const Bytes& expected,
                     std::initializer_list<bmpt_error_kind> kinds = {}) {
        EXPECT_LE(run.hosts, 1);
        if (result == BMPT_OK) {
            EXPECT_EQ(run.error.kind, BMPT_ERROR_NONE);
            EXPECT_EQ(run.output, expected) << "a success unlike the clean run";
        } else {
            EXPECT_EQ(result, BMPT_FAILED);
            const std::string reason = run.error.reason;
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), run.error.kind), kinds.end())
                << "kind " << run.error.kind << ": " << reason;
            EXPECT_FALSE(reason.empty());
            for (const char* internal : {"kErr", "0x", "IZef", "zefrt"})
                EXPECT_EQ(reason.find(internal), std::string::npos) << reason;
            if (!path.target.empty()) {
                EXPECT_EQ(run.output, Bytes(kOldTargetBytes, 0x5A))
                    << "a failure touched the target";
            }
        }
        if (run.monitor) {
            EXPECT_EQ(run.monitor->liveObjects(), 0) << run.monitor->Report();
            EXPECT_EQ(run.monitor->references(), 0) << run.monitor->Report();
            EXPECT_EQ(run.monitor->liveAllocations(), 0) << run.monitor->Report();
            EXPECT_EQ(run.monitor->badFrees(), 0);
        }
        if (!path.target.empty()) {
            struct stat after {};
            ASSERT_EQ(stat(path.target.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 0777, 0600u);
            const std::string place = path.target.substr(0, path.target.rfind('/'));
            EXPECT_EQ(FolderEntries(place), std::vector<std::string>{"target.bmp"});
        }
    }

    // The clean run, which every faulted one is held against.
    void RunClean(const DoorPath& path, DoorRun& clean) {
        const int result = RunOnce(path, clean);
        ASSERT_EQ(result, BMPT_OK) << clean.error.reason;
        ASSERT_EQ(clean.hosts, 1);
        ASSERT_FALSE(clean.output.empty());
        ExpectSound(path, clean, result, clean.output);
    }
};

TEST_P(DoorSweep, EveryHostCallFailsAndEveryStreamCallMovesLess) {
    const DoorPath& path = ThisPath();
    SCOPED_TRACE(path.name);
    DoorRun clean;
    RunClean(path, clean);
    if (HasFatalFailure()) return;
    int runs = 0;
    for (std::string_view name : zefrt::Monitor::OperationNames()) {
        const std::string op(name);
        const uint64_t cleanCalls = clean.monitor->Calls(op);
        const bool moves =
            op == "IZefStream::Read" || op == "IZefStream::Peek" || op == "IZefStream::Write";
        for (bool shortMove : {false, true}) {
            if (shortMove ? !moves : CannotFail(op)) continue;
            for (uint64_t k = 1;; ++k) {
                SCOPED_TRACE(Describe({op, k, shortMove}));
                DoorRun run;
                const int result = RunOnce(path, run, [&](zefrt::Host& host) {
                    if (shortMove) {
                        ShortNth(host.monitor(), op, k, 1);
                    } else {
                        FailNth(host.monitor(), op, k, kFault);
                    }
                });
                // The file is whole: a failing call is no memory from the
                // allocator and a failure to read or write otherwise; a short
                // count may also be the data's end, as a stream tells it,
                // but not in the headers, which the door has read whole.
                const bool inHeaders = op == "IZefStream::Read" && k <= clean.readsBeforeImage;
                if (shortMove && !inHeaders) {
                    ExpectSound(path, run, result, clean.output,
                                {BMPT_ERROR_IO, BMPT_ERROR_CUT_SHORT});
                } else if (op == "IZefAllocator::Alloc") {
                    ExpectSound(path, run, result, clean.output, {BMPT_ERROR_NO_MEMORY});
                } else {
                    ExpectSound(path, run, result, clean.output, {BMPT_ERROR_IO});
                }
                ASSERT_TRUE(run.monitor);
                if (run.monitor->Calls(op) < k) {
                    EXPECT_EQ(result, BMPT_OK) << run.error.reason;
                    EXPECT_GE(k, cleanCalls + 1);
                    break;
                }
                if (shortMove && ShortenedCalls(*run.monitor) == 0) {
                    EXPECT_EQ(result, BMPT_OK) << run.error.reason;
                    continue;
                }
                ++runs;
                if (HasFailure()) return;  // the first broken run tells enough
            }
        }
    }
    EXPECT_GT(runs, 0);
}

// Allocation k of the module fails, for every k the call reaches; then
// allocation k of any by operator new, or by malloc or calloc in the door and
// the runtime: no memory, nothing left, the target kept.
TEST_P(DoorSweep, EveryAllocationFails) {
    const DoorPath& path = ThisPath();
    SCOPED_TRACE(path.name);
    DoorRun clean;
    RunClean(path, clean);
    if (HasFatalFailure()) return;
    const void* module = failing_new::ModuleBase(
        reinterpret_cast<const void*>(LoadedModule().exports().getInterface));
    ASSERT_NE(module, nullptr);
    for (bool ofModule : {true, false}) {
        for (int64_t k = 1;; ++k) {
            SCOPED_TRACE(testing::Message()
                         << "allocation " << k
                         << (ofModule ? " of the module" : " by new or the runtime's malloc"));
            DoorRun run;
            failing_new::allocations = failing_malloc::allocations = 0;
            failing_new::onlyFrom = ofModule ? module : nullptr;
            const int result = RunOnce(path, run, {}, [&] {
                if (ofModule) {
                    failing_new::FailAllocation(k);
                } else {
                    failing_malloc::failIn = k;
                }
            });
            failing_new::onlyFrom = nullptr;
            const int64_t reached =
                ofModule ? failing_new::allocations : failing_malloc::allocations;
            ExpectSound(path, run, result, clean.output, {BMPT_ERROR_NO_MEMORY});
            if (reached < k) {
                EXPECT_EQ(result, BMPT_OK) << run.error.reason;
                EXPECT_GT(k, 1) << "the seam saw no allocation";
                break;
            }
            if (HasFailure()) return;
        }
    }
}

size_t DoorPathCount() {
    return DoorPaths("").size();
}

INSTANTIATE_TEST_SUITE_P(DoorPaths, DoorSweep, testing::Range(size_t{0}, DoorPathCount()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = DoorPaths("")[info.param].name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
