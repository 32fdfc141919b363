// Adaptive 8-bit palettes against Pillow's quantize() (median cut, no
// dither), ImageMagick's `-colors 256` (dithered) and pngquant (dithered) on
// photograph-like images made in code, each run as a user runs it:
//
//   bmpx convert photo.ppm ours.bmp --depth 8
//   python3 -c '...Image.open("photo.ppm").quantize().save("pillow.bmp")'
//   convert photo.ppm -colors 256 -compress none BMP3:magick.bmp
//   pngquant 256 --force --output pngquant.png photo.png
//
// pngquant reads only PNG, so it is given the same image as a PNG; the
// others read the PPM. Each run is a child process; its time is the child's
// CPU time (user and system), with the wall time and its peak resident
// memory beside it. Every output is decoded to RGB the same way (by Pillow,
// to a PPM) and compared with the image. The goal: a PSNR at least the best
// peer's, in no more CPU or wall time than the fastest peer's; the table at
// the end gives the fastest peer's time over ours from the same run (above
// 1: ours is faster).
//
// BMPX=path runs another bmpx as ours (another build's, for a before and
// after). --case=TEXT: only the cases whose name holds TEXT.
// --huge: ours alone on a 16384 x 16384 photograph, beyond the memory budget,
// with its peak memory (run it on the cores it should use: taskset).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bmpx/sample_images.h"

namespace {

using bmpx::samples::RgbImage;

struct Timing {
    bool ok = false;
    double cpu = 0;   // seconds of the child, user and system
    double wall = 0;  // seconds
    double peak = 0;  // the child's peak resident memory, bytes
};

// Runs a child to its end; `quiet`: its standard output goes nowhere.
Timing Run(const std::vector<std::string>& argv, bool quiet = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (quiet && !std::freopen("/dev/null", "w", stdout)) _exit(126);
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

bool WritePpm(const std::string& path, const RgbImage& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.pixels.data()),
              std::streamsize(image.pixels.size()));
    return bool(out);
}

