#include "bmpx/row_count.h"

namespace bmpx {
namespace {
RowCounter counter;
}  // namespace

void SetRowCounter(RowCounter c) {
    counter = c;
}

void CountPass(int64_t rows) {
    if (counter.morePasses) counter.morePasses(rows);
}

void CountRow() {
    if (counter.row) counter.row();
}

}  // namespace bmpx
