// Dictionaries and the registry: typed values, refusals that write nothing,
// insertion order, and entries that belong to the registry.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/host.h"

namespace {

using zefrt::Dict;
using zefrt::Ref;

// Its sixteen bytes are all different, 1 to 16, so a lost or misplaced byte would show in the
// comparison. The total matches the size of 16 passed with kDictId.
constexpr ZefId kSomeId = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

// Values go in and out through the untyped interface the module uses, and are then read again
// through the typed accessors, so both views must agree on the same stored entries.
TEST(DictTest, EachTypeComesBackAsItWasPut) {
    zefrt::Host host;
    Ref<Dict> dict = host.NewDict();
    int32_t number = -123456;
    uint8_t flag = 1;
    ASSERT_EQ(dict->Put(kDictInt32, &number, 4, "n"), kOk);
    ASSERT_EQ(dict->Put(kDictBool, &flag, 1, "b"), kOk);
    ASSERT_EQ(dict->Put(kDictId, &kSomeId, 16, "id"), kOk);
    // A string is put with size 0 and its length is taken from the terminator. A nonzero size is
    // refused, as the "y" case further down shows.
    ASSERT_EQ(dict->Put(kDictString, "JavaTranslatorForBMP", 0, "s"), kOk);

    int32_t gotNumber = 0;
    uint8_t gotFlag = 0;
    ZefId gotId{};
    char gotText[32] = {};
    EXPECT_EQ(dict->Get(kDictInt32, &gotNumber, 4, "n"), kOk);
    EXPECT_EQ(dict->Get(kDictBool, &gotFlag, 1, "b"), kOk);
    EXPECT_EQ(dict->Get(kDictId, &gotId, 16, "id"), kOk);
    // For a string, the size given to Get is the room in the buffer, not the exact length: the
    // text needs 21 bytes with its terminator and 32 are offered.
    EXPECT_EQ(dict->Get(kDictString, gotText, sizeof gotText, "s"), kOk);
    EXPECT_EQ(gotNumber, number);
    EXPECT_EQ(gotFlag, 1);
    EXPECT_TRUE(zefrt::SameId(gotId, kSomeId));
    EXPECT_STREQ(gotText, "JavaTranslatorForBMP");

    // The host program reads the same values, typed, in insertion order.
    EXPECT_EQ(dict->Int32("n"), number);
    EXPECT_EQ(dict->Bool("b"), true);
    EXPECT_TRUE(zefrt::SameId(*dict->Id("id"), kSomeId));
    EXPECT_EQ(dict->String("s"), "JavaTranslatorForBMP");
    // Asking for a key under another type gives no value; nothing is converted.
    EXPECT_EQ(dict->Int32("s"), std::nullopt);
    ASSERT_EQ(dict->entries().size(), 4u);
    // The order of the Put calls, which differs from alphabetical order, so a sorted container
    // would fail here.
    const char* order[] = {"n", "b", "id", "s"};
    const uint32_t types[] = {kDictInt32, kDictBool, kDictId, kDictString};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dict->entries()[i].key, order[i]);
        EXPECT_EQ(dict->entries()[i].type, types[i]);
    }
}

TEST(DictTest, MissingKeysAndMismatchesAreInvalidAndWriteNothing) {
    zefrt::Host host;
    Ref<Dict> dict = host.NewDict();
    dict->SetInt32("PixelFormat_BitsPerPixel", 24);
    dict->SetString("Name", "abc");
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t size;
        const char* key;
    };
    // Each case departs from a valid request in one respect. A number needs exactly its own size,
    // so both 2 and 8 are refused for an int32, and keys are compared with their case.
    const Case cases[] = {
        {"missing key", kDictInt32, 4, "PixelFormat_Compression"},
        {"key differs in case", kDictInt32, 4, "pixelformat_bitsperpixel"},
        {"another type", kDictBool, 1, "PixelFormat_BitsPerPixel"},
        {"size too small", kDictInt32, 2, "PixelFormat_BitsPerPixel"},
        {"size too large", kDictInt32, 8, "PixelFormat_BitsPerPixel"},
        {"unknown type", 77, 4, "PixelFormat_BitsPerPixel"},
        {"string without room for its terminator", kDictString, 3, "Name"},
        {"null key", kDictInt32, 4, nullptr},
    };
    for (const Case& c : cases) {
        uint8_t buffer[16];
        // The buffer is filled anew for each case with a value found neither in the number 24 nor
        // in "abc", so even a partial write would be noticed. Its 16 bytes cover the largest size
        // asked for, 8.
        std::memset(buffer, 0xAB, sizeof buffer);
        EXPECT_EQ(dict->Get(c.type, buffer, c.size, c.key), kErrInvalid) << c.what;
        for (uint8_t byte : buffer) ASSERT_EQ(byte, 0xAB) << c.what;
    }
    char exact[4];
    // The smallest buffer that works: three characters and the terminator. One byte less is
    // refused in the table above.
    EXPECT_EQ(dict->Get(kDictString, exact, 4, "Name"), kOk);
    EXPECT_STREQ(exact, "abc");
}

