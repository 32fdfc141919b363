#include "runtime/door/shared_module.h"

#include <dlfcn.h>

namespace zefrt::door {
namespace {

// Never destroyed: a call on another thread may still run at exit.
Module& TheModule() {
    static auto* module = new Module;
    return *module;
}

std::function<void(Host&)>& Observer() {
    static auto* observer = new std::function<void(Host&)>;
    return *observer;
}

}  // namespace

std::recursive_mutex& ModuleLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

const Module* SharedModule(Failure* failure) {
    Module& module = TheModule();
    if (module.loaded()) return &module;
    if (module.Load()) return &module;
    *failure = {kOk, BMPT_ERROR_IO, module.error()};
    return nullptr;
}

Failure LoadSharedModule(const std::string& path, const std::vector<std::string>& hostFolders) {
    std::lock_guard hold(ModuleLock());
    Module& module = TheModule();
    if (module.loaded()) return {};
    if (module.Load(path, hostFolders)) return {};
    return {kOk, BMPT_ERROR_IO, module.error()};
}

Failure LoadSharedModuleForPlugin(const std::vector<std::string>& relatives) {
    // The object that holds this code is the plug-in the runtime is linked into.
    static const auto* folders = [&relatives] {
        auto* found = new std::vector<std::string>;
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&LoadSharedModuleForPlugin), &self) && self.dli_fname) {
            const std::string path = self.dli_fname;
            const size_t slash = path.rfind('/');
            const std::string own = slash == std::string::npos ? "." : path.substr(0, slash);
            for (const std::string& relative : relatives)
                found->push_back(relative == "." ? own : own + "/" + relative);
        }
        return found;
    }();
    return LoadSharedModule({}, *folders);
}

void SetHostObserver(std::function<void(Host&)> observer) {
    std::lock_guard hold(ModuleLock());
    Observer() = std::move(observer);
}

void ObserveHost(Host& host) {
    if (Observer()) Observer()(host);
}

}  // namespace zefrt::door
