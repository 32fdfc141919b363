// A small parser for a command's own options: flags, options with a value,
// and positional arguments, with one clear sentence for anything wrong. The
// options it knows are those of the command's table entry.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bmpx/command.h"

namespace bmpx {

class ArgParser {
  public:
    ArgParser(const std::vector<std::string>& args, std::span<const Option> options);
    // The arguments of `command`, checked against its options.
    ArgParser(const Invocation& invocation, const Command& command)
        : ArgParser(invocation.args, command.options) {}

    // Empty when the arguments parsed; otherwise the sentence to print.
    const std::string& error() const { return error_; }
    bool Has(const std::string& flag) const;
    std::optional<std::string> Value(const std::string& option) const;
    // Every value given for `option`, in order.
    std::vector<std::string> Values(const std::string& option) const;
    const std::vector<std::string>& positional() const { return positional_; }

  private:
    std::string error_;
    std::vector<std::string> seen_;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> positional_;
};

// True when `args` ask for help (--help or -h before any "--").
bool AsksForHelp(const std::vector<std::string>& args);

}  // namespace bmpx
