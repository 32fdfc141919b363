// A small parser for a command's own options: flags, options with a value,
// and positional arguments, with one clear sentence for anything wrong.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bmpx {

class ArgParser {
  public:
    ArgParser(const std::vector<std::string>& args, std::set<std::string> flags,
              std::set<std::string> valued);

    // Empty when the arguments parsed; otherwise the sentence to print.
    const std::string& error() const { return error_; }
    bool Has(const std::string& flag) const { return seen_.count(flag) != 0; }
    std::optional<std::string> Value(const std::string& option) const;
    const std::vector<std::string>& positional() const { return positional_; }

  private:
    std::string error_;
    std::set<std::string> seen_;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> positional_;
};

}  // namespace bmpx
