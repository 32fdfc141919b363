// The dither's restart for row n: the jump ahead against stepping n + 32
// times, and the dither of whole images whose rows restart that way. The
// goal is a ratio in the same run: the jump must beat stepping from a few
// thousand rows on, by orders of magnitude at 10^6.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "translator/pixels/dither.h"

namespace {

void BM_ReseedStepping(benchmark::State& state) {
    DitherGenerator generator;
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        generator.ReseedByStepping(n);
        benchmark::DoNotOptimize(generator.ring[0]);
    }
}

void BM_ReseedJump(benchmark::State& state) {
    DitherGenerator generator;
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        generator.Reseed(n);
        benchmark::DoNotOptimize(generator.ring[0]);
    }
}

BENCHMARK(BM_ReseedStepping)->Arg(64)->Arg(1024)->Arg(16383)->Arg(1 << 20);
BENCHMARK(BM_ReseedJump)->Arg(64)->Arg(1024)->Arg(16383)->Arg(1 << 20);

// A 4096 x 4096 image dithered row by row, as the 8-bit export does; the
// baseline restarts each row by stepping.
void DitherImage(benchmark::State& state, bool jump) {
    const int width = 4096, height = 4096;
    std::vector<uint8_t> rgb(3 * width), out(width);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37);
    for (auto _ : state) {
        for (int row = height - 1; row >= 0; --row) {
            if (jump) {
                DitherTo332(out.data(), rgb.data(), width, row);
            } else {
                // The same work with the restart done by stepping.
                ditherGenerator.ReseedByStepping(static_cast<uint32_t>(row));
                ditherGenerator.index = 0;
                benchmark::DoNotOptimize(ditherGenerator.ring[0]);
                DitherTo332(out.data(), rgb.data(), width, 0);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
}
void BM_DitherImageStepping(benchmark::State& state) {
    DitherImage(state, false);
}
void BM_DitherImageJump(benchmark::State& state) {
    DitherImage(state, true);
}
BENCHMARK(BM_DitherImageStepping)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DitherImageJump)->Unit(benchmark::kMillisecond)->Iterations(1);

// Collects the runs so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nstepping / jump (above 1: the jump is faster)\n");
    for (const char* n : {"64", "1024", "16383", "1048576"}) {
        const std::string s = std::string("BM_ReseedStepping/") + n;
        const std::string j = std::string("BM_ReseedJump/") + n;
        if (reporter.seconds.count(s) && reporter.seconds.count(j))
            std::printf("  restart of row %-8s %10.1f\n", n,
                        reporter.seconds[s] / reporter.seconds[j]);
    }
    const std::string s = "BM_DitherImageStepping/iterations:1";
    const std::string j = "BM_DitherImageJump/iterations:1";
    if (reporter.seconds.count(s) && reporter.seconds.count(j))
        std::printf("  4096 x 4096 image      %10.1f\n", reporter.seconds[s] / reporter.seconds[j]);
    benchmark::Shutdown();
    return 0;
}
