// The built module loaded by the runtime into a real host, with one codec
// instance on it: how every test through the module's exported entry points
// starts. Each fixture says in its own TearDown what must be given back.
#pragma once

#include <gtest/gtest.h>

#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"

class LoadedModule : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module.Load()) << module.error();
        ASSERT_EQ(zefrt::Instance::Create(module, host, instance), kOk);
    }

    const zefrt::Exports& exports() const { return module.exports(); }

    zefrt::Host host;
    zefrt::Module module;
    zefrt::Instance instance;
};

// The module's own tests: once the instance is gone the module may unload,
// and nothing it obtained from the host is left.
class ModuleFixture : public LoadedModule {
  protected:
    void TearDown() override {
        instance.Reset();
        EXPECT_EQ(module.exports().canUnloadNow(), kOk);
        EXPECT_EQ(host.monitor().liveAllocations(), 0) << host.monitor().Report();
        EXPECT_EQ(host.monitor().liveObjects(), 0) << host.monitor().Report();
    }
};
