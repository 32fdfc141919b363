// bmpx demo [DIR]: the main job in small. Two images made in code, a
// photograph-like scene and a flat graphic, are written through the module
// at all five depths into DIR (default build/demo), as `bmpx convert` writes
// them (8-bit files with a palette made for the image); each file is read
// back through the module and saved beside it as a PNG of what came back. A
// table shows each file's size, its write and read times and how close it
// came back: exact, or its PSNR.
#include <bmptranslator/bmpt.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bmpx/args.h"
#include "bmpx/depth_option.h"
#include "bmpx/io/image_output.h"
#include "bmpx/module_session.h"
#include "bmpx/palette/palette_source.h"
#include "bmpx/io/pixel_input.h"
#include "bmpx/sample_images.h"
#include "bmpx/text.h"
#include "runtime/dict.h"
#include "runtime/door/output_target.h"
#include "runtime/door/shared_module.h"
#include "runtime/receptor_base.h"

namespace bmpx {

// This command's entry, with its help, at the end of the file.
extern const Command kDemoCommand;

namespace {

using samples::RgbImage;

const Option kOptions[] = {kSyncOption};

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;

// A pixel source over `image`, as `convert` reads a PNG or PPM file.
zefrt::Ref<RowSource> SourceOf(ModuleSession& session, const RgbImage& image) {
    auto held = std::make_unique<HeldImage>();
    held->width = image.width;
    held->height = image.height;
    held->kind = PixelKind::Rgb;
    held->hResolution = held->vResolution = 96;
    held->pixels = image.pixels;
    return zefrt::MakeRef<RowSource>(std::move(held), session.host.sharedMonitor());
}

bool WriteSample(ModuleSession& session, const OutputDepth& depth, const RgbImage& image,
                 const std::string& path, bool sync, std::string* error) {
    zefrt::Ref<RowSource> rows = SourceOf(session, image);
    IZefReader* source = rows.get();
    // 8 bits as `convert` writes them: a palette made for the image.
    zefrt::Ref<PaletteSource> palette;
    if (depth.TakesIndices()) {
        palette = zefrt::MakeRef<PaletteSource>(rows.get(), PaletteMemoryBudget(), 0,
                                                session.host.sharedMonitor());
        if (!palette->Prepare(error)) return false;
        source = palette.get();
    }
    zefrt::Instance instance;
    if (!session.NewInstance(instance)) return *error = session.error, false;
    zefrt::Ref<IZefWriter> writer;
    if (ZefResult r = instance.Get(writer)) return *error = DescribeResult(r), false;
    zefrt::Ref<zefrt::Dict> options = session.host.NewDict();
    options->SetInt32("PixelFormat_BitsPerPixel", depth.bitsPerPixel);
    options->SetInt32("PixelFormat_Compression", static_cast<int32_t>(depth.compression));
    if (ZefResult r = writer->SetOptions(options.get())) return *error = DescribeResult(r), false;
    writer->SetSource(source);
    // Into the target's temporary, as `convert` writes: the same flushes.
    OutputTarget target;
    target.SetSync(sync);
    if (!target.Open(path, error)) return false;
    zefrt::Ref<zefrt::FileStream> stream =
        session.host.NewFileStream("/proc/self/fd/" + std::to_string(target.file().fd));
    if (stream->Open(kStreamWrite, 2) != kOk) return *error = stream->lastError(), false;
    stream->AddRef();
    const ZefResult written = writer->WriteToStream(stream.get());
    const ZefResult flushed = stream->Flush();
    stream->Close();
    if (written || flushed) return *error = DescribeResult(written ? written : flushed), false;
    return target.Commit(error);
}

// Reads the file back as RGB through the one door, as any host would.
bool ReadSample(const ModuleSession& session, const std::string& path, RgbImage* back,
                std::string* error) {
    if (zefrt::door::Failure f = zefrt::door::LoadSharedModule(session.module.path()))
        return *error = f.reason, false;
    *back = RgbImage{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3)};
    bmpt_image image{};
    image.layout = BMPT_LAYOUT_RGB;
    image.stride = uint64_t(kWidth) * 3;
    image.pixels = back->pixels.data();
    const bmpt_input input{path.c_str(), nullptr, 0};
    bmpt_error e;
    if (bmpt_read_into(&input, &image, back->pixels.size(), nullptr, &e) != BMPT_OK)
        return *error = e.reason, false;
    if (image.width != kWidth || image.height != kHeight)
        return *error = "it came back at another size", false;
    return true;
}

bool WritePng(ModuleSession& session, const RgbImage& image, const std::string& path, bool sync,
              std::string* error) {
    zefrt::Ref<RowSource> rows = SourceOf(session, image);
    OutputTarget target;
    target.SetSync(sync);
    if (!target.Open(path, error)) return false;
    auto png = zefrt::MakeRef<ImageFileReceptor>(ImageFormat::kPng, target.file(), false);
    if (rows->ReadImage(png.get(), &kIdIZefReceptorPixels) != kOk || !png->complete()) {
        *error = png->error().empty() ? "it could not be written" : png->error();
        return false;
    }
    return target.Commit(error);
}

// "exact", or the peak signal-to-noise ratio.
std::string Closeness(const RgbImage& sample, const RgbImage& back) {
    const double psnr = samples::Psnr(sample, back);
    if (psnr == INFINITY) return "exact";
    char text[32];
    std::snprintf(text, sizeof text, "PSNR %.1f dB", psnr);
    return text;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

int RunDemo(const Invocation& invocation) {
    ArgParser args(invocation, kDemoCommand);
    if (!args.error().empty()) return UsageError(args.error());
    if (args.positional().size() > 1) return UsageError("demo takes at most one folder.");
    const std::string folder = args.positional().empty() ? "build/demo" : args.positional()[0];
    const bool sync = args.Has("--sync");
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return Failure("cannot make the folder " + folder + ": " + std::strerror(errno) + ".");
    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);

    struct Sample {
        const char* name;
        RgbImage image;
        long long plain8 = 0, rle8 = 0;  // file sizes, for the words after the table
    };
    Sample images[] = {{"photo", samples::Photo(kWidth, kHeight)},
                       {"graphic", samples::Graphic(kWidth, kHeight)}};

    std::printf(
        "Two images made in code, %d x %d: a photograph-like scene and a flat graphic. Each is\n"
        "written through the module at every depth into %s, as `bmpx convert` writes\n"
        "it, and read back; a PNG of what came back lies beside each BMP.\n\n",
        kWidth, kHeight, folder.c_str());
    std::printf("  %-8s %-6s %-24s %9s %9s %8s  %s\n", "image", "depth", "file", "bytes", "write",
                "read", "read back");
    for (Sample& sample : images) {
        for (const OutputDepth& depth : kOutputDepths) {
            const std::string stem = folder + "/" + sample.name + "_" + depth.name;
            const std::string bmp = stem + ".bmp";
            std::string error;
            auto start = std::chrono::steady_clock::now();
            if (!WriteSample(session, depth, sample.image, bmp, sync, &error))
                return Failure("cannot write " + bmp + ": " + error + ".");
            const double writeMs = MillisecondsSince(start);
            RgbImage back;
            start = std::chrono::steady_clock::now();
            if (!ReadSample(session, bmp, &back, &error))
                return Failure("cannot read " + bmp + " back: " + error + ".");
            const double readMs = MillisecondsSince(start);
            if (!WritePng(session, back, stem + ".png", sync, &error))
                return Failure("cannot write " + stem + ".png: " + error + ".");
            const long long bytes = FileSize(bmp);
            if (depth.TakesIndices()) (depth.compression ? sample.rle8 : sample.plain8) = bytes;
            std::printf("  %-8s %-6s %-24s %9lld %6.0f ms %5.0f ms  %s\n", sample.name, depth.name,
                        (std::string(sample.name) + "_" + depth.name + ".bmp").c_str(), bytes,
                        writeMs, readMs, Closeness(sample.image, back).c_str());
        }
    }

    const Sample& photo = images[0];
    const Sample& graphic = images[1];
    std::printf(
        "\nRun-length coding (8rle) makes the photograph %.0f%% %s than plain 8-bit: its\n"
        "shading and grain leave few neighbouring pixels on one palette entry, so most of each\n"
        "row is stored as literal pixels with codes on top. The graphic's long runs of one\n"
        "colour shrink it to %.1f%% of its plain 8-bit size.\n",
        std::abs(100.0 * double(photo.rle8) / double(photo.plain8) - 100),
        photo.rle8 >= photo.plain8 ? "larger" : "smaller",
        100.0 * double(graphic.rle8) / double(graphic.plain8));
    // Named as it was started (./build/bmpx after `make demo`), so that the
    // commands work as printed from the same folder; "bmpx" when it came
    // from the PATH.
    const std::string& started = invocation.program;
    const std::string bmpx = started.find('/') == std::string::npos ? "bmpx" : started;
    const std::pair<std::string, const char*> next[] = {
        {bmpx + " info " + folder + "/graphic_8rle.bmp", "the headers in words"},
        {bmpx + " convert " + folder + "/photo_24.bmp photo.png", "BMP to PNG"},
        {bmpx + " convert YOURS.jpg YOURS.bmp --depth 8", "a palette made for your picture"},
        {bmpx + " check " + folder + "/*.bmp", "silent when every file decodes"},
        {bmpx + " convert --help", "every option, with an example"},
    };
    std::printf("\nNext, try:\n");
    for (const auto& [command, what] : next) std::printf("  %-50s # %s\n", command.c_str(), what);
    return kExitOk;
}

}  // namespace

extern const Command kDemoCommand = {
    "demo",
    "[DIR]",
    "write two samples at every depth into DIR (build/demo) and read them back",
    kOptions,
    "A photograph-like image and a flat graphic, 1024 x 768, made in code, are written\n"
    "through the module at all five depths (8-bit with a palette made for each image), each\n"
    "file is read back and saved beside it as a PNG, and a table shows its size, the write\n"
    "and read times, and how close it came back.",
    "bmpx demo /tmp/demo",
    &RunDemo};

}  // namespace bmpx
