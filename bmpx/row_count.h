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
};
void SetRowCounter(RowCounter counter);
void CountPass(int64_t rows);
void CountRow();

}  // namespace bmpx
