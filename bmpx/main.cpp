// bmpx: the command-line host of the BMP translator.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmpx/args.h"
#include "bmpx/command.h"
#include "bmpx/progress.h"
#include "bmpx/text.h"
#include "bmpx/version.h"

namespace bmpx {
namespace {

// Options of bmpx itself, taken anywhere before the command's "--".
const Option kGlobalOptions[] = {
    {"--module", "PATH", "load the translator module at PATH instead of looking for it"},
    {"--quiet", nullptr, "print nothing but errors (no progress, no warnings); also -q"},
    {"--verbose", nullptr, "say what is done, file by file; also -v"},
    {"--strict", nullptr,
     "read BMP files as the module alone does (else later and OS/2 headers are read as the "
     "40-byte kind)"},
};

std::string OptionLabel(const Option& o) {
    return std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
}

void PrintOptions(FILE* out, std::span<const Option> options, const char* indent) {
    for (const Option& o : options) {
        const std::string label = OptionLabel(o);
        if (label.size() <= 26) {
            std::fprintf(out, "%s%-26s  %s\n", indent, label.c_str(), o.help);
        } else {
            std::fprintf(out, "%s%s\n%s%-26s  %s\n", indent, label.c_str(), indent, "", o.help);
        }
    }
}

std::string UsageLine(const Command& c) {
    std::string line = std::string("bmpx ") + c.name;
    if (c.operands[0]) line += std::string(" ") + c.operands;
    if (!c.options.empty()) line += " [OPTIONS]";
    return line;
}

void PrintExample(FILE* out, const char* example) {
    const char* line = example;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        const size_t n = end ? size_t(end - line) : std::strlen(line);
        std::fprintf(out, "  %.*s\n", int(n), line);
        line += n + (end ? 1 : 0);
    }
}

void PrintHelp(FILE* out) {
    std::fprintf(out,
                 "usage: bmpx [GLOBAL OPTIONS] COMMAND [ARGS...]\n"
                 "       bmpx COMMAND --help\n"
                 "       bmpx --help | --version\n\n"
                 "Reads and writes BMP files through the translator module; converts between BMP,\n"
                 "PNG, PAM and PPM; inspects, checks, traces and shows BMP files.\n\n"
                 "commands:\n");
    for (const Command* c : Commands()) {
        std::fprintf(out, "  %s\n      %s\n", UsageLine(*c).substr(5).c_str(), c->summary);
        PrintOptions(out, c->options, "      ");
    }
    std::fprintf(out, "\nglobal options:\n");
    PrintOptions(out, kGlobalOptions, "  ");
    std::fprintf(out,
                 "\nexit status: 0 success, 1 failure, 2 wrong usage.\n"
                 "'bmpx COMMAND --help' shows a command's options with an example; 'man bmpx' "
                 "all of it.\n");
}

void PrintCommandHelp(FILE* out, const Command& c) {
    std::string summary = c.summary;
    summary[0] = char(std::toupper(static_cast<unsigned char>(summary[0])));
    std::fprintf(out, "usage: %s\n\n%s.\n", UsageLine(c).c_str(), summary.c_str());
    if (c.details[0]) std::fprintf(out, "\n%s\n", c.details);
    if (!c.options.empty()) {
        std::fprintf(out, "\noptions:\n");
        PrintOptions(out, c.options, "  ");
    }
    std::fprintf(out, "\nglobal options:\n");
    PrintOptions(out, kGlobalOptions, "  ");
    std::fprintf(out, "\nexample:\n");
    PrintExample(out, c.example);
}

}  // namespace

int UsageError(const std::string& sentence) {
    // Control characters (of a file name, say) shown as escapes: one line, whatever the names.
    std::fprintf(stderr, "bmpx: %s\nTry 'bmpx --help'.\n", ShowName(sentence).c_str());
    return kExitUsage;
}

namespace {
Verbosity verbosity = Verbosity::kNormal;
}  // namespace

Verbosity CurrentVerbosity() {
    return verbosity;
}

void Warn(const std::string& text) {
    if (verbosity == Verbosity::kQuiet) return;
    Progress::Line().Clear();
    std::fprintf(stderr, "bmpx: warning: %s\n", ShowName(text).c_str());
}

namespace {
int outputCause = 0;  // errno of standard output's first failed flush
}  // namespace

bool FlushStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    if (outputCause == 0) outputCause = errno;
    return false;
}

int Failure(const std::string& sentence) {
    Progress::Line().Clear();
    std::fprintf(stderr, "bmpx: %s\n", ShowName(sentence).c_str());
    return kExitFailed;
}

int Main(int argc, char** argv) {
    Invocation invocation;
    invocation.program = argc > 0 ? argv[0] : "bmpx";
    const Command* command = nullptr;
    bool operandsOnly = false;  // after "--", nothing is an option
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (operandsOnly) {
            invocation.args.push_back(a);
            continue;
        }
        if (!command && (a == "--help" || a == "-h")) {
            PrintHelp(stdout);
            return kExitOk;
        }
        if (!command && a == "--version") return PrintVersion(invocation);
        if (a == "--module" || a.rfind("--module=", 0) == 0) {
            if (a == "--module") {
                if (++i >= argc) return UsageError("the option --module needs a path.");
                invocation.modulePath = argv[i];
            } else {
                invocation.modulePath = a.substr(std::strlen("--module="));
            }
            continue;
        }
        if (a == "--strict") {
            invocation.strict = true;
            continue;
        }
        if (a == "--quiet" || a == "-q" || a == "--verbose" || a == "-v") {
            invocation.verbosity =
                a == "--quiet" || a == "-q" ? Verbosity::kQuiet : Verbosity::kVerbose;
            continue;
        }
        if (!command) {
            for (const Command* c : Commands())
                if (a == c->name) command = c;
            if (!command) return UsageError("unknown command '" + a + "'.");
            continue;
        }
        if (a == "--") operandsOnly = true;
        invocation.args.push_back(a);
    }
    if (!command) return UsageError("no command given.");
    verbosity = invocation.verbosity;
    if (AsksForHelp(invocation.args)) {
        PrintCommandHelp(stdout, *command);
        return kExitOk;
    }
    Progress::Line().Enable();
    const int status = command->run(invocation);
    Progress::Line().Clear();
    return status;
}

}  // namespace bmpx

int main(int argc, char** argv) {
    const int status = bmpx::Main(argc, argv);
    // Output that did not all reach standard output (a full disk, /dev/full)
    // is a failure, whatever the command made of its own work.
    if (bmpx::FlushStandardOutput()) return status;
    const int cause = bmpx::outputCause;
    std::fprintf(stderr, "bmpx: cannot write to standard output%s%s.\n", cause ? ": " : "",
                 cause ? std::strerror(cause) : "");
    return bmpx::kExitFailed;
}
