// What every bmpx command shares: its arguments, the global options, and the
// exit codes of the command-line contract.
#pragma once

#include <string>
#include <vector>

namespace bmpx {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Invocation {
    std::vector<std::string> args;  // after the command name, global options removed
    std::string modulePath;         // --module PATH; empty: the module beside bmpx
};

struct Command {
    const char* name;
    const char* usage;    // arguments after the name, for --help
    const char* summary;  // one line for --help
    int (*run)(const Invocation&);
};

// Prints "bmpx: <sentence>" and the usage hint on standard error; returns kExitUsage.
int UsageError(const std::string& sentence);
// Prints "bmpx: <sentence>" on standard error; returns kExitFailed.
int Failure(const std::string& sentence);

// The commands, one file each.
int RunClasses(const Invocation& invocation);
int RunRegister(const Invocation& invocation);
int RunOptions(const Invocation& invocation);
int RunConvert(const Invocation& invocation);
int RunDemo(const Invocation& invocation);
int RunInfo(const Invocation& invocation);
int RunCheck(const Invocation& invocation);

}  // namespace bmpx
