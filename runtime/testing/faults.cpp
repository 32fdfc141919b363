#include "runtime/testing/faults.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace zefrt {

namespace {

bool MovesBytes(Op op) {
    return op == Op::StreamRead || op == Op::StreamPeek || op == Op::StreamWrite;
}

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

void RequireFailure(ZefResult code) {
    if (code == kOk) throw std::invalid_argument("a failure needs a non-zero code");
}

}  // namespace

namespace detail {

FaultPlan& FaultPlan::Of(Monitor& monitor) {
    if (!monitor.faults_) monitor.faults_ = std::make_unique<FaultPlan>();
    return *monitor.faults_;
}

const FaultPlan* FaultPlan::Find(const Monitor& monitor) {
    return monitor.faults_.get();
}

void FaultPlan::Arm(std::string_view operation, uint64_t nth, bool onward, ZefResult code,
                    uint32_t limit) {
    Op op = OpFromName(operation);
    if (nth == 0) throw std::invalid_argument("calls are counted from 1");
    if (code == kOk && !MovesBytes(op)) {
        throw std::invalid_argument(std::string(operation) + " moves no bytes to shorten");
    }
    int i = static_cast<int>(op);
    uint64_t at = total_[i] + nth;
    rules_[i].push_back(Rule{at, onward ? kForever : at, code, limit});
    anyRule_ = true;
}

void FaultPlan::Clear() {
    for (auto& rules : rules_) rules.clear();
    anyRule_ = false;
}

Monitor::Gate FaultPlan::Enter(Op op, uint32_t count) {
    int i = static_cast<int>(op);
    uint64_t n = ++total_[i];
    if (tracing) trace.push_back(OpName(op));
    Monitor::Gate gate{kOk, count};
    if (!anyRule_) return gate;
    for (const Rule& rule : rules_[i]) {
        if (n < rule.from || n > rule.to) continue;
        if (rule.code != kOk) return Monitor::Gate{rule.code, 0};
        gate.limit = std::min(gate.limit, rule.limit);
    }
    if (gate.limit < count) ++shortened;
    return gate;
}

}  // namespace detail

void FailNth(Monitor& monitor, std::string_view operation, uint64_t nth, ZefResult code) {
    RequireFailure(code);
    detail::FaultPlan::Of(monitor).Arm(operation, nth, false, code, 0);
}

void FailFrom(Monitor& monitor, std::string_view operation, uint64_t nth, ZefResult code) {
    RequireFailure(code);
    detail::FaultPlan::Of(monitor).Arm(operation, nth, true, code, 0);
}

void ShortNth(Monitor& monitor, std::string_view operation, uint64_t nth, uint32_t bytes) {
    detail::FaultPlan::Of(monitor).Arm(operation, nth, false, kOk, bytes);
}

void ClearFaults(Monitor& monitor) {
    detail::FaultPlan::Of(monitor).Clear();
}

uint64_t ShortenedCalls(const Monitor& monitor) {
    const detail::FaultPlan* plan = detail::FaultPlan::Find(monitor);
    return plan ? plan->shortened : 0;
}

void SetTracing(Monitor& monitor, bool on) {
    detail::FaultPlan::Of(monitor).tracing = on;
}

const std::vector<std::string_view>& Trace(const Monitor& monitor) {
    static const std::vector<std::string_view> kNone;
    const detail::FaultPlan* plan = detail::FaultPlan::Find(monitor);
    return plan ? plan->trace : kNone;
}

void ClearTrace(Monitor& monitor) {
    detail::FaultPlan::Of(monitor).trace.clear();
}

}  // namespace zefrt
