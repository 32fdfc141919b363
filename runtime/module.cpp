#include "runtime/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/counted.h"
#include "runtime/library.h"

namespace zefrt {

namespace detail {

Library::~Library() {
    // Module code (a destroy procedure, a codec left in an instance) must not
    // vanish under a live object: unload only when nothing is left.
    // A library whose exports were not all found made no object: close it as it is.
    if (liveInstances == 0 && (!exports.canUnloadNow || exports.canUnloadNow() == kOk)) {
        dlclose(handle_);
    }
}

namespace {

// Never destroyed: a library still parked at exit stays loaded.
std::vector<std::shared_ptr<Library>>& Parked() {
    static auto* parked = new std::vector<std::shared_ptr<Library>>();
    return *parked;
}

}  // namespace

void ParkLibrary(std::shared_ptr<Library> library) {
    Parked().push_back(std::move(library));
}

void ReleaseParked() {
    std::vector<std::shared_ptr<Library>> released;
    released.swap(Parked());
}

}  // namespace detail

namespace {

// A plain allocator for the class info read at load.
struct MallocAllocator final : IZefAllocator {
    ZefResult QueryInterface(const ZefId*, void**) override { return kErrNoInterface; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    void* Alloc(uint32_t byteCount) override { return std::malloc(byteCount ? byteCount : 1); }
    ZefResult Free(void* memory) override {
        std::free(memory);
        return kOk;
    }
};

// dlerror's text without the leading "path: " that repeats the file name.
std::string Reason(const char* text, const std::string& path) {
    std::string reason = text ? text : "unknown error";
    if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
    return reason;
}

struct NamedInterface {
    const ZefId* id;
    const char* name;
};
constexpr NamedInterface kModuleInterfaces[] = {
    {&kIdIZefAgent, "IZefAgent"},
    {&kIdIZefWriter, "IZefWriter"},
    {&kIdIZefReceptorPixels, "IZefReceptorPixels"},
    {&kIdIZefReader, "IZefReader"},
    {&kIdIZefRegister, "IZefRegister"},
};

// The class info, up to its terminator; an empty string or the fault in words.
std::string ReadClassInfo(const Exports& exports, std::vector<ClassInfoEntry>& entries) {
    constexpr size_t kMostEntries = 256;
    MallocAllocator allocator;
    ClassInfoEntry* array = nullptr;
    ZefResult result = exports.getClassInfo(&allocator, &array);
    if (result != kOk || !array) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", result);
        return std::string("its DllGetClassInfo failed with code ") + code;
    }
    std::string fault = "its class info has no terminating entry";
    for (size_t i = 0; i < kMostEntries; ++i) {
        const ClassInfoEntry& entry = array[i];
        if (SameId(entry.classId, ZefId{}) && SameId(entry.interfaceId, ZefId{})) {
            fault.clear();
            break;
        }
        entries.push_back(entry);
    }
    allocator.Free(array);
    if (!fault.empty()) return fault;
    for (const NamedInterface& wanted : kModuleInterfaces) {
        const ClassInfoEntry* found = nullptr;
        for (const ClassInfoEntry& entry : entries) {
            if (SameId(entry.interfaceId, *wanted.id)) found = &entry;
        }
        if (!found) return std::string("it does not offer ") + wanted.name;
        if (found->interfaceVersion != kInterfaceVersion) {
            return std::string("it offers ") + wanted.name + " in version " +
                   std::to_string(found->interfaceVersion) + " where this host needs version " +
                   std::to_string(kInterfaceVersion);
        }
    }
    return {};
}

}  // namespace

Module::Module() = default;
Module::~Module() {
    Unload();
}
Module::Module(const Module&) = default;
Module& Module::operator=(const Module&) = default;

std::string Module::DefaultPath() {
    constexpr const char* kName = "libbmptranslator.so";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string("./") + kName;
    std::string path(self, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + kName;
}

bool Module::Load(const std::string& path) {
    Unload();
    error_.clear();
    std::string resolved = path.empty() ? DefaultPath() : path;
    dlerror();
    void* handle = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error_ = "cannot load the module " + resolved + ": " + Reason(dlerror(), resolved);
        return false;
    }
    auto library = std::make_shared<detail::Library>(handle, resolved);
    Exports& exports = library->exports;
    struct Symbol {
        const char* name;
        void** slot;
    };
    const Symbol symbols[] = {
        {"DllGetClassObject", reinterpret_cast<void**>(&exports.getClassObject)},
        {"DllCanUnloadNow", reinterpret_cast<void**>(&exports.canUnloadNow)},
        {"DllGetClassForm", reinterpret_cast<void**>(&exports.getClassForm)},
        {"DllGetInterface", reinterpret_cast<void**>(&exports.getInterface)},
        {"DllGetClassInfo", reinterpret_cast<void**>(&exports.getClassInfo)},
    };
    for (const Symbol& symbol : symbols) {
        dlerror();
        *symbol.slot = dlsym(handle, symbol.name);
        if (!*symbol.slot) {
            exports = Exports{};
            error_ = "cannot use the module " + resolved + ": it does not export " + symbol.name;
            return false;
        }
    }
    if (std::string fault = ReadClassInfo(exports, library->classInfo); !fault.empty()) {
        error_ = "cannot use the module " + resolved + ": " + fault;
        return false;  // no object was made, so the library closes here
    }
    library_ = std::move(library);
    return true;
}

const std::string& Module::path() const {
    static const std::string kNone;
    return library_ ? library_->path() : kNone;
}

const Exports& Module::exports() const {
    static const Exports kNone;
    return library_ ? library_->exports : kNone;
}

const std::vector<ClassInfoEntry>& Module::classInfo() const {
    static const std::vector<ClassInfoEntry> kNone;
    return library_ ? library_->classInfo : kNone;
}

int64_t Module::liveInstances() const {
    return library_ ? library_->liveInstances : 0;
}

void Module::Unload() {
    detail::ReleaseParked();
    library_.reset();
}

}  // namespace zefrt
