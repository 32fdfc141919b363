// Test hooks of a host's Monitor, for the tests, the failure sweep and the
// fuzz targets: a fault armed on the k-th call of an operation (it fails, or
// moves fewer bytes), and a trace of the calls by name. Hosts count with the
// Monitor alone; these are not installed, and the shared runtime does not
// export them. Found by argument-dependent lookup: FailNth(host.monitor(), ...).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/monitor.h"
#include "translator/host/result_codes.h"

namespace zefrt {

// Operation names are those of operations.h, e.g. "IZefStream::Write"; an
// unknown name throws std::invalid_argument so a typo cannot pass silently.
// `nth` counts calls from the moment of arming: the next call is 1.

// The nth call fails with `code` (pointer results give null, BeginResources
// gives null, AddRef/Release cannot fail).
void FailNth(Monitor& monitor, std::string_view operation, uint64_t nth, ZefResult code);
// The nth call and every later one fail with `code`.
void FailFrom(Monitor& monitor, std::string_view operation, uint64_t nth, ZefResult code);
// The nth call of Read, Peek or Write moves at most `bytes` and succeeds.
void ShortNth(Monitor& monitor, std::string_view operation, uint64_t nth, uint32_t bytes);
// Disarms every fault.
void ClearFaults(Monitor& monitor);
// Calls that a ShortNth made move fewer bytes than they asked for (an armed
// call that asks for no more than its limit moves all of them).
uint64_t ShortenedCalls(const Monitor& monitor);

// While on, every call appends its operation name to Trace(monitor).
void SetTracing(Monitor& monitor, bool on);
const std::vector<std::string_view>& Trace(const Monitor& monitor);
void ClearTrace(Monitor& monitor);

namespace detail {

// What the hooks keep, made by the first of them; from then on the monitor
// hands every call to Enter.
class FaultPlan {
  public:
    static FaultPlan& Of(Monitor& monitor);
    // Null while no hook has been used.
    static const FaultPlan* Find(const Monitor& monitor);

    Monitor::Gate Enter(Op op, uint32_t count);
    void Arm(std::string_view operation, uint64_t nth, bool onward, ZefResult code, uint32_t limit);
    void Clear();

    uint64_t shortened = 0;
    bool tracing = false;
    std::vector<std::string_view> trace;

  private:
    struct Rule {
        uint64_t from;  // absolute call numbers, inclusive
        uint64_t to;
        ZefResult code;  // 0 for a short move
        uint32_t limit;
    };
    uint64_t total_[kOpCount] = {};  // never reset, so armed faults keep their place
    std::vector<Rule> rules_[kOpCount];
    bool anyRule_ = false;
};

}  // namespace detail

}  // namespace zefrt
