// Adaptive 8-bit palettes against ImageMagick's `-colors 256` on
// photograph-like images made in code, both run as a user runs them:
//
//   bmpx convert photo.ppm ours.bmp --depth 8
//   convert photo.ppm -colors 256 -compress none BMP3:magick.bmp
//
// Each run is a child process; its time is the child's CPU time (user and
// system), with the wall time and its peak resident memory beside it. Both files are read back
// through the module and compared with the image. The goal: a PSNR at least ImageMagick's, in no
// more time; the table at the end gives magick's time and memory over ours from the same run (above
// 1: ours is faster, smaller).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bmpx/sample_images.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/receptor_base.h"

namespace {

using bmpx::samples::RgbImage;

struct Timing {
    bool ok = false;
    double cpu = 0;   // seconds of the child, user and system
    double wall = 0;  // seconds
    double peak = 0;  // the child's peak resident memory, bytes
};

Timing Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Timing t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    t.peak = double(usage.ru_maxrss) * 1024;
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

// Reads a BMP file back through the module as RGB.
class Readback final : public zefrt::ReceptorPixelsBase {
  public:
    RgbImage image;
    ZefResult SelectFormat(int32_t, PixelLayout* layouts, int32_t, ImageSize*, uint32_t, int32_t,
                           int32_t*) override {
        layouts[0] = kLayoutRGB;
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        image =
            RgbImage{d->width, d->height, std::vector<uint8_t>(size_t(d->width) * d->height * 3)};
        return kOk;
    }
    ZefResult PutRow(int32_t y, const uint8_t* bytes, int32_t) override {
        if (y < 0 || y >= image.height) return kErrInvalid;
        std::memcpy(image.row(y), bytes, size_t(image.width) * 3);
        return kOk;
    }
    ZefResult EndImage() override { return kOk; }
};

// The PSNR of the BMP file at `path` against `source`; 0 when it cannot be read.
double PsnrOfFile(zefrt::Module& module, zefrt::Host& host, const std::string& path,
                  const RgbImage& source) {
    zefrt::Instance instance;
    zefrt::Ref<IZefReader> reader;
    if (zefrt::Instance::Create(module, host, instance) != kOk || instance.Get(reader) != kOk)
        return 0;
    const StorageSpec storage = host.AddFile(path);
    reader->SetStorage(&storage);
    auto back = zefrt::MakeRef<Readback>();
    if (reader->ReadImage(back.get(), &kIdIZefReceptorPixels) != kOk ||
        back->image.width != source.width || back->image.height != source.height)
        return 0;
    return bmpx::samples::Psnr(source, back->image);
}

// Every run of a case's tool, repetitions included: the table takes medians.
struct Result {
    std::vector<double> cpu, wall, peak;
    double psnr = 0;
};
std::map<std::string, Result> results;  // by "case/tool"

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void TimeTool(benchmark::State& state, std::string key, std::vector<std::string> argv,
              double psnr) {
    Result& result = results[key];
    result.psnr = psnr;
    std::vector<double> walls;
    for (auto _ : state) {
        const Timing t = Run(argv);
        if (!t.ok) {
            state.SkipWithError("the command failed");
            return;
        }
        state.SetIterationTime(t.cpu);
        result.cpu.push_back(t.cpu);
        result.wall.push_back(t.wall);
        result.peak.push_back(t.peak);
        walls.push_back(t.wall);
    }
    state.counters["wall"] = Median(walls);
    state.counters["PSNR"] = psnr;
    state.counters["peak_MB"] = Median(result.peak) / (1 << 20);
}

struct Case {
    const char* name;
    int32_t width, height;
    uint32_t seed;
};
// The largest is beyond the memory budget: bmpx makes it in two passes.
const Case kCases[] = {{"photo_1024x768", 1024, 768, 1},
                       {"photo_2048x1536", 2048, 1536, 2},
                       {"photo_4000x3000", 4000, 3000, 3}};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/palette_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    zefrt::Module module;
    zefrt::Host host;
    if (!module.Load()) {
        std::fprintf(stderr, "palette_bench: %s\n", module.error().c_str());
        return 1;
    }
    const bool magick = Run({"convert", "-version"}).ok;
    if (!magick) std::printf("note: ImageMagick's convert is missing: ours alone\n");

    for (const Case& c : kCases) {
        const RgbImage photo = bmpx::samples::Photo(c.width, c.height, c.seed);
        const std::string in = folder + "/" + c.name + ".ppm";
        {
            std::ofstream out(in, std::ios::binary);
            out << "P6\n" << c.width << " " << c.height << "\n255\n";
            out.write(reinterpret_cast<const char*>(photo.pixels.data()),
                      std::streamsize(photo.pixels.size()));
        }
        struct Tool {
            const char* name;
            std::vector<std::string> argv;
            std::string out;
        };
        std::vector<Tool> tools = {
            {"ours",
             {BMPX_PATH, "convert", in, folder + "/ours.bmp", "--depth", "8"},
             folder + "/ours.bmp"}};
        if (magick)
            tools.push_back({"magick",
                             {"convert", in, "-colors", "256", "-compress", "none",
                              "BMP3:" + folder + "/magick.bmp"},
                             folder + "/magick.bmp"});
        for (const Tool& tool : tools) {
            // One run before timing: the file it writes gives the PSNR.
            if (!Run(tool.argv).ok) {
                std::printf("note: %s fails on %s: left out\n", tool.name, c.name);
                continue;
            }
            const double psnr = PsnrOfFile(module, host, tool.out, photo);
            const std::string key = std::string(c.name) + "/" + tool.name;
            benchmark::RegisterBenchmark(key.c_str(), &TimeTool, key, tool.argv, psnr)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-16s %9s %9s %8s %8s %7s %7s %7s\n", "", "PSNR", "", "peak MB", "",
                "magick/ours", "", "");
    std::printf("%-16s %9s %9s %8s %8s %7s %7s %7s\n", "case", "ours", "magick", "ours", "magick",
                "CPU", "wall", "memory");
    for (const Case& c : kCases) {
        const std::string base = std::string(c.name) + "/";
        if (!results.count(base + "ours")) continue;
        const Result& ours = results[base + "ours"];
        const double oursPeak = Median(ours.peak) / (1 << 20);
        if (!results.count(base + "magick")) {
            std::printf("%-16s %9.2f %9s %8.0f\n", c.name, ours.psnr, "-", oursPeak);
            continue;
        }
        const Result& theirs = results[base + "magick"];
        const double theirPeak = Median(theirs.peak) / (1 << 20);
        std::printf("%-16s %9.2f %9.2f %8.0f %8.0f %7.2f %7.2f %7.2f\n", c.name, ours.psnr,
                    theirs.psnr, oursPeak, theirPeak, Median(theirs.cpu) / Median(ours.cpu),
                    Median(theirs.wall) / Median(ours.wall), theirPeak / oursPeak);
    }
    for (const Case& c : kCases) unlink((folder + "/" + c.name + ".ppm").c_str());
    for (const char* name : {"/ours.bmp", "/magick.bmp"}) unlink((folder + name).c_str());
    rmdir(folder.c_str());
    return 0;
}
