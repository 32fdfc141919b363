// bmpx: the command-line host of the BMP translator.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmpx/command.h"
#include "bmpx/version.h"

namespace bmpx {
namespace {

// The command table; each command lives in its own file.
const Command kCommands[] = {
    {"classes", "", "list the classes and interfaces the module offers", &RunClasses},
    {"register", "", "register the translator into a fresh registry and print it", &RunRegister},
    {"options", "[--depth D] [--script F] [--owner ID]",
     "open the options dialog and print the depth chosen", &RunOptions},
    {"convert", "IN OUT [--depth 8|8rle|16|24|32]", "convert between BMP, PNG and PAM",
     &RunConvert},
    {"demo", "[DIR]", "write a sample at every depth into DIR (build/demo) and read it back",
     &RunDemo},
    {"info", "FILE [--json]", "show a BMP file's headers and whether it decodes", &RunInfo},
    {"check", "FILE...", "decode BMP files; one line for each that fails", &RunCheck},
};

void PrintHelp(FILE* out) {
    std::fprintf(out,
                 "usage: bmpx [--module PATH] COMMAND [ARGS...]\n"
                 "       bmpx --help | --version\n\ncommands:\n");
    for (const Command& c : kCommands) {
        std::string line = std::string(c.name) + (c.usage[0] ? " " : "") + c.usage;
        std::fprintf(out, "  %-44s %s\n", line.c_str(), c.summary);
    }
    std::fprintf(out,
                 "\nexit status: 0 success, 1 failure, 2 wrong usage.\n"
                 "--module PATH loads another translator module instead of the one beside bmpx.\n");
}

}  // namespace

int UsageError(const std::string& sentence) {
    std::fprintf(stderr, "bmpx: %s\nTry 'bmpx --help'.\n", sentence.c_str());
    return kExitUsage;
}

int Failure(const std::string& sentence) {
    std::fprintf(stderr, "bmpx: %s\n", sentence.c_str());
    return kExitFailed;
}

int Main(int argc, char** argv) {
    Invocation invocation;
    const Command* command = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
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
        if (!command) {
            for (const Command& c : kCommands)
                if (a == c.name) command = &c;
            if (!command) return UsageError("unknown command '" + a + "'.");
            continue;
        }
        invocation.args.push_back(a);
    }
    if (!command) return UsageError("no command given.");
    return command->run(invocation);
}

}  // namespace bmpx

int main(int argc, char** argv) {
    return bmpx::Main(argc, argv);
}
