/*
 * Sorts a command's arguments in one pass, made by the constructor, into names seen, name and
 * value pairs, and positional arguments. The pass stops at the first mistake and leaves a sentence
 * in error_, so error() has to be looked at first: the lists then hold only what came before the
 * mistake. The lookups search those lists, while AsksForHelp scans the raw arguments with no
 * option table.
 */
#include "bmpx/args.h"

#include <algorithm>
#include <cstring>

namespace bmpx {

namespace {

const Option* Find(std::span<const Option> options, const std::string& name) {
    for (const Option& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace

ArgParser::ArgParser(const std::vector<std::string>& args, std::span<const Option> options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            positional_.insert(positional_.end(), args.begin() + i + 1, args.end());
            return;
        }
        // "-" alone is a file: standard input or output.
        if (a.size() > 1 && a[0] == '-') {
            std::string name = a;
            std::optional<std::string> inlineValue;
            // Only a double-dash option is split, at its first '=': --x=a=b gives --x and a=b, and
            // --x= gives an empty value that still counts as given. -x=a is looked up whole.
            if (size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
                name = a.substr(0, eq);
                inlineValue = a.substr(eq + 1);
            }
            const Option* option = Find(options, name);
            if (!option) {
                error_ = "unknown option " + name + ".";
                return;
            }
            if (!option->value) {
                if (inlineValue) {
                    error_ = "the option " + name + " takes no value.";
                    return;
                }
                seen_.push_back(name);
                continue;
            }
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    error_ = "the option " + name + " needs a value.";
                    return;
                }
                // Taken whatever it looks like, even "--"; the increment keeps the loop from
                // reading it again.
                inlineValue = args[++i];
            }
            seen_.push_back(name);
            values_.emplace_back(name, *inlineValue);
            continue;
        }
        positional_.push_back(a);
    }
}

bool ArgParser::Has(const std::string& flag) const {
    return std::find(seen_.begin(), seen_.end(), flag) != seen_.end();
}

std::optional<std::string> ArgParser::Value(const std::string& option) const {
    std::optional<std::string> last;
    // No early exit, so the last one wins: --x 1 --x 2 gives 2.
    for (const auto& [name, value] : values_)
        if (name == option) last = value;
    return last;
}

std::vector<std::string> ArgParser::Values(const std::string& option) const {
    std::vector<std::string> all;
    for (const auto& [name, value] : values_)
        if (name == option) all.push_back(value);
    return all;
}

bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

}  // namespace bmpx