TEST(DictTest, PutReplacesInPlaceAndRefusesBadSizes) {
    zefrt::Host host;
    Ref<Dict> dict = host.NewDict();
    int32_t one = 1, two = 2;
    ASSERT_EQ(dict->Put(kDictInt32, &one, 4, "a"), kOk);
    ASSERT_EQ(dict->Put(kDictInt32, &one, 4, "b"), kOk);
    // Putting "a" again changes its value from 1 to 2 but keeps it at index 0, ahead of "b", and
    // adds no entry.
    ASSERT_EQ(dict->Put(kDictInt32, &two, 4, "a"), kOk);
    ASSERT_EQ(dict->entries().size(), 2u);
    EXPECT_EQ(dict->entries()[0].key, "a");
    EXPECT_EQ(dict->Int32("a"), 2);
    // A new type replaces the old one.
    ASSERT_EQ(dict->Put(kDictString, "x", 0, "a"), kOk);
    EXPECT_EQ(dict->String("a"), "x");
    int32_t got = 0;
    // Once "a" holds a string, its former int32 type no longer answers.
    EXPECT_EQ(dict->Get(kDictInt32, &got, 4, "a"), kErrInvalid);

    // The size must fit the type: 4 for an int32, 1 for a bool, 0 for a string. These refusals use
    // the unused key "c", so a failed Put that still made an entry would be found by Find below;
    // the count covers the null key.
    EXPECT_EQ(dict->Put(kDictInt32, &one, 2, "c"), kErrInvalid);
    EXPECT_EQ(dict->Put(kDictBool, &one, 4, "c"), kErrInvalid);
    EXPECT_EQ(dict->Put(kDictString, "y", 2, "c"), kErrInvalid);
    EXPECT_EQ(dict->Put(99, &one, 4, "c"), kErrInvalid);
    EXPECT_EQ(dict->Put(kDictInt32, nullptr, 4, "c"), kErrInvalid);
    EXPECT_EQ(dict->Put(kDictInt32, &one, 4, nullptr), kErrInvalid);
    EXPECT_EQ(dict->Find("c"), nullptr);
    EXPECT_EQ(dict->entries().size(), 2u);
}

TEST(DictTest, TheFactoryGivesFreshDictionariesThatTheCallerReleases) {
    zefrt::Host host;
    Ref<IZefDictFactory> factory;
    ASSERT_EQ(
        host.callback()->CreateInstance(&kServicesClassId, &kIdIZefDictFactory, factory.putVoid()),
        kOk);
    Ref<IZefDict> first, second;
    ASSERT_EQ(factory->NewDict(first.put()), kOk);
    ASSERT_EQ(factory->NewDict(second.put()), kOk);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(host.monitor().liveObjects("Dict"), 2);
    // The cast relies on the factory making zefrt::Dict objects, and gives access to entries(),
    // which the test reads through the concrete class.
    EXPECT_EQ(static_cast<Dict*>(first.get())->entries().size(), 0u);
    // Released by hand because the Ref destructors would run only at the end of the test, after
    // the counts have been checked.
    first.reset();
    second.reset();
    factory.reset();
    EXPECT_EQ(host.monitor().liveObjects(), 0);
    EXPECT_EQ(host.monitor().references(), 0);
}

TEST(RegistryTest, EntriesKeepTheirOrderContextAndIdsAndBelongToTheRegistry) {
    zefrt::Host host;
    Ref<zefrt::Registry> registry = host.NewRegistry();
    int context = 0;
    const ZefId* interfaces[] = {&kIdIZefAgent, &kIdIZefWriter, &kIdIZefReader};
    for (int i = 0; i < 3; ++i) {
        // A plain pointer, not a Ref: NewEntry hands over no reference, and a Ref would release
        // the only one, which the registry holds.
        IZefDict* entry = nullptr;
        ASSERT_EQ(registry->NewEntry(&context, &kCodecClassId, interfaces[i], &entry), kOk);
        ASSERT_NE(entry, nullptr);
        // The loop index is stored in each entry's dictionary, so the check below can tell that
        // dictionary and identifiers stayed together and in order.
        int32_t value = i;
        ASSERT_EQ(entry->Put(kDictInt32, &value, 4, "Index"), kOk);
        // Not released: the entry is the registry's.
    }
    ASSERT_EQ(registry->entries().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const zefrt::RegistryEntry& entry = registry->entries()[i];
        // The context is compared by address only; what it points to plays no part.
        EXPECT_EQ(entry.context, &context);
        EXPECT_TRUE(zefrt::SameId(entry.classId, kCodecClassId));
        EXPECT_TRUE(zefrt::SameId(entry.interfaceId, *interfaces[i]));
        EXPECT_EQ(entry.dict->Int32("Index"), i);
        EXPECT_EQ(entry.dict->referenceCount(), 1u);
    }
    IZefDict* entry = nullptr;
    // A null class identifier or a null out pointer is refused, and neither leaves a half-made
    // entry: the count stays 3.
    EXPECT_EQ(registry->NewEntry(&context, nullptr, &kIdIZefAgent, &entry), kErrInvalid);
    EXPECT_EQ(registry->NewEntry(&context, &kCodecClassId, &kIdIZefAgent, nullptr), kErrInvalid);
    EXPECT_EQ(registry->entries().size(), 3u);
    // Dropping the registry must release the three dictionaries with it, since no one else holds
    // them.
    registry.reset();
    EXPECT_EQ(host.monitor().liveObjects(), 0) << host.monitor().Report();
}

}  // namespace
