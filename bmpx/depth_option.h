// The export depths as the command line names them: the format's table of
// output depths, looked up by name or by the two option entries.
#pragma once

#include <cstdint>
#include <string>

#include "translator/format/output_depth.h"

namespace bmpx {

// The depth of `name` ("8rle"), or null.
inline const OutputDepth* FindDepth(const std::string& name) {
    for (const OutputDepth& d : kOutputDepths)
        if (name == d.name) return &d;
    return nullptr;
}

// The depth that two option entries stand for, or null when the bits are
// those of no depth.
inline const OutputDepth* FindDepthByEntries(int32_t bits, int32_t compression) {
    const OutputDepth& d = DepthOf(DepthFromEntries(bits, compression));
    return d.bitsPerPixel == bits ? &d : nullptr;
}

// Every name, joined: "8|8rle|16|24|32", or "8, 8rle, 16, 24 or 32" with a
// last separator of its own.
inline std::string DepthNameList(const std::string& separator, const std::string& last = "") {
    std::string list;
    for (int32_t i = 0; i < kOutputDepthCount; ++i) {
        if (i > 0) list += i == kOutputDepthCount - 1 && !last.empty() ? last : separator;
        list += kOutputDepths[i].name;
    }
    return list;
}

}  // namespace bmpx
