#include "runtime/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/counted.h"
#include "runtime/library.h"

// Where the installed package that a program was built against keeps its
// module: defined in the program by the package's CMake files when it links
// the static runtime (cmake/bmp_module_place.cpp), so that the program finds
// the module in whatever prefix the package was installed into. Absent (null)
// everywhere else.
extern "C" __attribute__((weak)) const char bmpt_installed_module[];

namespace zefrt {

namespace detail {

Library::~Library() {
    // Module code (a destroy procedure, a codec left in an instance) must not
    // vanish under a live object: unload only when nothing is left.
    // A library whose exports were not all found made no object: close it as it is.
    if (liveInstances == 0 && (!exports.canUnloadNow || exports.canUnloadNow() == kOk)) {
        // If this is skipped, the dlopen reference is never given back, and the library stays
        // loaded until the process ends.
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
    // The list is emptied by the swap before any library is closed at the end of the scope, so a
    // hold parked during a close lands in the fresh list and not in the one being destroyed.
    released.swap(Parked());
}

}  // namespace detail

namespace {

// A plain allocator for the class info read at load.
struct MallocAllocator final : IZefAllocator {
    ZefResult QueryInterface(const ZefId*, void**) override { return kErrNoInterface; }
    // The object lives on the stack of ReadClassInfo, so references cannot prolong its life and
    // are not counted.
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
    // The 2 stands for the colon and space after the path. A text that begins otherwise is kept
    // whole.
    if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
    return reason;
}

struct NamedInterface {
    const ZefId* id;
    const char* name;
};
// The order decides which fault is told: the first interface that is absent or has another version
// ends the check.
constexpr NamedInterface kModuleInterfaces[] = {
    {&kIdIZefAgent, "IZefAgent"},
    {&kIdIZefWriter, "IZefWriter"},
    {&kIdIZefReceptorPixels, "IZefReceptorPixels"},
    {&kIdIZefReader, "IZefReader"},
    {&kIdIZefRegister, "IZefRegister"},
};

// The class info, up to its terminator; an empty string or the fault in words.
std::string ReadClassInfo(const Exports& exports, std::vector<ClassInfoEntry>& entries) {
    // Bounds the scan when no terminator comes. The terminator itself must be among these 256, so
    // at most 255 entries can precede it.
    constexpr size_t kMostEntries = 256;
    MallocAllocator allocator;
    ClassInfoEntry* array = nullptr;
    ZefResult result = exports.getClassInfo(&allocator, &array);
    if (result != kOk || !array) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", result);
        return std::string("its DllGetClassInfo failed with code ") + code;
    }
    // Assumed until the loop meets the terminator and clears it, so running out of the loop needs
    // no separate test.
    std::string fault = "its class info has no terminating entry";
    for (size_t i = 0; i < kMostEntries; ++i) {
        const ClassInfoEntry& entry = array[i];
        if (SameId(entry.classId, ZefId{}) && SameId(entry.interfaceId, ZefId{})) {
            fault.clear();
            break;
        }
        entries.push_back(entry);
    }
    // Freed before the fault is returned, so both outcomes give the array back; the entries were
    // copied out for this reason.
    allocator.Free(array);
    if (!fault.empty()) return fault;
    for (const NamedInterface& wanted : kModuleInterfaces) {
        const ClassInfoEntry* found = nullptr;
        for (const ClassInfoEntry& entry : entries) {
            // The search goes on after a match, so if an interface is listed twice the last entry
            // is the one whose version counts.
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
    // Also lets go of parked holds, which dropping library_ alone would not do.
    Unload();
}
Module::Module(const Module&) = default;
Module& Module::operator=(const Module&) = default;

namespace {

constexpr const char* kModuleName = "libbmptranslator.so";

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // A bare name gives the current folder. For "/a.so" the result is empty, and the slash that
    // callers add makes it the root folder.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// `name` in the folder of the executable at `self`; in the working folder
// when the executable cannot be named.
std::string BesideExecutable(const std::string& self, const std::string& name) {
    return (self.empty() ? std::string(".") : FolderOf(self)) + "/" + name;
}

std::string ExecutablePath() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no terminator, so the string is built from the returned length; an error
    // gives an empty string.
    return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

// The file of the executable or shared library this code was linked into,
// resolved: the loader names the executable as it was started.
std::string OwnObjectPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&FolderOf), &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : info.dli_fname;
}

bool Exists(const std::string& path) {
    // Tests only that the path exists. Load settles on the first such candidate, and if that one
    // cannot be loaded it fails without trying the next.
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace

std::string Module::DefaultPath() {
    return BesideExecutable(ExecutablePath(), kModuleName);
}

std::vector<std::string> Module::SearchPaths(const std::vector<std::string>& hostFolders) {
    std::vector<std::string> paths;
    auto add = [&paths](std::string path) {
        for (const std::string& known : paths) {
            if (known == path) return;
        }
        paths.push_back(std::move(path));
    };
    // Ignored in a set-user-id program, where the environment is someone else's.
    if (const char* named = secure_getenv("BMP_TRANSLATOR_MODULE"); named && *named) add(named);
    for (const std::string& folder : hostFolders) add(folder + "/" + kModuleName);
    for (std::string& place : PlacesOf(kModuleName)) add(std::move(place));
    return paths;
}

std::vector<std::string> Module::PlacesOf(const std::string& name) {
    std::vector<std::string> paths;
    const std::string self = ExecutablePath();
    paths.push_back(BesideExecutable(self, name));
    // A shared runtime lies in the library folder beside the module.
    if (const std::string own = OwnObjectPath(); !own.empty() && own != self) {
        paths.push_back(FolderOf(own) + "/" + name);
    }
    if (!self.empty()) paths.push_back(FolderOf(self) + "/" BMP_BIN_TO_LIB "/" + name);
    if (name == kModuleName && bmpt_installed_module) paths.push_back(bmpt_installed_module);
    paths.push_back(BMP_INSTALL_LIBDIR "/" + name);
    return paths;
}

bool Module::Load(const std::string& path, const std::vector<std::string>& hostFolders) {
    // The former library is given up before the new one is tried, so a failed Load leaves the
    // handle empty.
    Unload();
    error_.clear();
    // A path given by the caller skips the search. If it has no slash, dlopen looks for it by the
    // system's library search rules instead of in the current folder.
    std::string resolved = path;
    if (resolved.empty()) {
        const std::vector<std::string> candidates = SearchPaths(hostFolders);
        for (const std::string& candidate : candidates) {
            if (Exists(candidate)) {
                resolved = candidate;
                break;
            }
        }
        if (resolved.empty()) {
            error_ = std::string("cannot find the module ") + kModuleName + ": looked for ";
            for (size_t i = 0; i < candidates.size(); ++i) {
                // Three candidates are joined as "a, b and c".
                error_ += (i == 0                       ? ""
                           : i + 1 == candidates.size() ? " and "
                                                        : ", ") +
                          candidates[i];
            }
            error_ += "; set BMP_TRANSLATOR_MODULE to its path";
            return false;
        }
    }
    dlerror();
    // RTLD_NOW makes missing function symbols fail here instead of at a first call; RTLD_LOCAL
    // keeps the module's names from serving libraries loaded later.
    void* handle = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error_ = "cannot load the module " + resolved + ": " + Reason(dlerror(), resolved);
        return false;
    }
    // From here the Library owns the handle, so the returns below need no dlclose of their own.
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
            // Clears the slots already filled, so the destructor finds no canUnloadNow and closes
            // the library without calling into it.
            exports = Exports{};
            error_ = "cannot use the module " + resolved + ": it does not export " + symbol.name;
            return false;
        }
    }
    if (std::string fault = ReadClassInfo(exports, library->classInfo); !fault.empty()) {
        error_ = "cannot use the module " + resolved + ": " + fault;
        return false;  // no object was made, so the library closes here
    }
    // Stored last, so the accessors never show a library that failed a check.
    library_ = std::move(library);
    return true;
}

const std::string& Module::path() const {
    // Gives an empty handle something lasting to refer to. With a library loaded, the reference is
    // into that library and ends with it.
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
    // A hold parked by a finished instance would otherwise keep this library loaded after the
    // reset.
    detail::ReleaseParked();
    // Drops this handle's hold only; live instances and other copies of the Module keep theirs.
    library_.reset();
}

}  // namespace zefrt
