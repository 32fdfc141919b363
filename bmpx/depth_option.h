// The export depths as the command line names them, with the two option
// entries each stands for.
#pragma once

#include <cstdint>
#include <string>

namespace bmpx {

struct DepthName {
    const char* name;
    int32_t bits;
    int32_t compression;
};
inline constexpr DepthName kDepthNames[] = {
    {"8", 8, 0}, {"8rle", 8, 1}, {"16", 16, 0}, {"24", 24, 0}, {"32", 32, 0},
};

// The entry of `name`, or null.
inline const DepthName* FindDepth(const std::string& name) {
    for (const DepthName& d : kDepthNames)
        if (name == d.name) return &d;
    return nullptr;
}

}  // namespace bmpx
