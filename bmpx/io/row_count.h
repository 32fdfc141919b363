// Rows that are worked on more than once on their way from the input to the
// output (held to be turned, held for the other row order, held for a PNG
// written at the end), told to whoever counts them: bmpx's progress line.
// The parts that do such work know nothing of the line; without a counter
// set, these do nothing.
#pragma once

#include <cstdint>

namespace bmpx {

struct RowCounter {
    // Another pass over `rows` rows of the current image is coming.
    void (*morePasses)(int64_t rows) = nullptr;
    // One row of such a pass is done.
    void (*row)() = nullptr;
    // `rows` rows fewer to pass than were said to come (a pass not needed).
    void (*fewerPasses)(int64_t rows) = nullptr;
    // `total` bytes of an input copied whole before its rows are known.
    void (*bytes)(uint64_t total) = nullptr;
};
void SetRowCounter(RowCounter counter);
void CountPass(int64_t rows);
void CountRow();
void CountFewer(int64_t rows);
void CountBytes(uint64_t total);

}  // namespace bmpx
