// Safe writes of an output file: everything goes to a temporary file in the
// target's folder, which replaces the target only once it is complete. A
// failure, or Ctrl-C, leaves an existing target untouched and no temporary
// file behind. Input and output may be the same file.
#pragma once

#include <string>

namespace bmpx {

class SafeOutput {
  public:
    SafeOutput() = default;
    ~SafeOutput();  // removes the temporary file unless committed
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // Creates the temporary file beside `target`; false with `error` set.
    bool Create(const std::string& target, std::string* error);
    const std::string& temporaryPath() const { return temporary_; }
    // Gives the file the target's mode (an existing target's, else the
    // usual mode of a new file) and renames it over the target.
    bool Commit(std::string* error);

  private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

}  // namespace bmpx
