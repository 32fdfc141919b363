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

}  // namespace bmpx
