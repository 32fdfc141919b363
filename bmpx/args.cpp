#include "bmpx/args.h"

namespace bmpx {

ArgParser::ArgParser(const std::vector<std::string>& args, std::set<std::string> flags,
                     std::set<std::string> valued) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            positional_.insert(positional_.end(), args.begin() + i + 1, args.end());
            return;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::string name = a;
            std::optional<std::string> inlineValue;
            if (size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
                name = a.substr(0, eq);
                inlineValue = a.substr(eq + 1);
            }
            if (flags.count(name) && !inlineValue) {
                seen_.insert(name);
            } else if (valued.count(name)) {
                if (!inlineValue) {
                    if (i + 1 >= args.size()) {
                        error_ = "the option " + name + " needs a value.";
                        return;
                    }
                    inlineValue = args[++i];
                }
                seen_.insert(name);
                values_.emplace_back(name, *inlineValue);
            } else {
                error_ = "unknown option " + name + ".";
                return;
            }
            continue;
        }
        positional_.push_back(a);
    }
}

std::optional<std::string> ArgParser::Value(const std::string& option) const {
    std::optional<std::string> last;
    for (const auto& [name, value] : values_)
        if (name == option) last = value;
    return last;
}

}  // namespace bmpx
