// The built module through the runtime: an instance with its header filled,
// each of the five interfaces obtained and released, the instance destroyed
// and nothing left behind.
#include <gtest/gtest.h>

#include "runtime/instance.h"
#include "runtime/testing/faults.h"
#include "translator/host/instance_header.h"

namespace {

// Takes the built module from loading to the last release and compares the reference counts on the
// instance with the totals in the host's monitor. The path is the same in all three tests: load
// the module, create an instance with a host, ask that instance for interfaces, then let them go
// and check what is left. The fixture does the first two steps for the later tests, about an
// interface that outlives its handle and an allocation that fails.
TEST(ModuleSmokeTest, FiveInterfacesComeAndGoAndTheInstanceIsDestroyedClean) {
    zefrt::Module module;
    ASSERT_TRUE(module.Load()) << module.error();
    zefrt::Host host;
    zefrt::Monitor& monitor = host.monitor();
    {
        // The inner scope ends the instance before the last checks, while the module and the host
        // are still there to be asked.
        zefrt::Instance instance;
        ASSERT_EQ(zefrt::Instance::Create(module, host, instance), kOk);
        ASSERT_GE(instance.size(), sizeof(InstanceHeader));
        const auto* header = static_cast<const InstanceHeader*>(instance.memory());
        EXPECT_NE(header->unknownTable, nullptr);
        EXPECT_NE(header->hostWord1, 0u);  // the runtime's bookkeeping
        EXPECT_EQ(header->host, host.callback());
        EXPECT_EQ(header->allocator, host.allocator());
        EXPECT_EQ(header->hostWord2, 0u);
        EXPECT_EQ(header->hostWord3, 0u);
        // The instance's IZefUnknown is the start of its memory, not a separate object.
        EXPECT_EQ(static_cast<void*>(instance.unknown()), instance.memory());
        EXPECT_EQ(instance.references(), 1u);

        zefrt::Ref<IZefAgent> agent;
        zefrt::Ref<IZefWriter> writer;
        zefrt::Ref<IZefReceptorPixels> receptor;
        zefrt::Ref<IZefReader> reader;
        zefrt::Ref<IZefRegister> registrar;
        ASSERT_EQ(instance.Get(agent), kOk);
        ASSERT_EQ(instance.Get(writer), kOk);
        ASSERT_EQ(instance.Get(receptor), kOk);
        ASSERT_EQ(instance.Get(reader), kOk);
        ASSERT_EQ(instance.Get(registrar), kOk);
        // Each live object holds its count plus one on the instance.
        EXPECT_EQ(instance.references(), 1u + 5 * 2);
        // This answer follows the interface objects, not the instance: once they are released it
        // turns to kOk, although one instance still lives.
        EXPECT_EQ(module.exports().canUnloadNow(), kErrInUse);
        EXPECT_EQ(monitor.liveAllocations(), 5);

        // The instance's own QueryInterface answers through the module.
        zefrt::Ref<IZefReceptorPixels> own;
        ASSERT_EQ(writer->QueryInterface(&kIdIZefReceptorPixels, own.putVoid()), kOk);
        // A second request makes a new object; it does not hand out the one already held.
        EXPECT_NE(own.get(), receptor.get());
        own.reset();
        zefrt::Ref<IZefUnknown> unknown;
        EXPECT_EQ(writer->QueryInterface(&kIdIZefUnknown, unknown.putVoid()), kErrNoInterface);

        agent.reset();
        writer.reset();
        receptor.reset();
        reader.reset();
        registrar.reset();
        EXPECT_EQ(instance.references(), 1u);
        EXPECT_EQ(module.exports().canUnloadNow(), kOk);
        EXPECT_EQ(module.liveInstances(), 1);
    }
    EXPECT_EQ(module.liveInstances(), 0);
    EXPECT_EQ(monitor.liveObjects(), 0) << monitor.Report();
    EXPECT_EQ(monitor.references(), 0) << monitor.Report();
    EXPECT_EQ(monitor.liveAllocations(), 0) << monitor.Report();
    EXPECT_EQ(monitor.badFrees(), 0);
}

// The built module loaded, with one instance made.
class ModuleInstanceTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can use the instance
    // without checking it.
    void SetUp() override {
        ASSERT_TRUE(module.Load()) << module.error();
        ASSERT_EQ(zefrt::Instance::Create(module, host, instance), kOk);
    }
    // Members are destroyed in reverse order: the instance goes first, then its host, then the
    // module.
    zefrt::Module module;
    zefrt::Host host;
    zefrt::Instance instance;
};

TEST_F(ModuleInstanceTest, AnInterfaceObjectKeepsItsInstanceAliveAfterTheHandleGoes) {
    zefrt::Ref<IZefReader> reader;
    ASSERT_EQ(instance.Get(reader), kOk);
    instance.Reset();
    EXPECT_EQ(host.monitor().liveObjects("Instance"), 1);
    // A call through the reader shows that the object still works after the handle has gone.
    int32_t count = 0;
    EXPECT_EQ(reader->GetReceptorTypeCount(&count), kOk);
    reader.reset();
    EXPECT_EQ(host.monitor().liveObjects("Instance"), 0);
    EXPECT_EQ(host.monitor().liveAllocations(), 0);
}

TEST_F(ModuleInstanceTest, AFailingHostAllocatorGivesNoMemoryAndLeaksNothing) {
    FailNth(host.monitor(), "IZefAllocator::Alloc", 1, kErrNoMemory);
    zefrt::Ref<IZefWriter> writer;
    EXPECT_EQ(instance.Get(writer), kErrNoMemory);
    EXPECT_FALSE(writer);
    EXPECT_EQ(instance.references(), 1u);
    ASSERT_EQ(instance.Get(writer), kOk);
    writer.reset();
    instance.Reset();
    EXPECT_EQ(host.monitor().liveAllocations(), 0);
    EXPECT_EQ(host.monitor().liveObjects(), 0);
}

}  // namespace
