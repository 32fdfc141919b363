// A host with the built module loaded and one codec instance, for tests that
// go through the module's exported entry points.
#pragma once

#include <gtest/gtest.h>

#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"

class ModuleFixture : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module.Load()) << module.error();
        ASSERT_EQ(zefrt::Instance::Create(module, host, instance), kOk);
    }
    void TearDown() override {
        instance.Reset();
        EXPECT_EQ(module.exports().canUnloadNow(), kOk);
        EXPECT_EQ(host.monitor().liveAllocations(), 0) << host.monitor().Report();
        EXPECT_EQ(host.monitor().liveObjects(), 0) << host.monitor().Report();
    }

    const zefrt::Exports& exports() const { return module.exports(); }

    zefrt::Host host;
    zefrt::Module module;
    zefrt::Instance instance;
};
