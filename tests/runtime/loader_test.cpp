// The loader: one clear sentence for each refusal, the exports and class info
// of the built module, and unloading only when nothing made from it is alive.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "runtime/instance.h"
#include "runtime/module.h"

namespace {

std::string Built(const std::string& name) {
    return std::string(BMP_BUILD_DIR) + "/" + name;
}

// True while the library at `path` is mapped in this process.
bool Mapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(LoaderTest, RefusalsSayWhatWentWrongInOneSentence) {
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"/nonexistent/libnothing.so",
         "cannot load the module /nonexistent/libnothing.so: cannot open shared object file: No "
         "such file or directory"},
        {Built("libruntime_stand_in_missing_export.so"),
         "cannot use the module " + Built("libruntime_stand_in_missing_export.so") +
             ": it does not export DllGetInterface"},
        {Built("libruntime_stand_in_wrong_version.so"),
         "cannot use the module " + Built("libruntime_stand_in_wrong_version.so") +
             ": it offers IZefWriter in version 3 where this host needs version 2"},
    };
    for (const Case& c : cases) {
        zefrt::Module module;
        EXPECT_FALSE(module.Load(c.path));
        EXPECT_EQ(module.error(), c.error);
        EXPECT_FALSE(module.loaded());
        EXPECT_EQ(module.exports().getInterface, nullptr);
        // A refused library does not stay behind.
        EXPECT_FALSE(Mapped(c.path)) << c.path;
    }
}

TEST(LoaderTest, TheDefaultIsTheModuleBesideTheRunningProgram) {
    EXPECT_EQ(zefrt::Module::DefaultPath(), Built("libbmptranslator.so"));
    zefrt::Module module;
    ASSERT_TRUE(module.Load()) << module.error();
    EXPECT_EQ(module.path(), Built("libbmptranslator.so"));
    const zefrt::Exports& exports = module.exports();
    EXPECT_NE(exports.getClassObject, nullptr);
    EXPECT_NE(exports.canUnloadNow, nullptr);
    EXPECT_NE(exports.getClassForm, nullptr);
    EXPECT_NE(exports.getInterface, nullptr);
    EXPECT_NE(exports.getClassInfo, nullptr);
    // The class-factory entry and the five interfaces, as the module gave them.
    ASSERT_EQ(module.classInfo().size(), 6u);
    EXPECT_EQ(module.classInfo()[0].interfaceVersion, 1u);
    EXPECT_EQ(module.classInfo()[2].interfaceVersion, 2u);
}

// Without a path: the environment variable's file, the host's folders, beside
// the program, then the library folders; a file found there that is no
// usable module is refused, not passed over.
TEST(LoaderTest, WithoutAPathTheModuleIsLookedForInOrder) {
    const std::string broken = Built("libruntime_stand_in_wrong_version.so");
    setenv("BMP_TRANSLATOR_MODULE", broken.c_str(), 1);
    const std::vector<std::string> paths = zefrt::Module::SearchPaths({"/nonexistent/host"});
    ASSERT_GE(paths.size(), 4u);
    EXPECT_EQ(paths[0], broken);
    EXPECT_EQ(paths[1], "/nonexistent/host/libbmptranslator.so");
    EXPECT_EQ(paths[2], Built("libbmptranslator.so"));
    const std::string name = "/libbmptranslator.so";
    for (size_t i = 1; i < paths.size(); ++i)
        EXPECT_EQ(paths[i].substr(paths[i].size() - std::min(paths[i].size(), name.size())), name);
    zefrt::Module module;
    EXPECT_FALSE(module.Load());
    EXPECT_EQ(module.error(),
              "cannot use the module " + broken +
                  ": it offers IZefWriter in version 3 where this host needs version 2");
    // A variable that names no file is passed over.
    setenv("BMP_TRANSLATOR_MODULE", "/nonexistent/libbmptranslator.so", 1);
    EXPECT_TRUE(module.Load({}, {"/nonexistent/host"})) << module.error();
    EXPECT_EQ(module.path(), Built("libbmptranslator.so"));
    unsetenv("BMP_TRANSLATOR_MODULE");
}

TEST(LoaderTest, TheLibraryStaysWhileAnInstanceMadeFromItLives) {
    const std::string path = Built("libbmptranslator.so");
    zefrt::Host host;
    zefrt::Instance instance;
    {
        zefrt::Module module;
        ASSERT_TRUE(module.Load(path)) << module.error();
        ASSERT_EQ(zefrt::Instance::Create(module, host, instance), kOk);
        EXPECT_EQ(module.liveInstances(), 1);
    }
    // The module handle is gone; its library is not, since the instance's
    // destroy procedure is in it.
    EXPECT_TRUE(Mapped(path));
    zefrt::Ref<IZefWriter> writer;
    ASSERT_EQ(instance.Get(writer), kOk);
    instance.Reset();
    EXPECT_TRUE(Mapped(path));
    // The last reference goes from inside the module's Release: the library
    // is let go at the next safe point, not under the running code.
    writer.reset();
    EXPECT_EQ(host.monitor().liveObjects("Instance"), 0);
    { zefrt::Module safePoint; }
    EXPECT_FALSE(Mapped(path));
}

TEST(LoaderTest, ModuleHandlesShareOneLibrary) {
    const std::string path = Built("libbmptranslator.so");
    zefrt::Module first;
    ASSERT_TRUE(first.Load(path));
    zefrt::Module second = first;
    first.Unload();
    EXPECT_FALSE(first.loaded());
    EXPECT_TRUE(Mapped(path));
    second.Unload();
    EXPECT_FALSE(Mapped(path));
}

}  // namespace
