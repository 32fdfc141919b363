#include "bmpx/io/row_count.h"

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

void CountFewer(int64_t rows) {
    if (counter.fewerPasses) counter.fewerPasses(rows);
}

void CountBytes(uint64_t total) {
    if (counter.bytes) counter.bytes(total);
}

}  // namespace bmpx
