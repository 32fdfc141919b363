/*
 * Counts host operations as they enter and decides whether an armed fault applies to them.
 * FailNth, FailFrom and ShortNth go through Arm, which turns a relative call number into an
 * absolute one against total_; Enter advances that same counter and compares it with the stored
 * ranges. The Gate it returns only tells its caller to fail or how many bytes to move, so the
 * caller has to act on it. The remaining methods keep running balances of objects and allocations,
 * which Report puts into one line.
 */
#include "runtime/monitor.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace zefrt {

namespace {

Op OpFromName(std::string_view name) {
    for (int i = 0; i < kOpCount; ++i) {
        if (name == OpName(static_cast<Op>(i))) return static_cast<Op>(i);
    }
    throw std::invalid_argument("no host operation is named " + std::string(name));
}

bool MovesBytes(Op op) {
    return op == Op::StreamRead || op == Op::StreamPeek || op == Op::StreamWrite;
}

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

}  // namespace

void Monitor::Arm(std::string_view operation, uint64_t nth, bool onward, ZefResult code,
                  uint32_t limit) {
    Op op = OpFromName(operation);
    if (nth == 0) throw std::invalid_argument("calls are counted from 1");
    // A kOk rule does nothing but lower the byte limit, so on an operation that moves no bytes it
    // would be armed without effect.
    if (code == kOk && !MovesBytes(op)) {
        throw std::invalid_argument(std::string(operation) + " moves no bytes to shorten");
    }
    int i = static_cast<int>(op);
    // With 5 calls already made, nth = 2 gives at = 7: a single fault covers 7 to 7, an onward one
    // 7 to kForever.
    uint64_t at = total_[i] + nth;
    rules_[i].push_back(Rule{at, onward ? kForever : at, code, limit});
    anyRule_ = true;
}

void Monitor::FailNth(std::string_view operation, uint64_t nth, ZefResult code) {
    if (code == kOk) throw std::invalid_argument("a failure needs a non-zero code");
    Arm(operation, nth, false, code, 0);
}

void Monitor::FailFrom(std::string_view operation, uint64_t nth, ZefResult code) {
    if (code == kOk) throw std::invalid_argument("a failure needs a non-zero code");
    Arm(operation, nth, true, code, 0);
}

void Monitor::ShortNth(std::string_view operation, uint64_t nth, uint32_t bytes) {
    Arm(operation, nth, false, kOk, bytes);
}

void Monitor::ClearFaults() {
    for (auto& rules : rules_) rules.clear();
    anyRule_ = false;
}

uint64_t Monitor::Calls(std::string_view operation) const {
    return calls_[static_cast<int>(OpFromName(operation))];
}

void Monitor::ResetCalls() {
    std::fill(std::begin(calls_), std::end(calls_), 0);
}

void Monitor::SetTracing(bool on) {
    tracing_ = on;
}

Monitor::Gate Monitor::Enter(Op op, uint32_t count) {
    int i = static_cast<int>(op);
    ++calls_[i];
    uint64_t n = ++total_[i];
    // Recorded before the rules are tried, so a call that is made to fail still shows in the
    // trace.
    if (tracing_) trace_.push_back(OpName(op));
    Gate gate{kOk, count};
    if (!anyRule_) return gate;
    for (const Rule& rule : rules_[i]) {
        if (n < rule.from || n > rule.to) continue;
        // The first failing rule that covers the call wins, even after a short one, and returns
        // before shortened_ is touched. Overlapping short rules combine to the smallest limit: a
        // call for 100 bytes under limits 40 and 10 may move 10.
        if (rule.code != kOk) return Gate{rule.code, 0};
        gate.limit = std::min(gate.limit, rule.limit);
    }
    if (gate.limit < count) ++shortened_;
    return gate;
}

int64_t Monitor::liveObjects(std::string_view kind) const {
    auto it = liveByKind_.find(kind);
    return it == liveByKind_.end() ? 0 : it->second;
}

void Monitor::ObjectBorn(const char* kind) {
    ++liveObjects_;
    auto it = liveByKind_.find(std::string_view(kind));
    if (it == liveByKind_.end()) it = liveByKind_.emplace(kind, 0).first;
    ++it->second;
}

void Monitor::ObjectDied(const char* kind) {
    --liveObjects_;
    auto it = liveByKind_.find(std::string_view(kind));
    if (it != liveByKind_.end()) --it->second;
}

void Monitor::Allocated(uint64_t bytes) {
    ++liveAllocations_;
    liveAllocatedBytes_ += static_cast<int64_t>(bytes);
}

void Monitor::Freed(uint64_t bytes) {
    --liveAllocations_;
    liveAllocatedBytes_ -= static_cast<int64_t>(bytes);
}

std::string Monitor::Report() const {
    std::string text = "live objects " + std::to_string(liveObjects_);
    // The separator doubles as a flag: it turns into a comma once a non-zero kind is written, and
    // only then is the parenthesis closed, as in "live objects 3 (2 Dict, 1 FileStream)".
    const char* separator = " (";
    for (const auto& [kind, count] : liveByKind_) {
        if (count == 0) continue;
        text += separator + std::to_string(count) + " " + kind;
        separator = ", ";
    }
    if (separator[0] == ',') text += ")";
    text += "; references " + std::to_string(references_);
    text += "; allocations " + std::to_string(liveAllocations_) + " (" +
            std::to_string(liveAllocatedBytes_) + " bytes)";
    if (badFrees_) text += "; bad frees " + std::to_string(badFrees_);
    return text;
}

std::vector<std::string_view> Monitor::OperationNames() {
    std::vector<std::string_view> names;
    for (int i = 0; i < kOpCount; ++i) names.push_back(OpName(static_cast<Op>(i)));
    return names;
}

}  // namespace zefrt
