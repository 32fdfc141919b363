// bmpx demo [DIR]: the main job in small. A sample image made in code is
// written through the module at all five depths into DIR (default
// build/demo), each file is read back through the module, and a table shows
// the depth, the file's size and how close it came back: exact, or its PSNR.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bmpx/depth_option.h"
#include "bmpx/module_session.h"
#include "bmpx/pixel_input.h"
#include "bmpx/text.h"
#include "runtime/dict.h"
#include "runtime/receptor_base.h"

namespace bmpx {
namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 200;

// Soft gradients for the dither, flat bands and shapes for run-length
// coding, and an alpha ramp for the 32-bit file.
std::unique_ptr<HeldImage> Sample() {
    auto image = std::make_unique<HeldImage>();
    image->width = kWidth;
    image->height = kHeight;
    image->kind = PixelKind::Rgba;
    image->hResolution = image->vResolution = 96;
    image->pixels.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &image->pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
            const int dx = x - 220, dy = y - 100;
            if (dx * dx + dy * dy < 60 * 60) {
                p[0] = 230, p[1] = 190, p[2] = 40;  // a disc
            } else if (y < 40) {
                p[0] = p[1] = p[2] = static_cast<uint8_t>((x / 40) * 36);  // flat bands
            } else {
                p[0] = static_cast<uint8_t>(x * 255 / (kWidth - 1));
                p[1] = static_cast<uint8_t>(y * 255 / (kHeight - 1));
                p[2] = static_cast<uint8_t>(255 - (x + y) * 255 / (kWidth + kHeight - 2));
            }
            p[3] = static_cast<uint8_t>(255 - y);
        }
    }
    return image;
}

// Takes the image back as RGBA where offered, RGB otherwise.
class Readback final : public zefrt::ReceptorPixelsBase {
  public:
    std::vector<uint8_t> pixels;  // RGBA; alpha 255 when the file has none
    bool alpha = false;

    ZefResult SelectFormat(int32_t n, PixelLayout* layouts, int32_t, ImageSize*, uint32_t, int32_t,
                           int32_t*) override {
        for (int32_t i = 0; i < n; ++i) alpha = alpha || layouts[i] == kLayoutRGBA;
        layouts[0] = alpha ? kLayoutRGBA : kLayoutRGB;
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        if (d->width != kWidth || d->height != kHeight) return kErrInvalid;
        pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, 255);
        return kOk;
    }
    ZefResult PutRow(int32_t row, const uint8_t* bytes, int32_t) override {
        if (row < 0 || row >= kHeight) return kErrInvalid;
        const int step = alpha ? 4 : 3;
        for (int32_t x = 0; x < kWidth; ++x)
            std::memcpy(&pixels[(static_cast<size_t>(row) * kWidth + x) * 4], bytes + x * step,
                        step);
        return kOk;
    }
    ZefResult EndImage() override { return kOk; }
};

bool WriteSample(ModuleSession& session, const DepthName& depth, const std::string& path,
                 std::string* error) {
    zefrt::Instance instance;
    if (!session.NewInstance(instance)) return *error = session.error, false;
    zefrt::Ref<IZefWriter> writer;
    if (ZefResult r = instance.Get(writer)) return *error = DescribeResult(r), false;
    zefrt::Ref<zefrt::Dict> options = session.host.NewDict();
    options->SetInt32("PixelFormat_BitsPerPixel", depth.bitsPerPixel);
    options->SetInt32("PixelFormat_Compression", static_cast<int32_t>(depth.compression));
    if (ZefResult r = writer->SetOptions(options.get())) return *error = DescribeResult(r), false;
    auto source = zefrt::MakeRef<RowSource>(Sample(), session.host.sharedMonitor());
    writer->SetSource(source.get());
    zefrt::Ref<zefrt::FileStream> stream = session.host.NewFileStream(path);
    if (stream->Open(kStreamWrite, 2) != kOk) return *error = stream->lastError(), false;
    stream->AddRef();
    const ZefResult written = writer->WriteToStream(stream.get());
    const ZefResult flushed = stream->Flush();
    stream->Close();
    if (written || flushed) return *error = DescribeResult(written ? written : flushed), false;
    return true;
}

// Uses a new instance from the same session, so nothing the writer's instance holds takes part in
// the reading. The pixels come only from the file.
bool ReadSample(ModuleSession& session, const std::string& path, Readback* back,
                std::string* error) {
    zefrt::Instance instance;
    if (!session.NewInstance(instance)) return *error = session.error, false;
    zefrt::Ref<IZefReader> reader;
    if (ZefResult r = instance.Get(reader)) return *error = DescribeResult(r), false;
    // Kept in a local variable because SetStorage gets its address and ReadImage runs later.
    const StorageSpec storage = session.host.AddFile(path);
    reader->SetStorage(&storage);
    if (ZefResult r = reader->ReadImage(back, &kIdIZefReceptorPixels))
        return *error = DescribeResult(r), false;
    return true;
}

// "exact", or the peak signal-to-noise ratio over the colour channels.
std::string Closeness(const HeldImage& sample, const Readback& back, bool withAlpha) {
    double squares = 0;
    bool exact = true;
    for (size_t i = 0; i < sample.pixels.size(); ++i) {
        if (i % 4 == 3) {
            exact = exact && (!withAlpha || sample.pixels[i] == back.pixels[i]);
            continue;
        }
        const double d = double(sample.pixels[i]) - back.pixels[i];
        squares += d * d;
    }
    if (exact && squares == 0) return withAlpha ? "exact, alpha included" : "exact";
    const double mse = squares / (sample.pixels.size() / 4 * 3);
    char text[64];
    std::snprintf(text, sizeof text, "PSNR %.1f dB", 10 * std::log10(255.0 * 255.0 / mse));
    return text;
}

int RunDemo(const Invocation& invocation) {
    if (invocation.args.size() > 1) return UsageError("demo takes at most one folder.");
    const std::string folder = invocation.args.empty() ? "build/demo" : invocation.args[0];
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return Failure("cannot make the folder " + folder + ": " + std::strerror(errno) + ".");
    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    const std::unique_ptr<HeldImage> sample = Sample();

    std::printf("A %dx%d sample image, written at each depth and read back through the module:\n\n",
                kWidth, kHeight);
    std::printf("  %-6s %-28s %9s  %s\n", "depth", "file", "bytes", "read back");
    for (const DepthName& depth : kDepthNames) {
        const std::string path = folder + "/sample_" + depth.name + ".bmp";
        std::string error;
        if (!WriteSample(session, depth, path, &error))
            return Failure("cannot write " + path + ": " + error + ".");
        Readback back;
        if (!ReadSample(session, path, &back, &error))
            return Failure("cannot read " + path + " back: " + error + ".");
        struct stat st {};
        stat(path.c_str(), &st);
        std::printf("  %-6s %-28s %9lld  %s\n", depth.name, path.c_str(),
                    static_cast<long long>(st.st_size),
                    Closeness(*sample, back, depth.bitsPerPixel == 32).c_str());
    }
    return kExitOk;
}

}  // namespace

extern const Command kDemoCommand = {
    "demo",
    "[DIR]",
    "write a sample at every depth into DIR (build/demo) and read it back",
    {},
    "A sample image made in code is written through the module at all five depths, each\n"
    "file is read back, and a table shows its size and how close it came back.",
    "bmpx demo /tmp/demo",
    &RunDemo};

}  // namespace bmpx
