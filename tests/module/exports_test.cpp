// The five exported entry points, answered from the class table.
#include <cstring>
#include <vector>

#include "runtime/testing/faults.h"
#include "tests/support/module_fixture.h"

namespace {

using ExportsTest = ModuleFixture;

// The tests call the module's entry points directly and watch the effects through the fixture's
// host, whose monitor counts allocations, and through the instance's reference count. Refused
// calls are given out arguments holding marker values, which must come back unchanged; a failed
// allocation in getClassInfo differs, as it sets the pointer to null. Objects from getInterface
// keep the module in use until the last one is released, which canUnloadNow reports. Ids are
// compared byte by byte over their whole size.
bool SameId(const ZefId& a, const ZefId& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const ZefId kOtherClass = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
// The order matters: it is the order in which getClassInfo must list the interfaces.
const ZefId* const kInterfaces[] = {&kIdIZefAgent, &kIdIZefWriter, &kIdIZefReceptorPixels,
                                    &kIdIZefReader, &kIdIZefRegister};

TEST_F(ExportsTest, ClassInfoHoldsTheClassEntryTheFiveInterfacesAndAZeroTerminator) {
    ClassInfoEntry* entries = nullptr;
    ASSERT_EQ(exports().getClassInfo(host.allocator(), &entries), kOk);
    ASSERT_NE(entries, nullptr);
    // One class entry, five interfaces and the terminator make seven entries. Each takes 40 bytes:
    // two ids of 16 and two versions of 4.
    EXPECT_EQ(host.monitor().liveAllocatedBytes(), 7 * 40);

    EXPECT_TRUE(SameId(entries[0].classId, kCodecClassId));
    EXPECT_TRUE(SameId(entries[0].interfaceId, kIdClassFactory));
    EXPECT_EQ(entries[0].interfaceVersion, 1u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameId(entries[i + 1].classId, kCodecClassId));
        EXPECT_TRUE(SameId(entries[i + 1].interfaceId, *kInterfaces[i]));
        EXPECT_EQ(entries[i + 1].interfaceVersion, 2u);
    }
    // The loop stops before entry 6, the terminator, which is checked by its zero ids alone.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(entries[i].classVersion, 0x080501C0u);
    EXPECT_TRUE(SameId(entries[6].classId, ZefId{}));
    EXPECT_TRUE(SameId(entries[6].interfaceId, ZefId{}));
    // The array belongs to the caller, who frees it with the allocator that was passed in.
    host.allocator()->Free(entries);
}

TEST_F(ExportsTest, ClassInfoWithoutMemoryGivesNullAndNoMemory) {
    FailNth(host.monitor(), "IZefAllocator::Alloc", 1, kErrNoMemory);
    ClassInfoEntry sentinel{};
    ClassInfoEntry* entries = &sentinel;
    EXPECT_EQ(exports().getClassInfo(host.allocator(), &entries), kErrNoMemory);
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(host.monitor().Calls("IZefAllocator::Alloc"), 1u);  // no retry
}

TEST_F(ExportsTest, ClassFormAnswersForTheCodecClassOrAnyClass) {
    // A null class id stands for any class. The cast gives both list elements one type, without
    // which the loop's list would not compile.
    for (const ZefId* classId : {&kCodecClassId, static_cast<const ZefId*>(nullptr)}) {
        uint32_t size = 0;
        InstanceInitProc init = nullptr;
        InstanceDestroyProc destroy = nullptr;
        EXPECT_EQ(exports().getClassForm(classId, &size, &init, &destroy), kOk);
        // The reported size must match the memory the fixture's instance was made with.
        EXPECT_EQ(size, instance.size());
        EXPECT_GE(size, 120u);  // the listed fields with 64-bit pointers, then appended state
        EXPECT_NE(init, nullptr);
        EXPECT_NE(destroy, nullptr);
    }
}

TEST_F(ExportsTest, ClassFormForAnotherClassWritesNothing) {
    uint32_t size = 77;
    // The markers 1 and 2 are only compared and must not be called.
    InstanceInitProc init = reinterpret_cast<InstanceInitProc>(1);
    InstanceDestroyProc destroy = reinterpret_cast<InstanceDestroyProc>(2);
    EXPECT_EQ(exports().getClassForm(&kOtherClass, &size, &init, &destroy), kErrNoClass);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(init, reinterpret_cast<InstanceInitProc>(1));
    EXPECT_EQ(destroy, reinterpret_cast<InstanceDestroyProc>(2));
}

TEST_F(ExportsTest, NullOutArgumentsAreRefusedWithNothingWritten) {
    uint32_t size = 0;
    InstanceInitProc init = nullptr;
    InstanceDestroyProc destroy = nullptr;
    // Each out argument is null in turn while the others are valid, so a partial write before the
    // check would show in `size` or `init`.
    EXPECT_EQ(exports().getClassForm(nullptr, nullptr, &init, &destroy), kErrInvalid);
    EXPECT_EQ(exports().getClassForm(nullptr, &size, nullptr, &destroy), kErrInvalid);
    EXPECT_EQ(exports().getClassForm(nullptr, &size, &init, nullptr), kErrInvalid);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(init, nullptr);
    EXPECT_EQ(exports().getClassInfo(host.allocator(), nullptr), kErrInvalid);
    // The null check comes before the allocation, so a refused call has nothing to free.
    EXPECT_EQ(host.monitor().Calls("IZefAllocator::Alloc"), 0u);

    void* out = nullptr;
    EXPECT_EQ(exports().getInterface(instance.memory(), nullptr, &kIdIZefWriter, nullptr),
              kErrInvalid);
    EXPECT_EQ(exports().getInterface(nullptr, nullptr, &kIdIZefWriter, &out), kErrInvalid);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(exports().canUnloadNow(), kOk);
}

TEST_F(ExportsTest, ClassObjectIsAlwaysRefused) {
    // Even the module's own class is refused, and the marker 3 stays in place.
    for (const ZefId* classId : {&kCodecClassId, &kOtherClass}) {
        void* out = reinterpret_cast<void*>(3);
        EXPECT_EQ(exports().getClassObject(classId, &kIdIZefWriter, &out), kErrNoClass);
        EXPECT_EQ(out, reinterpret_cast<void*>(3));
    }
}

TEST_F(ExportsTest, EachInterfaceGivesADistinctNewObjectAndHoldsTheModule) {
    std::vector<IZefUnknown*> objects;
    for (const ZefId* id : kInterfaces) {
        for (int twice = 0; twice < 2; ++twice) {
            void* out = nullptr;
            ASSERT_EQ(exports().getInterface(instance.memory(), &kCodecClassId, id, &out), kOk);
            ASSERT_NE(out, nullptr);
            // Earlier objects are still alive here. Had they been released, a new object could
            // reuse an address and look like a repeat.
            for (IZefUnknown* seen : objects) EXPECT_NE(seen, out);
            objects.push_back(static_cast<IZefUnknown*>(out));
            EXPECT_EQ(exports().canUnloadNow(), kErrInUse);
        }
    }
    for (IZefUnknown* object : objects) {
        EXPECT_EQ(exports().canUnloadNow(), kErrInUse);
        // A result of 0 shows that the caller held the only reference. The module stays in use
        // through all ten objects and may unload only after the last release.
        EXPECT_EQ(object->Release(), 0u);
    }
    EXPECT_EQ(exports().canUnloadNow(), kOk);
}

TEST_F(ExportsTest, UnknownInterfacesAndOtherClassesGetNoObject) {
    const ZefId kUnknownInterface = {0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The null class in the last case matches any class, so there the unknown interface alone
    // causes the refusal.
    struct Case {
        const ZefId* classId;
        const ZefId* interfaceId;
    } cases[] = {
        {&kOtherClass, &kIdIZefWriter},      // a known interface on another class
        {&kCodecClassId, &kIdIZefUnknown},   // IZefUnknown itself is not in the table
        {&kCodecClassId, &kIdClassFactory},  // nor is the class factory
        {nullptr, &kUnknownInterface},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(5);
        EXPECT_EQ(exports().getInterface(instance.memory(), c.classId, c.interfaceId, &out),
                  kErrNoInterface);
        EXPECT_EQ(out, reinterpret_cast<void*>(5));
    }
    EXPECT_EQ(host.monitor().Calls("IZefAllocator::Alloc"), 0u);  // no factory ran
    // The one reference is the fixture's own; a refused request must not leave another on the
    // instance.
    EXPECT_EQ(instance.references(), 1u);
}

}  // namespace
