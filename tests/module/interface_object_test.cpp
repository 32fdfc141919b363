// Interface objects: reference counts that keep the instance alive,
// QueryInterface answered by the instance, and allocation with the new-handler.
#include <new>
#include <stdexcept>

#include "runtime/ref.h"
#include "runtime/testing/faults.h"
#include "tests/support/module_fixture.h"

namespace {

using InterfaceObjectTest = ModuleFixture;

// The count rises by two for one new object with one reference: one for the object itself and one
// for the reference. AddRef and Release return the object's own count, while instance.references()
// moves in step with them.
TEST_F(InterfaceObjectTest, AnObjectHoldsItsReferencesPlusOneOnTheInstance) {
    const uint32_t before = instance.references();
    zefrt::Ref<IZefWriter> writer;
    ASSERT_EQ(instance.Get(writer), kOk);
    EXPECT_EQ(instance.references(), before + 2);

    EXPECT_EQ(writer->AddRef(), 2u);
    EXPECT_EQ(instance.references(), before + 3);
    EXPECT_EQ(writer->Release(), 1u);  // frees nothing
    EXPECT_EQ(instance.references(), before + 2);
    EXPECT_EQ(exports().canUnloadNow(), kErrInUse);

    // detach() gives up the Ref's ownership, so this Release drops the last reference and the
    // Ref's destructor has nothing left to release. The object's own share goes with it, which
    // brings the count back to `before`.
    EXPECT_EQ(writer.detach()->Release(), 0u);
    EXPECT_EQ(instance.references(), before);
    EXPECT_EQ(exports().canUnloadNow(), kOk);
}

TEST_F(InterfaceObjectTest, QueryInterfaceIsAnsweredByTheInstanceEvenForTheObjectsOwnId) {
    zefrt::Ref<IZefWriter> writer;
    ASSERT_EQ(instance.Get(writer), kOk);
    // Read after Get, so the difference below comes from the two queries alone.
    const uint64_t asked = host.monitor().Calls("Instance::QueryInterface");

    zefrt::Ref<IZefWriter> again;
    ASSERT_EQ(writer->QueryInterface(&kIdIZefWriter, again.putVoid()), kOk);
    // Asking for the interface the object already has still yields a second object, so pointer
    // equality says nothing about identity here.
    EXPECT_NE(again.get(), writer.get());
    zefrt::Ref<IZefReceptorPixels> receptor;
    ASSERT_EQ(writer->QueryInterface(&kIdIZefReceptorPixels, receptor.putVoid()), kOk);
    EXPECT_NE(receptor.get(), nullptr);
    EXPECT_EQ(host.monitor().Calls("Instance::QueryInterface"), asked + 2);

    void* none = nullptr;
    EXPECT_EQ(writer->QueryInterface(&kIdIZefUnknown, &none), kErrNoInterface);
}

TEST_F(InterfaceObjectTest, AFactoryWithoutMemoryChangesNothing) {
    const uint32_t before = instance.references();
    FailNth(host.monitor(), "IZefAllocator::Alloc", 1, kErrNoMemory);
    void* out = reinterpret_cast<void*>(9);
    EXPECT_EQ(instance.GetInterface(kIdIZefReader, &out), kErrNoMemory);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(instance.references(), before);
    EXPECT_EQ(exports().canUnloadNow(), kOk);
}

int handlerCalls = 0;
// A new-handler takes no arguments, so the monitor reaches it through this global. It must be set
// before the handler can run and points into the fixture's host.
zefrt::Monitor* handlerMonitor = nullptr;

// Frees memory on its third call, as a cache-dropping handler would.
void FreeOnThirdCall() {
    if (++handlerCalls == 3) ClearFaults(*handlerMonitor);
}
void ThrowingHandler() {
    ++handlerCalls;
    throw std::bad_alloc();
}

// Restores the previous handler on scope exit, also when an assertion leaves the test early.
struct NewHandlerScope {
    explicit NewHandlerScope(std::new_handler h) : old(std::set_new_handler(h)) {}
    ~NewHandlerScope() { std::set_new_handler(old); }
    std::new_handler old;
};

TEST_F(InterfaceObjectTest, TheNewHandlerRunsBeforeEachRetry) {
    handlerCalls = 0;
    handlerMonitor = &host.monitor();
    FailFrom(host.monitor(), "IZefAllocator::Alloc", 1, kErrNoMemory);
    NewHandlerScope scope(&FreeOnThirdCall);
    zefrt::Ref<IZefAgent> agent;
    EXPECT_EQ(instance.Get(agent), kOk);
    EXPECT_EQ(handlerCalls, 3);
    EXPECT_EQ(host.monitor().Calls("IZefAllocator::Alloc"), 4u);
    EXPECT_EQ(std::get_new_handler(), &FreeOnThirdCall);  // reading it left it installed
}

TEST_F(InterfaceObjectTest, WithoutANewHandlerOrWithAThrowingOneTheFactoryGivesNoMemory) {
    FailFrom(host.monitor(), "IZefAllocator::Alloc", 1, kErrNoMemory);
    for (std::new_handler handler : {static_cast<std::new_handler>(nullptr), &ThrowingHandler}) {
        handlerCalls = 0;
        NewHandlerScope scope(handler);
        host.monitor().ResetCalls();
        void* out = reinterpret_cast<void*>(9);
        EXPECT_EQ(instance.GetInterface(kIdIZefRegister, &out), kErrNoMemory);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(host.monitor().Calls("IZefAllocator::Alloc"), 1u);
        EXPECT_EQ(handlerCalls, handler ? 1 : 0);
    }
    ClearFaults(host.monitor());
}

TEST_F(InterfaceObjectTest, AnInstanceWithNoObjectsDoesNotHoldTheModule) {
    zefrt::Ref<IZefReader> reader;
    ASSERT_EQ(instance.Get(reader), kOk);
    reader.reset();
    EXPECT_EQ(exports().canUnloadNow(), kOk);
    EXPECT_EQ(instance.references(), 1u);
}

}  // namespace
