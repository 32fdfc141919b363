// Accounting and fault injection: the k-th call fails or moves fewer bytes,
// calls are counted and traced, and what is alive is known.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/host.h"
#include "runtime/testing/faults.h"

namespace {

using zefrt::Ref;

// Checks the monitor's counters and injected faults by making real calls on the host's streams,
// services, registry and allocator. A test arms a fault by operation name and call number, makes
// calls until it strikes, then compares the results with the monitor's totals. Calls made before
// arming bring the fault no nearer, though they do count in the total. The fixture gives an open
// stream and a one-byte write, so that calls and stored bytes can be counted one by one.
struct Fixture {
    // The host comes first because the monitor and the stream are initialised from it; the stream
    // is also released before the host goes.
    zefrt::Host host;
    zefrt::Monitor& monitor = host.monitor();
    Ref<zefrt::MemoryStream> stream = host.NewMemoryStream();
    // EXPECT is used because a fatal ASSERT cannot stand in a constructor.
    Fixture() { EXPECT_EQ(stream->Open(kStreamWrite, 2), kOk); }
    ZefResult WriteOne() {
        uint32_t written = 0;
        return stream->Write("x", 1, &written);
    }
};

TEST(MonitorTest, TheNthCallFailsWithTheChosenCodeCountingFromArming) {
    Fixture f;
    ASSERT_EQ(f.WriteOne(), kOk);  // before arming: not counted towards nth
    FailNth(f.monitor, "IZefStream::Write", 3, kErrNoMemory);
    std::vector<ZefResult> results;
    for (int i = 0; i < 5; ++i) results.push_back(f.WriteOne());
    EXPECT_EQ(results, (std::vector<ZefResult>{kOk, kOk, kErrNoMemory, kOk, kOk}));
    EXPECT_EQ(f.monitor.Calls("IZefStream::Write"), 6u);
    // The failed write moved nothing.
    EXPECT_EQ(f.stream->bytes().size(), 5u);
}

TEST(MonitorTest, FailFromFailsEveryLaterCallUntilCleared) {
    Fixture f;
    FailFrom(f.monitor, "IZefStream::Write", 2, kErrInvalid);
    EXPECT_EQ(f.WriteOne(), kOk);
    EXPECT_EQ(f.WriteOne(), kErrInvalid);
    EXPECT_EQ(f.WriteOne(), kErrInvalid);
    ClearFaults(f.monitor);
    EXPECT_EQ(f.WriteOne(), kOk);
}

TEST(MonitorTest, ShortMovesSucceedWithFewerBytes) {
    Fixture f;
    uint32_t written = 0;
    ShortNth(f.monitor, "IZefStream::Write", 1, 3);
    ShortNth(f.monitor, "IZefStream::Write", 2, 3);
    ASSERT_EQ(f.stream->Write("abcdef", 6, &written), kOk);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(ShortenedCalls(f.monitor), 1u);
    ASSERT_EQ(f.stream->Write("ghi", 3, &written), kOk);  // asks no more than the limit
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(ShortenedCalls(f.monitor), 1u);
    EXPECT_EQ(std::string(f.stream->bytes().begin(), f.stream->bytes().end()), "abcghi");

    ASSERT_EQ(f.stream->SetPosition(0), kOk);
    ShortNth(f.monitor, "IZefStream::Read", 2, 1);
    ShortNth(f.monitor, "IZefStream::Peek", 1, 0);
    char buffer[4] = {};
    uint32_t got = 0;
    ASSERT_EQ(f.stream->Read(buffer, 2, &got), kOk);
    EXPECT_EQ(got, 2u);
    ASSERT_EQ(f.stream->Read(buffer, 2, &got), kOk);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buffer[0], 'c');
    ASSERT_EQ(f.stream->Peek(buffer, 2, &got), kOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(ShortenedCalls(f.monitor), 3u);
    uint32_t position = 0;
    ASSERT_EQ(f.stream->GetPosition(&position), kOk);
    EXPECT_EQ(position, 3u);
}

TEST(MonitorTest, MistakesInArmingAreCaughtAtOnce) {
    zefrt::Monitor monitor;
    EXPECT_THROW(FailNth(monitor, "IZefStream::Wrte", 1, kErrInvalid), std::invalid_argument);
    EXPECT_THROW(FailNth(monitor, "IZefStream::Write", 0, kErrInvalid), std::invalid_argument);
    EXPECT_THROW(FailNth(monitor, "IZefStream::Write", 1, kOk), std::invalid_argument);
    EXPECT_THROW(ShortNth(monitor, "IZefDict::Put", 1, 0), std::invalid_argument);
    EXPECT_THROW(monitor.Calls("nothing"), std::invalid_argument);
    for (std::string_view name : zefrt::Monitor::OperationNames()) {
        EXPECT_EQ(monitor.Calls(name), 0u) << name;
    }
}

TEST(MonitorTest, ResetCallsKeepsArmedFaultsInPlaceAndTheTraceListsCallsInOrder) {
    Fixture f;
    FailNth(f.monitor, "IZefStream::Write", 2, kErrInvalid);
    ASSERT_EQ(f.WriteOne(), kOk);
    f.monitor.ResetCalls();
    EXPECT_EQ(f.monitor.Calls("IZefStream::Write"), 0u);
    SetTracing(f.monitor, true);
    EXPECT_EQ(f.WriteOne(), kErrInvalid);
    uint32_t position = 0;
    ASSERT_EQ(f.stream->GetPosition(&position), kOk);
    f.stream->AddRef();
    f.stream->Release();
    SetTracing(f.monitor, false);
    ASSERT_EQ(f.WriteOne(), kOk);
    EXPECT_EQ(Trace(f.monitor),
              (std::vector<std::string_view>{"IZefStream::Write", "IZefStream::GetPosition",
                                             "IZefStream::AddRef", "IZefStream::Release"}));
    EXPECT_EQ(f.monitor.Calls("IZefStream::Write"), 2u);
}

TEST(MonitorTest, ServicesAndTheirOperationsFailOnRequest) {
    zefrt::Host host;
    zefrt::Monitor& monitor = host.monitor();
    FailNth(monitor, "IZefHost::CreateInstance", 1, kErrNoMemory);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host.callback()->CreateInstance(&kServicesClassId, &kIdIZefFormatServices, &out),
              kErrNoMemory);
    EXPECT_EQ(out, nullptr);
    Ref<IZefFormatServices> formats;
    ASSERT_EQ(host.callback()->CreateInstance(&kServicesClassId, &kIdIZefFormatServices,
                                              formats.putVoid()),
              kOk);
    FailNth(monitor, "IZefFormatServices::FormatFromName", 1, kErrInvalid);
    uint16_t id = 0;
    EXPECT_EQ(formats->FormatFromName("kZefCfFormat_TranslateBMP", &id), kErrInvalid);
    EXPECT_EQ(formats->FormatFromName("kZefCfFormat_TranslateBMP", &id), kOk);

