// The bases for host receptors and pixel sources, and the Ref owner.
#include <gtest/gtest.h>

#include "runtime/host.h"
#include "runtime/pixel_source_base.h"
#include "runtime/receptor_base.h"

namespace {

using zefrt::Ref;

// Accepts every call and counts the rows, which is enough to make the abstract base usable and to
// show that a row arrived.
class CountingReceptor final : public zefrt::ReceptorPixelsBase {
  public:
    using ReceptorPixelsBase::ReceptorPixelsBase;
    ZefResult SelectFormat(int32_t, PixelLayout*, int32_t, ImageSize*, uint32_t, int32_t,
                           int32_t*) override {
        return kOk;
    }
    ZefResult BeginImage(const ImageDescription*) override { return kOk; }
    ZefResult PutRow(int32_t, const uint8_t*, int32_t) override {
        ++rows;
        return kOk;
    }
    ZefResult EndImage() override { return kOk; }
    int rows = 0;
};

// Overrides ReadImage alone, so the answers of the other reader methods come from the base. The
// empty row it puts only proves that the call reached the receptor.
class NoImageSource final : public zefrt::PixelSourceBase {
  public:
    using PixelSourceBase::PixelSourceBase;
    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId*) override {
        return receptor->PutRow(0, nullptr, 0);
    }
};

TEST(BasesTest, AReceptorAnswersForItsInterfaceAndIsCountedUntilReleased) {
    zefrt::Host host;
    {
        Ref<CountingReceptor> receptor = zefrt::MakeRef<CountingReceptor>(host.sharedMonitor());
        EXPECT_EQ(host.monitor().liveObjects("Receptor"), 1);
        IZefReceptorPixels* asInterface = receptor.get();
        Ref<IZefUnknown> same;
        ASSERT_EQ(asInterface->QueryInterface(&kIdIZefReceptorPixels, same.putVoid()), kOk);
        // Both sides are compared as untyped addresses, so the query must hand out the very same
        // interface pointer and not merely an equal object.
        EXPECT_EQ(static_cast<void*>(same.get()), static_cast<void*>(asInterface));
        EXPECT_EQ(receptor->referenceCount(), 2u);
        ASSERT_EQ(asInterface->QueryInterface(&kIdIZefUnknown, same.putVoid()), kOk);
        EXPECT_EQ(receptor->referenceCount(), 2u);  // put() gave the first one back
        // Starts as a non-null pointer, so the null check below proves that a refused query clears
        // its output.
        void* other = &host;
        EXPECT_EQ(asInterface->QueryInterface(&kIdIZefReader, &other), kErrNoInterface);
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(asInterface->Reserved3(0), kErrInvalid);
        same.reset();
        // Only `receptor` still holds the object; leaving the scope drops that last reference, and
        // the counts outside must reach 0.
        EXPECT_EQ(host.monitor().references(), 1);
    }
    EXPECT_EQ(host.monitor().liveObjects(), 0);
    EXPECT_EQ(host.monitor().references(), 0);
}

TEST(BasesTest, APixelSourceAnswersOnlyThroughReadImage) {
    zefrt::Host host;
    Ref<NoImageSource> source = zefrt::MakeRef<NoImageSource>(host.sharedMonitor());
    Ref<CountingReceptor> receptor = zefrt::MakeRef<CountingReceptor>(host.sharedMonitor());
    IZefReader* reader = source.get();
    int32_t count = 5;
    StorageSpec storage{kStorageKindFile, 0};
    // The base refuses the whole storage side of the reader interface, even with valid arguments.
    EXPECT_EQ(reader->GetReceptorTypeCount(&count), kErrInvalid);
    EXPECT_EQ(reader->CheckFormat(&storage, 0), kErrInvalid);
    EXPECT_EQ(reader->SetStorage(&storage), kErrInvalid);
    EXPECT_EQ(reader->ReadImage(receptor.get(), &kIdIZefReceptorPixels), kOk);
    EXPECT_EQ(receptor->rows, 1);
    EXPECT_EQ(host.monitor().liveObjects("PixelSource"), 1);
}

TEST(BasesTest, RefCopiesShareAndDetachKeepsTheReference) {
    zefrt::Host host;
    Ref<zefrt::Dict> dict = host.NewDict();
    Ref<IZefDict> copy = dict;
    EXPECT_EQ(dict->referenceCount(), 2u);
    // detach() empties `copy` without releasing, so the count stays at 2 and the raw pointer now
    // carries that reference.
    IZefDict* kept = copy.detach();
    EXPECT_FALSE(copy);
    EXPECT_EQ(dict->referenceCount(), 2u);
    // Building a Ref from a raw pointer takes over its reference without adding one, so reset()
    // brings the count from 2 to 1. Share() is the way to add one, back to 2.
    Ref<IZefDict> adopted(kept);
    adopted.reset();
    EXPECT_EQ(dict->referenceCount(), 1u);
    Ref<IZefDict> shared = Ref<IZefDict>::Share(dict.get());
    EXPECT_EQ(dict->referenceCount(), 2u);
}

}  // namespace
