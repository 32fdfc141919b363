// Register: three entries, eleven keys in order, the first failure returned
// unchanged, and the entry dictionaries left to the registry.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/ref.h"
#include "runtime/registry.h"
#include "runtime/testing/faults.h"
#include "tests/support/module_fixture.h"

namespace {

class RegisterTest : public ModuleFixture {
  protected:
    // Traces the host calls of Register alone when `trace` is set.
    ZefResult RunRegister(bool trace = false) {
        zefrt::Ref<IZefRegister> registrar;
        EXPECT_EQ(instance.Get(registrar), kOk);
        registry = host.NewRegistry();
        SetTracing(host.monitor(), trace);
        ZefResult r = registrar->Register(registry.get(), context);
        SetTracing(host.monitor(), false);
        return r;
    }
    std::vector<std::string> Keys(size_t entry) const {
        std::vector<std::string> keys;
        for (const zefrt::DictEntry& e : registry->entries().at(entry).dict->entries())
            keys.push_back(e.key);
        return keys;
    }
    void TearDown() override {
        registry.reset();
        ModuleFixture::TearDown();
    }

    // This value is passed on and compared with what the entries hold; nothing here dereferences
    // it.
    void* context = reinterpret_cast<void*>(0x5EED);
    zefrt::Ref<zefrt::Registry> registry;
};

bool SameId(const ZefId& a, const ZefId& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The three lists hold 6 + 2 + 3 = 11 keys, one for each Put of a complete Register. Comparing
// whole vectors makes a changed order fail as well as a missing key.
const std::vector<std::string> kAgentKeys = {"Name",        "FileExts",      "FileTypes",
                                             "FileCreator", "MacScrapTypes", "Format"};
const std::vector<std::string> kWriterKeys = {"ProvidedReceptors", "HasUI"};
const std::vector<std::string> kReaderKeys = {"UnderstoodReceptors", "HasUI", "Hidden"};

TEST_F(RegisterTest, MakesThreeEntriesWithTheirKeysInOrder) {
    ASSERT_EQ(RunRegister(/*trace=*/true), kOk);
    EXPECT_EQ(host.monitor().Calls("IZefRegistry::NewEntry"), 3u);
    EXPECT_EQ(host.monitor().Calls("IZefDict::Put"), 11u);

    const auto& entries = registry->entries();
    ASSERT_EQ(entries.size(), 3u);
    const ZefId* interfaces[] = {&kIdIZefAgent, &kIdIZefWriter, &kIdIZefReader};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(SameId(entries[i].classId, kCodecClassId));
        EXPECT_TRUE(SameId(entries[i].interfaceId, *interfaces[i]));
        EXPECT_EQ(entries[i].context, context);
    }
    EXPECT_EQ(Keys(0), kAgentKeys);
    EXPECT_EQ(Keys(1), kWriterKeys);
    EXPECT_EQ(Keys(2), kReaderKeys);

    const zefrt::Dict& agent = *entries[0].dict;
    EXPECT_EQ(agent.String("Name"), "JavaTranslatorForBMP");
    EXPECT_EQ(agent.String("FileExts"), "*.nuu");
    EXPECT_EQ(agent.String("FileTypes"), "YACH");
    EXPECT_EQ(agent.String("FileCreator"), "????");
    EXPECT_EQ(agent.String("MacScrapTypes"), " UCK");
    EXPECT_EQ(agent.String("Format"), "kZefCfFormat_TranslateBMP");

    const zefrt::Dict& writer = *entries[1].dict;
    ASSERT_TRUE(writer.Id("ProvidedReceptors"));
    EXPECT_TRUE(SameId(*writer.Id("ProvidedReceptors"), kIdIZefReceptorPixels));
    EXPECT_EQ(writer.Bool("HasUI"), true);

    const zefrt::Dict& reader = *entries[2].dict;
    ASSERT_TRUE(reader.Id("UnderstoodReceptors"));
    EXPECT_TRUE(SameId(*reader.Id("UnderstoodReceptors"), kIdIZefReceptorPixels));
    EXPECT_EQ(reader.Bool("HasUI"), false);
    EXPECT_EQ(reader.Bool("Hidden"), true);

    // Register reads nothing of the instance and calls no other service.
    for (std::string_view call : Trace(host.monitor())) {
        EXPECT_TRUE(call == "IZefRegistry::NewEntry" || call == "IZefDict::Put") << call;
    }
}

TEST_F(RegisterTest, AFailingNewEntryEndsRegisterAndKeepsWhatWasMade) {
    struct Case {
        uint64_t failingEntry;
        size_t entriesLeft;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingEntry);
        FailNth(host.monitor(), "IZefRegistry::NewEntry", c.failingEntry, kErrNoMemory);
        EXPECT_EQ(RunRegister(), kErrNoMemory);
        ASSERT_EQ(registry->entries().size(), c.entriesLeft);
        if (c.entriesLeft >= 1) {
            EXPECT_EQ(Keys(0), kAgentKeys);
        }
        if (c.entriesLeft >= 2) {
            EXPECT_EQ(Keys(1), kWriterKeys);
        }
        ClearFaults(host.monitor());
    }
}

TEST_F(RegisterTest, AFailingPutIsReturnedUnchangedAndEndsRegister) {
    const ZefResult kCode = 0x80041234;
    for (uint64_t k = 1; k <= 11; ++k) {
        SCOPED_TRACE(k);
        FailNth(host.monitor(), "IZefDict::Put", k, kCode);
        host.monitor().ResetCalls();
        EXPECT_EQ(RunRegister(), kCode);
        EXPECT_EQ(host.monitor().Calls("IZefDict::Put"), k);
        size_t keys = 0;
        for (const auto& entry : registry->entries()) keys += entry.dict->entries().size();
        EXPECT_EQ(keys, k - 1);
        ClearFaults(host.monitor());
    }
}

TEST_F(RegisterTest, ANullRegistryIsRefused) {
    zefrt::Ref<IZefRegister> registrar;
    ASSERT_EQ(instance.Get(registrar), kOk);
    EXPECT_EQ(registrar->Register(nullptr, context), kErrInvalid);
}

}  // namespace
