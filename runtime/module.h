// The loader: dlopen of the translator library, its five exports, and a check
// of the interface versions that DllGetClassInfo reports. The library is
// closed only when no Module handle and no instance made from it is left and
// DllCanUnloadNow agrees; until then it stays loaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/export.h"
#include "translator/host/module_interfaces.h"

namespace zefrt {

struct Exports {
    DllGetClassObjectFn* getClassObject = nullptr;
    DllCanUnloadNowFn* canUnloadNow = nullptr;
    DllGetClassFormFn* getClassForm = nullptr;
    DllGetInterfaceFn* getInterface = nullptr;
    DllGetClassInfoFn* getClassInfo = nullptr;
};

namespace detail {
class Library;
}

class ZEFRT_API Module {
  public:
    Module();
    ~Module();
    Module(const Module&);
    Module& operator=(const Module&);

    // libbmptranslator.so in the folder of the running executable.
    static std::string DefaultPath();

    // Where Load without a path looks, in order: the file that the environment
    // variable BMP_TRANSLATOR_MODULE names, libbmptranslator.so in each of
    // `hostFolders` (a plug-in host's own places), beside the executable, in
    // the folder of the shared library that holds this runtime, in the
    // installed library folder as seen from an installed program, and in the
    // library folder the runtime was configured to install into.
    static std::vector<std::string> SearchPaths(const std::vector<std::string>& hostFolders = {});
    // The places after the host's own where a file installed with the module
    // (the module itself, or a host's own plug-in) may lie, in the same order:
    // beside the executable, beside the shared runtime, in the installed and
    // in the configured library folder.
    static std::vector<std::string> PlacesOf(const std::string& name);

    // Loads `path`, or the first of SearchPaths(hostFolders) that exists. On
    // failure returns false and error() holds one sentence, naming every
    // place looked in when none held the module; a handle already loaded is
    // given up first.
    bool Load(const std::string& path = {}, const std::vector<std::string>& hostFolders = {});
    bool loaded() const { return library_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& path() const;
    const Exports& exports() const;
    // The entries DllGetClassInfo gave at load, the class-factory entry first,
    // without the terminator.
    const std::vector<ClassInfoEntry>& classInfo() const;
    // Instances made from this library and not yet destroyed.
    int64_t liveInstances() const;
    // Gives up this handle's hold on the library.
    void Unload();

    const std::shared_ptr<detail::Library>& library() const { return library_; }

  private:
    std::shared_ptr<detail::Library> library_;
    std::string error_;
};

}  // namespace zefrt
