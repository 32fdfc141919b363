// Fresh file paths for one test, in a private folder removed when the fixture goes.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

class TempFiles {
  public:
    std::string Path(const std::string& name) const { return folder_ / name; }

  private:
    temp_folder::TempFolder folder_;
};

// The shared file helpers under the names the runtime's tests use.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    return temp_folder::ReadFile(path);
}
inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    temp_folder::WriteFile(path, bytes);
}
