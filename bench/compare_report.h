// What the comparison programs share: benchmarks named
// "<group>/<case>/<codec>", ours registered before the peers of its case, and
// a reporter that puts beside every peer's run its time over ours in the
// same run (above 1: we are faster), then prints those ratios as a table.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace compare {

inline constexpr const char kOurs[] = "ours";

// Time per pixel (shown as seconds with a prefix: "2.5n" is 2.5 ns).
inline void CountPixels(benchmark::State& state, int64_t pixels) {
    state.counters["time/px"] = benchmark::Counter(
        static_cast<double>(pixels),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Registers `function(state, args...)` under `name`, timed in milliseconds.
template <class Function, class... Args>
void Register(const std::string& name, Function function, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)->Unit(benchmark::kMillisecond);
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that saved output reads plainly. Every
    // other codec of a case is put over `base`.
    explicit RatioReporter(std::string base = kOurs)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular),
          base_(std::move(base)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown = runs;
        for (Run& run : shown) {
            if (run.error_occurred || run.aggregate_unit != benchmark::kTime) continue;
            const std::string& name = run.run_name.function_name;
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string testCase = name.substr(0, slash), codec = name.substr(slash + 1);
            // Repetitions: mean against mean, median against median.
            const std::string key = testCase + " " + run.aggregate_name;
            const double cpu = run.GetAdjustedCPUTime();
            // The table is made from these at the end: under random
            // interleaving a peer's run may come before ours.
            if (run.aggregate_name.empty() || run.aggregate_name == "median") {
                times_[{testCase, codec}] = cpu;
                if (codec == base_) {
                    AddCase(testCase);
                } else {
                    AddPeer(codec);
                }
            }
            const std::string counter = "peer/" + base_;
            if (codec == base_) {
                ours_[key] = cpu;
                run.counters[counter] = benchmark::Counter(1);
            } else if (ours_.count(key) && ours_[key] > 0) {
                run.counters[counter] = benchmark::Counter(cpu / ours_[key]);
            }
        }
        ConsoleReporter::ReportRuns(shown);
    }

    // CPU time of each peer over ours, per case (median of repetitions when
    // there are any); "-" where the peer cannot do the case. With `targets`,
    // a last column gives each case's least ratio.
    void PrintRatios(const char* heading, const std::map<std::string, double>& targets) const {
        if (cases_.empty()) return;
        std::printf("\n%s\n%-28s", heading, "");
        for (const std::string& peer : peers_) std::printf("%10s", peer.c_str());
        if (!targets.empty()) std::printf("%10s", "target");
        std::printf("\n");
        for (const std::string& testCase : cases_) {
            std::printf("%-28s", testCase.c_str());
            const double ours = CpuTime(testCase, base_);
            for (const std::string& peer : peers_) {
                const double theirs = CpuTime(testCase, peer);
                if (ours > 0 && theirs > 0) {
                    std::printf("%10.3f", theirs / ours);
                } else {
                    std::printf("%10s", "-");
                }
            }
            if (auto it = targets.find(testCase); it != targets.end())
                std::printf("%10.3g", it->second);
            std::printf("\n");
        }
    }

    // The CPU time of `codec` on `testCase` (the median of repetitions when
    // there are any), 0 when it did not run.
    double CpuTime(const std::string& testCase, const std::string& codec) const {
        auto it = times_.find({testCase, codec});
        return it == times_.end() ? 0 : it->second;
    }

  private:
    void AddCase(const std::string& c) {
        for (const std::string& known : cases_)
            if (known == c) return;
        cases_.push_back(c);
    }
    void AddPeer(const std::string& p) {
        for (const std::string& known : peers_)
            if (known == p) return;
        peers_.push_back(p);
    }

    std::string base_;
    std::map<std::string, double> ours_;
    std::map<std::pair<std::string, std::string>, double> times_;
    std::vector<std::string> cases_, peers_;
};

// Keeps freed images in the heap instead of giving them back to the system,
// so that every codec's fresh image of the next iteration reuses pages
// already mapped: the runs then time the codecs, not page faults, and vary
// far less.
inline void KeepHeapPages() {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Runs what was registered with the ratios beside the peers and after them;
// `notes` (what a peer cannot do, or did wrong) come first.
inline int RunAndReport(const std::vector<std::string>& notes,
                        const char* heading = "peer / ours, CPU time (above 1: ours is faster)",
                        const std::map<std::string, double>& targets = {}) {
    for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(heading, targets);
    benchmark::Shutdown();
    return 0;
}

}  // namespace compare
