// The runtime keeps the module loaded while an instance it made is alive,
// whatever DllCanUnloadNow says: destroying an instance runs module code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"

namespace {

bool StillLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

TEST(Unload, TheModuleStaysWhileAnInstanceLivesAndGoesAfter) {
    zefrt::Host host;
    zefrt::Instance instance;
    std::string path;
    {
        zefrt::Module module;
        ASSERT_TRUE(module.Load()) << module.error();
        path = module.path();
        ASSERT_EQ(zefrt::Instance::Create(module, host, instance), kOk);
        ASSERT_EQ(module.exports().canUnloadNow(), kOk);  // no interface object lives
    }
    EXPECT_TRUE(StillLoaded(path));
    void* writer = nullptr;
    ASSERT_EQ(instance.GetInterface(kIdIZefWriter, &writer), kOk);
    static_cast<IZefUnknown*>(writer)->Release();
    instance.Reset();  // the destroy procedure runs in the module
    EXPECT_FALSE(StillLoaded(path));
}

TEST(Unload, AMissingLibraryIsOneSentence) {
    zefrt::Module module;
    EXPECT_FALSE(module.Load("/nonexistent/libbmptranslator.so"));
    EXPECT_FALSE(module.error().empty());
    EXPECT_EQ(module.error().find('\n'), std::string::npos);
}

}  // namespace