    Ref<zefrt::Registry> registry = host.NewRegistry();
    FailNth(monitor, "IZefRegistry::NewEntry", 2, kErrInvalid);
    IZefDict* entry = nullptr;
    EXPECT_EQ(registry->NewEntry(nullptr, &kCodecClassId, &kIdIZefAgent, &entry), kOk);
    EXPECT_EQ(registry->NewEntry(nullptr, &kCodecClassId, &kIdIZefWriter, &entry), kErrInvalid);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(registry->entries().size(), 1u);

    FailNth(monitor, "IZefDict::Put", 1, kErrNoMemory);
    int32_t value = 1;
    EXPECT_EQ(registry->entries()[0].dict->Put(kDictInt32, &value, 4, "k"), kErrNoMemory);
    EXPECT_EQ(registry->entries()[0].dict->Find("k"), nullptr);
}

TEST(MonitorTest, TheAllocatorCountsLiveBlocksAndBytesAndFailsTheKthAlloc) {
    zefrt::Host host;
    zefrt::Monitor& monitor = host.monitor();
    IZefAllocator* allocator = host.allocator();
    FailNth(monitor, "IZefAllocator::Alloc", 3, kErrNoMemory);
    void* a = allocator->Alloc(24);
    void* b = allocator->Alloc(100);
    void* c = allocator->Alloc(8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(monitor.liveAllocations(), 2);
    EXPECT_EQ(monitor.liveAllocatedBytes(), 124);
    EXPECT_EQ(allocator->Free(a), kOk);
    EXPECT_EQ(monitor.liveAllocatedBytes(), 100);
    // Freeing twice, or what the allocator never gave, is refused and counted.
    EXPECT_EQ(allocator->Free(a), kErrInvalid);
    int local = 0;
    EXPECT_EQ(allocator->Free(&local), kErrInvalid);
    EXPECT_EQ(monitor.badFrees(), 2);
    EXPECT_EQ(allocator->Free(nullptr), kOk);
    EXPECT_EQ(allocator->Free(b), kOk);
    EXPECT_EQ(monitor.liveAllocations(), 0);
    EXPECT_EQ(monitor.liveAllocatedBytes(), 0);
}

TEST(MonitorTest, LiveObjectsAndReferencesFollowTheObjects) {
    zefrt::Host host;
    zefrt::Monitor& monitor = host.monitor();
    Ref<zefrt::MemoryStream> stream = host.NewMemoryStream();
    Ref<zefrt::Dict> dict = host.NewDict();
    // The host is not counted among the live objects; these are the stream and the dictionary.
    EXPECT_EQ(monitor.liveObjects(), 2);
    EXPECT_EQ(monitor.liveObjects("MemoryStream"), 1);
    EXPECT_EQ(monitor.references(), 2);
    // Copying a Ref adds a reference but no object.
    Ref<zefrt::MemoryStream> again = stream;
    EXPECT_EQ(monitor.references(), 3);
    EXPECT_EQ(stream->referenceCount(), 2u);
    // References taken on the host's own objects count too.
    host.callback()->AddRef();
    // Two references on the stream, one on the dictionary and one on the host make 4.
    EXPECT_EQ(monitor.references(), 4);
    EXPECT_NE(monitor.Report().find("1 MemoryStream"), std::string::npos) << monitor.Report();
    // A reference taken by hand has no Ref to give it back, so it needs its own Release.
    host.callback()->Release();
    again.reset();
    stream.reset();
    dict.reset();
    EXPECT_EQ(monitor.liveObjects(), 0);
    EXPECT_EQ(monitor.references(), 0);
}

}  // namespace
