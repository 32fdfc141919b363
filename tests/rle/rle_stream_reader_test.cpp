// The decoder's read-ahead: what each request delivers, how often the stream
// is read, what a failing or ending stream gives, and its reference.
#include "translator/rle/rle_stream_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/memory_stream.h"
#include "runtime/ref.h"
#include "runtime/testing/faults.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Request counts run on through a case, because the monitor is reset once per case and not between
// requests.
struct Request {
    uint32_t n;
    uint32_t count;  // delivered
    ZefResult result;
    uint64_t readsSoFar;  // stream Read calls after this request
};

struct Case {
    const char* name;
    uint32_t streamBytes;  // byte i of the stream is i mod 251
    std::vector<Request> requests;
    // Sets up faults in the stream. It runs after Open, so only the reader's own calls meet them.
    std::function<void(zefrt::Monitor&)> arm = {};
};

TEST(RleStreamReader, Requests) {
    const ZefResult kHostFailure = 0x8004ABCD;
    const Case cases[] = {
        {"to the end and past it", 3, {{2, 2, kOk, 1}, {2, 1, kOk, 2}, {2, 0, kErrEndOfData, 3}}},
        {"small requests come from one block",
         1000,
         {{2, 2, kOk, 1}, {300, 300, kOk, 1}, {210, 210, kOk, 1}, {2, 2, kOk, 2}}},
        {"a request that runs past the block refills it once",
         1000,
         {{500, 500, kOk, 1}, {100, 100, kOk, 2}, {400, 400, kOk, 2}}},
        {"a shortfall of a block or more is read straight",
         2000,
         {{600, 600, kOk, 1}, {2, 2, kOk, 2}, {1300, 1300, kOk, 3}, {100, 98, kOk, 4}}},
        {"a failing stream",
         100,
         {{2, 0, kHostFailure, 1}},
         [&](zefrt::Monitor& m) { FailNth(m, "IZefStream::Read", 1, kHostFailure); }},
        {"bytes from the block count even when the refill fails",
         100,
         {{3, 3, kOk, 1}, {2, 1, kOk, 2}, {2, 0, kHostFailure, 3}},
         [&](zefrt::Monitor& m) {
             ShortNth(m, "IZefStream::Read", 1, 4);
             FailFrom(m, "IZefStream::Read", 2, kHostFailure);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto monitor = std::make_shared<zefrt::Monitor>();
        auto bytes = std::make_shared<Bytes>(c.streamBytes);
        for (uint32_t i = 0; i < c.streamBytes; ++i) (*bytes)[i] = uint8_t(i % 251);
        auto stream = zefrt::MakeRef<zefrt::MemoryStream>(bytes, monitor);
        ASSERT_EQ(stream->Open(kStreamRead, 2), kOk);
        if (c.arm) c.arm(*monitor);
        monitor->ResetCalls();
        {
            RleStreamReader reader(stream.get());
            EXPECT_EQ(stream->referenceCount(), 2u);
            uint32_t position = 0;
            for (const Request& r : c.requests) {
                SCOPED_TRACE(testing::Message() << "request of " << r.n << " at " << position);
                Bytes got(r.n, 0xEE);
                uint32_t count = 12345;
                EXPECT_EQ(reader.ReadBytes(got.data(), r.n, &count), r.result);
                ASSERT_EQ(count, r.count);
                for (uint32_t i = 0; i < count; ++i)
                    ASSERT_EQ(got[i], uint8_t((position + i) % 251)) << "byte " << i;
                position += count;
                EXPECT_EQ(monitor->Calls("IZefStream::Read"), r.readsSoFar);
            }
        }
        EXPECT_EQ(stream->referenceCount(), 1u);
    }
}

}  // namespace