// A PPM as Pillow writes it: "P6", the size and 255, each on its own line.
bool ReadPpm(const std::string& path, RgbImage* image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int32_t width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    if (!in || magic != "P6" || maximum != 255 || width < 1 || height < 1) return false;
    in.get();
    *image = RgbImage{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    in.read(reinterpret_cast<char*>(image->pixels.data()), std::streamsize(image->pixels.size()));
    return bool(in);
}

// Debian's Python, where python3-pil puts Pillow, whatever python3 the PATH finds first.
const char kPython[] = "/usr/bin/python3";
// Pillow converts any file it reads to an RGB file of the other extension,
// however large (its guard against huge images is off).
const char kPillowCopy[] =
    "import sys\nfrom PIL import Image\nImage.MAX_IMAGE_PIXELS = None\n"
    "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\n";
const char kPillowQuantize[] =
    "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).quantize().save(sys.argv[2])\n";

// The PSNR of the output at `path` against `source`, decoded by Pillow; 0
// when it cannot be read or has another size.
double PsnrOfFile(const std::string& path, const std::string& scratch, const RgbImage& source) {
    RgbImage back;
    if (!Run({kPython, "-c", kPillowCopy, path, scratch}).ok || !ReadPpm(scratch, &back) ||
        back.width != source.width || back.height != source.height)
        return 0;
    unlink(scratch.c_str());
    return bmpx::samples::Psnr(source, back);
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

// The photograph with strong grain of its own in every channel: a noisy
// photograph has many more distinct colours, spread wider.
RgbImage Noisy(int32_t width, int32_t height, uint32_t seed) {
    RgbImage image = bmpx::samples::Photo(width, height, seed);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t h = bmpx::samples::detail::Hash(int32_t(i), 7, seed);
        image.pixels[i] =
            bmpx::samples::detail::Clamp(float(image.pixels[i]) + float(int32_t(h % 41) - 20));
    }
    return image;
}

struct Case {
    const char* name;
    int32_t width, height;
    uint32_t seed;
    bool noisy;
};
// From 4096 x 4096 on, beyond bmpx's memory budget: it makes them in two passes.
const Case kCases[] = {
    {"photo_640x480", 640, 480, 1, false},     {"noisy_640x480", 640, 480, 2, true},
    {"photo_2048x1536", 2048, 1536, 3, false}, {"photo_4096x4096", 4096, 4096, 4, false},
    {"noisy_4096x4096", 4096, 4096, 5, true},  {"photo_8000x6000", 8000, 6000, 6, false}};
const Case kHuge = {"photo_16384x16384", 16384, 16384, 7, false};

const char* const kPeers[] = {"pillow", "magick", "pngquant"};

struct Tool {
    const char* name;
    std::vector<std::string> argv;
    std::string out;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool huge = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        huge = huge || std::strcmp(argv[i], "--huge") == 0;
        if (std::strncmp(argv[i], "--case=", 7) == 0) only = argv[i] + 7;
    }
    if (!Run({kPython, "-c", "import PIL"}).ok) {
        std::fprintf(stderr,
                     "palette_bench: Pillow (python3-pil) is needed to decode the outputs\n");
        return 1;
    }
    char pattern[] = "/tmp/palette_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    const std::string scratch = folder + "/decoded.ppm";
    const bool magick = Run({"convert", "-version"}, true).ok;
    const bool pngquant = Run({"pngquant", "--version"}, true).ok;
    if (!magick) std::printf("note: ImageMagick's convert is missing: left out\n");
    if (!pngquant) std::printf("note: pngquant is missing: left out\n");

    const char* bmpxPath = std::getenv("BMPX") ? std::getenv("BMPX") : BMPX_PATH;
    std::vector<Case> cases;
    for (const Case& c : kCases)
        if (std::string(c.name).find(only) != std::string::npos) cases.push_back(c);
    if (huge) cases = {kHuge};
    std::vector<std::string> made;
    bool failed = false;
    for (const Case& c : cases) {
        const RgbImage photo = c.noisy ? Noisy(c.width, c.height, c.seed)
                                       : bmpx::samples::Photo(c.width, c.height, c.seed);
        const std::string stem = folder + "/" + c.name;
        made.push_back(stem + ".ppm");
        if (!WritePpm(stem + ".ppm", photo)) {
            std::fprintf(stderr, "palette_bench: cannot write %s.ppm\n", stem.c_str());
            failed = true;
            break;
        }
        std::vector<Tool> tools = {
            {"ours",
             {bmpxPath, "convert", stem + ".ppm", stem + "-ours.bmp", "--depth", "8"},
             stem + "-ours.bmp"}};
        if (!huge) {
            tools.push_back({"pillow",
                             {kPython, "-c", kPillowQuantize, stem + ".ppm", stem + "-pillow.bmp"},
                             stem + "-pillow.bmp"});
            if (magick)
                tools.push_back({"magick",
                                 {"convert", stem + ".ppm", "-colors", "256", "-compress", "none",
                                  "BMP3:" + stem + "-magick.bmp"},
                                 stem + "-magick.bmp"});
            if (pngquant && Run({kPython, "-c", kPillowCopy, stem + ".ppm", stem + ".png"}).ok) {
                made.push_back(stem + ".png");
                tools.push_back({"pngquant",
                                 {"pngquant", "256", "--force", "--output", stem + "-pngquant.png",
                                  stem + ".png"},
                                 stem + "-pngquant.png"});
            }
        }
        for (const Tool& tool : tools) {
            // One run before timing: the file it writes gives the PSNR.
            if (!Run(tool.argv).ok) {
                std::printf("note: %s fails on %s: left out\n", tool.name, c.name);
                continue;
            }
            made.push_back(tool.out);
            const double psnr = PsnrOfFile(tool.out, scratch, photo);
            const std::string key = std::string(c.name) + "/" + tool.name;
            benchmark::RegisterBenchmark(key.c_str(), &TimeTool, key, tool.argv, psnr)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    if (!failed) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // PSNR and time of every tool, then the best peer's PSNR less ours and
    // the fastest peer's CPU and wall time over ours.
    std::printf("\n%-18s %-28s %-28s %-28s %-10s %s\n", "", "PSNR dB", "CPU s", "wall s", "peak MB",
                "best peer: dB less, CPU/ours, wall/ours");
    std::printf("%-18s", "case");
    for (int k = 0; k < 3; ++k)
        std::printf(" %6s %6s %6s %7s", "ours", "pillow", "magick", "pngqnt");
    std::printf(" %4s\n", "ours");
    for (const Case& c : cases) {
        const std::string base = std::string(c.name) + "/";
        if (!results.count(base + "ours")) continue;
        const Result& ours = results[base + "ours"];
        std::ostringstream psnr, cpu, wall;
        char cell[32];
        auto put = [&](std::ostringstream& line, int width, const char* format, double v) {
            std::snprintf(cell, sizeof cell, format, width, v);
            line << cell;
        };
        put(psnr, 6, " %*.2f", ours.psnr);
        put(cpu, 6, " %*.2f", Median(ours.cpu));
        put(wall, 6, " %*.2f", Median(ours.wall));
        double bestPsnr = 0, fastestCpu = 0, fastestWall = 0;
        for (const char* peer : kPeers) {
            const int width = std::strcmp(peer, "pngquant") == 0 ? 7 : 6;
            if (!results.count(base + peer)) {
                psnr << std::string(size_t(width) + 1, ' ').replace(size_t(width), 1, "-");
                cpu << std::string(size_t(width) + 1, ' ').replace(size_t(width), 1, "-");
                wall << std::string(size_t(width) + 1, ' ').replace(size_t(width), 1, "-");
                continue;
            }
            const Result& theirs = results[base + peer];
            put(psnr, width, " %*.2f", theirs.psnr);
            put(cpu, width, " %*.2f", Median(theirs.cpu));
            put(wall, width, " %*.2f", Median(theirs.wall));
            bestPsnr = std::max(bestPsnr, theirs.psnr);
            const double theirCpu = Median(theirs.cpu), theirWall = Median(theirs.wall);
            fastestCpu = fastestCpu == 0 ? theirCpu : std::min(fastestCpu, theirCpu);
            fastestWall = fastestWall == 0 ? theirWall : std::min(fastestWall, theirWall);
        }
        std::printf("%-18s%s%s%s %4.0f", c.name, psnr.str().c_str(), cpu.str().c_str(),
                    wall.str().c_str(), Median(ours.peak) / (1 << 20));
        if (fastestCpu > 0)
            std::printf("   %+5.2f %5.2f %5.2f", bestPsnr - ours.psnr,
                        fastestCpu / Median(ours.cpu), fastestWall / Median(ours.wall));
        std::printf("\n");
    }
    for (const std::string& path : made) unlink(path.c_str());
    unlink(scratch.c_str());
    rmdir(folder.c_str());
    return failed ? 1 : 0;
}
