/*
 * Turns an Op into its name by indexing a table expanded from ZEFRT_OPERATIONS.
 */
#include "runtime/operations.h"

namespace zefrt {

const char* OpName(Op op) {
    static constexpr const char* kNames[] = {
#define ZEFRT_NAME(id, name) name,
        ZEFRT_OPERATIONS(ZEFRT_NAME)
#undef ZEFRT_NAME
    };
    return kNames[static_cast<int>(op)];
}

}  // namespace zefrt
