// A loaded translator library, shared by the Module handles and the instances
// made from it. It is closed when the last holder goes and DllCanUnloadNow
// agrees; a holder that lets go from inside a call of the module parks its
// hold instead, and the next safe point (a Module or Instance call from the
// host program) lets it go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/module.h"

namespace zefrt::detail {

class Library {
  public:
    Library(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* handle() const { return handle_; }
    const std::string& path() const { return path_; }

    Exports exports;
    std::vector<ClassInfoEntry> classInfo;
    int64_t liveInstances = 0;

  private:
    void* handle_;
    std::string path_;
};

// Keeps `library` held until ReleaseParked runs: for holds given up while
// module code is still on the stack.
void ParkLibrary(std::shared_ptr<Library> library);
void ReleaseParked();

}  // namespace zefrt::detail
