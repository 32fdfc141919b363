// The small operations of the reader and writer: receptor types, storage and
// source hand-over, the reserved slots, and the options dictionary tables.
#include <cstring>

#include "runtime/dict.h"
#include "runtime/ref.h"
#include "runtime/testing/faults.h"
#include "tests/support/module_fixture.h"

namespace {

using InterfaceSlotsTest = ModuleFixture;

// Compares raw memory, so two ids are equal when all their bytes are.
bool SameId(const ZefId& a, const ZefId& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(InterfaceSlotsTest, ReaderOffersOneReceptorTypeAndAnswersItsReservedSlots) {
    zefrt::Ref<IZefReader> reader;
    ASSERT_EQ(instance.Get(reader), kOk);
    int32_t count = 0;
    EXPECT_EQ(reader->GetReceptorTypeCount(&count), kOk);
    EXPECT_EQ(count, 1);
    // A null count pointer is accepted here, unlike the null id pointer of GetReceptorType below,
    // which is an error.
    EXPECT_EQ(reader->GetReceptorTypeCount(nullptr), kOk);

    ZefId type{};
    EXPECT_EQ(reader->GetReceptorType(0, &type), kOk);
    EXPECT_TRUE(SameId(type, kIdIZefReceptorPixels));
    // Index 1 is one past the single type: the call fails and the id must still be all zeros
    // afterwards.
    ZefId untouched{};
    EXPECT_EQ(reader->GetReceptorType(1, &untouched), kErrInvalid);
    EXPECT_TRUE(SameId(untouched, ZefId{}));
    EXPECT_EQ(reader->GetReceptorType(0, nullptr), kErrInvalid);

    EXPECT_EQ(reader->SetStorage(nullptr), kOk);
    // Set to 7 again before each call, so a 0 afterwards shows that this very slot wrote it.
    uint32_t out = 7;
    EXPECT_EQ(reader->Reserved6(5), kOk);
    EXPECT_EQ(reader->Reserved7(&out), kOk);
    EXPECT_EQ(out, 0u);
    out = 7;
    EXPECT_EQ(reader->Reserved8(&out), kOk);
    EXPECT_EQ(out, 0u);
    out = 7;
    EXPECT_EQ(reader->Reserved9(1, &out), kOk);
    EXPECT_EQ(out, 0u);
    out = 7;
    EXPECT_EQ(reader->Reserved11(&out), kOk);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(reader->Reserved7(nullptr), kOk);
    EXPECT_EQ(reader->Reserved12(1, 2, 3), kOk);
    EXPECT_EQ(reader->Reserved13(4), kOk);
}

TEST_F(InterfaceSlotsTest, WriterOffersOneReceptorTypeAndAnswersItsReservedSlot) {
    zefrt::Ref<IZefWriter> writer;
    ASSERT_EQ(instance.Get(writer), kOk);
    int32_t count = 0;
    EXPECT_EQ(writer->GetReceptorTypeCount(&count), kOk);
    EXPECT_EQ(count, 1);
    ZefId type{};
    EXPECT_EQ(writer->GetReceptorType(0, &type), kOk);
    EXPECT_TRUE(SameId(type, kIdIZefReceptorPixels));
    EXPECT_EQ(writer->GetReceptorType(1, &type), kErrInvalid);
    uint32_t out = 7;
    EXPECT_EQ(writer->Reserved10(&out), kOk);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(writer->Reserved10(nullptr), kOk);
    EXPECT_EQ(writer->SetSource(nullptr), kOk);
}

class OptionsTest : public ModuleFixture {
  protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        ASSERT_EQ(instance.Get(writer), kOk);
    }
    // The writer goes first because the base TearDown resets the instance and then expects no live
    // objects. Left to the member's destructor, the release would come after those checks.
    void TearDown() override {
        writer.reset();
        ModuleFixture::TearDown();
    }
    // Fills in both entries, since SetOptions refuses a dictionary without the compression.
    ZefResult Set(int32_t bits, int32_t compression) {
        zefrt::Ref<zefrt::Dict> options = host.NewDict();
        options->SetInt32("PixelFormat_BitsPerPixel", bits);
        options->SetInt32("PixelFormat_Compression", compression);
        return writer->SetOptions(options.get());
    }
    // A missing entry reads as -1, a value no case expects, so it fails the comparison. The cast
    // relies on the host's factory making zefrt::Dict objects.
    std::pair<int32_t, int32_t> Current(bool defaults = false) {
        zefrt::Ref<IZefDict> out;
        ZefResult r =
            defaults ? writer->GetDefaultOptions(out.put()) : writer->GetOptions(out.put());
        EXPECT_EQ(r, kOk);
        auto* dict = static_cast<zefrt::Dict*>(out.get());
        return {dict->Int32("PixelFormat_BitsPerPixel").value_or(-1),
                dict->Int32("PixelFormat_Compression").value_or(-1)};
    }
    zefrt::Ref<IZefWriter> writer;
};

TEST_F(OptionsTest, SetOptionsMapsTheEntriesToADepthThatGetOptionsGivesBack) {
    // Compression survives only at 8 bits, where a nonzero value comes back as 1: (8, 5) gives (8,
    // 1), but (32, 7) gives (32, 0). Depths 1, 4 and 15 fall back to 24 without compression.
    struct Case {
        int32_t bits, compression;
        std::pair<int32_t, int32_t> expected;
    } cases[] = {
        {8, 0, {8, 0}},   {8, 5, {8, 1}},  {16, 1, {16, 0}}, {24, 1, {24, 0}},
        {32, 7, {32, 0}}, {1, 0, {24, 0}}, {4, 1, {24, 0}},  {15, 0, {24, 0}},
    };
    for (const Case& c : cases) {
        // Packs both inputs into one number for the failure message: 8 bits with compression 5
        // shows as 805.
        SCOPED_TRACE(c.bits * 100 + c.compression);
        ASSERT_EQ(Set(c.bits, c.compression), kOk);
        EXPECT_EQ(Current(), c.expected);
        EXPECT_EQ(Current(/*defaults=*/true), std::make_pair(24, 0));
    }
}

TEST_F(OptionsTest, AMissingCompressionEntryFailsAndKeepsTheDepth) {
    // 16 differs from the default 24 and from the 8 in the partial dictionary, so a reset or a
    // half-applied change would both show.
    ASSERT_EQ(Set(16, 0), kOk);
    zefrt::Ref<zefrt::Dict> partial = host.NewDict();
    partial->SetInt32("PixelFormat_BitsPerPixel", 8);
    EXPECT_EQ(writer->SetOptions(partial.get()), kErrInvalid);
    EXPECT_EQ(Current(), std::make_pair(16, 0));
}

TEST_F(OptionsTest, HostFailuresAreReturnedUnchanged) {
    const ZefResult kCode = 0x80047777;
    for (const char* operation :
         {"IZefHost::CreateInstance", "IZefDictFactory::NewDict", "IZefDict::Put"}) {
        SCOPED_TRACE(operation);
        FailNth(host.monitor(), operation, 1, kCode);
        zefrt::Ref<IZefDict> out;
        EXPECT_EQ(writer->GetOptions(out.put()), kCode);
        ClearFaults(host.monitor());
    }
    EXPECT_EQ(writer->GetOptions(nullptr), kErrInvalid);
    EXPECT_EQ(writer->GetDefaultOptions(nullptr), kErrInvalid);
}

}  // namespace
