// The receptors' row copy against memcpy: every count around the streamed
// blocks and a long row, at every alignment of both buffers within 16 bytes,
// streamed and not, into a destination guarded on both sides.
#include "runtime/row_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kSentinel = 0xCD;

TEST(RowCopy, CopiesWhatMemcpyCopiesAtEveryCountAndAlignment) {
    std::vector<size_t> counts = {12288 + 5};
    for (size_t n = 0; n <= 400; ++n) counts.push_back(n);
    for (bool streaming : {false, true}) {
        for (size_t count : counts) {
            for (size_t from = 0; from < 16; ++from) {
                // Ends where the row ends, so the sanitizers catch a read past it.
                Bytes source(from + count);
                for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 31 + count);
                for (size_t to = 0; to < 16; ++to) {
                    SCOPED_TRACE(testing::Message() << count << " bytes from offset " << from
                                                    << " to offset " << to
                                                    << (streaming ? ", streamed" : ""));
                    Bytes destination(to + count + 16, kSentinel), expected = destination;
                    if (count) std::memcpy(expected.data() + to, source.data() + from, count);
                    zefrt::CopyRow(destination.data() + to, source.data() + from, count,
                                   streaming);
                    ASSERT_EQ(destination, expected);
                }
            }
        }
    }
}

}  // namespace
