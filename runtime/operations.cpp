#include "runtime/operations.h"

#include <stdexcept>
#include <string>

namespace zefrt {

const char* OpName(Op op) {
    static constexpr const char* kNames[] = {
#define ZEFRT_NAME(id, name) name,
        ZEFRT_OPERATIONS(ZEFRT_NAME)
#undef ZEFRT_NAME
    };
    return kNames[static_cast<int>(op)];
}

Op OpFromName(std::string_view name) {
    for (int i = 0; i < kOpCount; ++i) {
        if (name == OpName(static_cast<Op>(i))) return static_cast<Op>(i);
    }
    throw std::invalid_argument("no host operation is named " + std::string(name));
}

}  // namespace zefrt
