// The state of the memory seam (see failing_new.h), apart from the
// replacement operators so that helpers can pause it without defining them.
#pragma once

#include <cstdint>

namespace failing_new {

inline int64_t failIn = 0;              // the armed allocation counts down to 1; 0: none armed
inline int64_t allocations = 0;         // allocations that counted
inline int paused = 0;                  // while above 0 nothing counts (the test's own bookkeeping)
inline const void* onlyFrom = nullptr;  // when set, only callers in the object loaded there count

// The k-th counted allocation from now fails: null, or bad_alloc for the throwing forms.
inline void FailAllocation(int64_t k) {
    failIn = k;
}
inline void Disarm() {
    failIn = 0;
}

struct Paused {
    Paused() { ++paused; }
    ~Paused() { --paused; }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
};

}  // namespace failing_new
