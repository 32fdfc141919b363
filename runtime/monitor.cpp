#include "runtime/monitor.h"

#include <algorithm>

#include "runtime/testing/faults.h"

namespace zefrt {

Monitor::Monitor() = default;
Monitor::~Monitor() = default;

uint64_t Monitor::Calls(std::string_view operation) const {
    return calls_[static_cast<int>(OpFromName(operation))];
}

void Monitor::ResetCalls() {
    std::fill(std::begin(calls_), std::end(calls_), 0);
}

Monitor::Gate Monitor::Enter(Op op, uint32_t count) {
    ++calls_[static_cast<int>(op)];
    if (faults_) return faults_->Enter(op, count);
    return Gate{kOk, count};
}

int64_t Monitor::liveObjects(std::string_view kind) const {
    auto it = liveByKind_.find(kind);
    return it == liveByKind_.end() ? 0 : it->second;
}

void Monitor::ObjectBorn(const char* kind) {
    // A kind's first object makes its entry, which may throw: count after it,
    // so that an object whose birth failed is not counted alive.
    auto it = liveByKind_.find(std::string_view(kind));
    if (it == liveByKind_.end()) it = liveByKind_.emplace(kind, 0).first;
    ++it->second;
    ++liveObjects_;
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
