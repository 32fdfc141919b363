// The monitor's call observer: each observed call told once, as it returns,
// in order, with its arguments and the result the caller got (an injected
// fault included); and an ObservedReceptor that hands every call on
// unchanged, tells what was offered and chosen, and can be made to fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/observed_receptor.h"
#include "runtime/testing/faults.h"

namespace {

// Flattens each observed call into one string of the form "op name=value ... -> result", so a test
// can compare a whole sequence of calls at once. The text is copied while OnCall runs, so nothing
// recorded depends on the argument span afterwards.
struct Recorder final : zefrt::CallObserver {
    std::vector<std::string> calls;
    void OnCall(zefrt::Op op, std::span<const zefrt::CallArgument> arguments,
                ZefResult result) override {
        std::string line = zefrt::OpName(op);
        for (const zefrt::CallArgument& a : arguments) {
            line += ' ';
            line += a.name;
            line += '=';
            line += a.value;
        }
        line += " -> ";
        // The result is written as its number: kOk reads "-> 0", and expected error lines are
        // built with std::to_string from the same constants.
        line += std::to_string(result);
        calls.push_back(line);
    }
};

TEST(CallObserver, StreamCallsInOrderWithTheirArgumentsAndResults) {
    zefrt::Host host;
    Recorder recorder;
    auto stream = host.NewMemoryStream();
    host.monitor().SetObserver(&recorder);
    uint32_t moved = 0;
    char bytes[8] = "abc";
    EXPECT_EQ(stream->Open(kStreamWrite, 2), kOk);
    EXPECT_EQ(stream->Write(bytes, 3, &moved), kOk);
    EXPECT_EQ(stream->SetPosition(1), kOk);
    EXPECT_EQ(stream->Read(bytes, 5, &moved), kOk);
    FailNth(host.monitor(), "IZefStream::Peek", 1, kErrEndOfData);
    EXPECT_EQ(stream->Peek(bytes, 1, &moved), kErrEndOfData);
    EXPECT_EQ(stream->Close(), kOk);
    EXPECT_EQ(stream->Close(), kErrInvalid);
    host.monitor().SetObserver(nullptr);
    EXPECT_EQ(stream->Open(kStreamRead, 0), kOk);  // no longer observed
    const std::string failed = std::to_string(kErrEndOfData);
    const std::string invalid = std::to_string(kErrInvalid);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                  "IZefStream::Open mode=write -> 0",
                                  "IZefStream::Write position=0 count=3 written=3 -> 0",
                                  "IZefStream::SetPosition position=1 -> 0",
                                  "IZefStream::Read position=1 count=5 moved=2 -> 0",
                                  "IZefStream::Peek position=3 count=1 moved=0 -> " + failed,
                                  "IZefStream::Close -> 0",
                                  "IZefStream::Close -> " + invalid,
                              }));
}

TEST(CallObserver, AllocatorCallsWithTheirSizes) {
    zefrt::Host host;
    Recorder recorder;
    host.monitor().SetObserver(&recorder);
    IZefAllocator* allocator = host.allocator();
    void* block = allocator->Alloc(40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(allocator->Free(block), kOk);
    FailNth(host.monitor(), "IZefAllocator::Alloc", 1, kErrNoMemory);
    EXPECT_EQ(allocator->Alloc(8), nullptr);
    host.monitor().SetObserver(nullptr);
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{
                  "IZefAllocator::Alloc bytes=40 -> 0", "IZefAllocator::Free bytes=40 -> 0",
                  "IZefAllocator::Alloc bytes=8 -> " + std::to_string(kErrNoMemory)}));
}

// Takes the second layout offered and remembers what reached it.
class Second final : public zefrt::ReceptorPixelsBase {
  public:
    std::vector<int32_t> rows;
    int32_t width = 0;
    bool ended = false;
    ZefResult SelectFormat(int32_t, PixelLayout* layouts, int32_t, ImageSize*, uint32_t, int32_t,
                           int32_t*) override {
        // The choice is made by overwriting the first element, so at least two layouts must be
        // offered. Sizes and row orders are left as they came, which makes the first of each the
        // chosen one.
        layouts[0] = layouts[1];
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription* d) override {
        width = d->width;
        return kOk;
    }
    ZefResult PutRow(int32_t row, const uint8_t*, int32_t) override {
        // The row is remembered before the answer is decided, so a refused row 7 still counts as
        // having arrived. That separates a refusal made here from a call that never got this far.
        rows.push_back(row);
        return row == 7 ? kErrInvalid : kOk;
    }
    ZefResult EndImage() override {
        ended = true;
        return kOk;
    }
};

TEST(ObservedReceptor, HandsEachCallOnAndTellsWhatWasOfferedAndChosen) {
    zefrt::Host host;
    Recorder recorder;
    auto inner = zefrt::MakeRef<Second>();
    auto observed = zefrt::MakeRef<zefrt::ObservedReceptor>(inner.get(), host.sharedMonitor());
    host.monitor().SetObserver(&recorder);
    PixelLayout layouts[2] = {kLayoutIndexed, kLayoutRGB};
    ImageSize size{3, 5};
    int32_t orders[1] = {kRowOrderBottomUp};
    ASSERT_EQ(observed->SelectFormat(2, layouts, 1, &size, 0, 1, orders), kOk);
    EXPECT_EQ(layouts[0], kLayoutRGB);
    ImageDescription d{};
    d.width = 5;
    d.height = 3;
    d.layout = kLayoutRGB;
    d.rowBytes = 16;
    ASSERT_EQ(observed->BeginImage(&d), kOk);
    EXPECT_EQ(inner->width, 5);
    const uint8_t row[16] = {};
    EXPECT_EQ(observed->PutRow(2, row, 16), kOk);
    EXPECT_EQ(observed->PutRow(7, row, 16), kErrInvalid);  // the inner receptor's own answer
    FailNth(host.monitor(), "IZefReceptorPixels::PutRow", 1, kErrCancelled);
    EXPECT_EQ(observed->PutRow(1, row, 16), kErrCancelled);  // injected: never reaches it
    EXPECT_EQ(observed->EndImage(), kOk);
    host.monitor().SetObserver(nullptr);

    EXPECT_EQ(inner->rows, (std::vector<int32_t>{2, 7}));
    EXPECT_TRUE(inner->ended);
    ASSERT_EQ(recorder.calls.size(), 6u);
    EXPECT_EQ(recorder.calls[0],
              "IZefReceptorPixels::SelectFormat layouts=[indexed, rgb] sizes=[5x3] "
              "rowOrders=[bottom-up] value=0 chosenLayout=rgb chosenSize=5x3 "
              "chosenRowOrder=bottom-up -> 0");
    EXPECT_EQ(
        recorder.calls[1].rfind("IZefReceptorPixels::BeginImage width=5 height=3 layout=rgb", 0),
        0u)
        << recorder.calls[1];
    EXPECT_EQ(recorder.calls[2], "IZefReceptorPixels::PutRow row=2 bytes=16 -> 0");
    EXPECT_EQ(recorder.calls[3],
              "IZefReceptorPixels::PutRow row=7 bytes=16 -> " + std::to_string(kErrInvalid));
    EXPECT_EQ(recorder.calls[4],
              "IZefReceptorPixels::PutRow row=1 bytes=16 -> " + std::to_string(kErrCancelled));
    EXPECT_EQ(recorder.calls[5], "IZefReceptorPixels::EndImage -> 0");
    EXPECT_EQ(host.monitor().Calls("IZefReceptorPixels::PutRow"), 3u);
}

}  // namespace
