// What every bmpx command shares: its arguments, the global options, the exit
// codes of the command-line contract, and the table entry through which a
// command describes itself. Each command's entry, with its help, lives in the
// command's own file; the parser, `bmpx --help`, `bmpx COMMAND --help` and
// the tests all read that one entry, so an option is added in one place.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace bmpx {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// How much a command tells on standard error besides its failures.
enum class Verbosity { kQuiet, kNormal, kVerbose };

struct Invocation {
    std::vector<std::string> args;  // after the command name, global options removed
    std::string modulePath;         // --module PATH; empty: Module::Load looks for it
    Verbosity verbosity = Verbosity::kNormal;
    bool strict = false;  // --strict: BMP files as the module alone reads them
    std::string program;  // how bmpx was started (argv[0])
};

// One option of a command: "--depth" with the value it takes ("D", or null
// for a flag) and one line of help.
struct Option {
    const char* name;
    const char* value;
    const char* help;
};

struct Command {
    const char* name;
    const char* operands;  // what follows the name besides options: "IN OUT"
    const char* summary;   // one line for `bmpx --help`
    std::span<const Option> options;
    const char* details;  // more lines for `bmpx COMMAND --help`, or ""
    const char* example;  // one or more example command lines
    int (*run)(const Invocation&);
};

// Options that several commands take, defined once.
inline constexpr Option kMaxPixelsOption = {
    "--max-pixels", "N",
    "refuse an image of more than N pixels from its header (default 2^28; 0: none)"};
inline constexpr Option kSyncOption = {
    "--sync", nullptr, "flush each file written to the disk (else only one that replaces a file)"};

// Prints "bmpx: <sentence>" and the usage hint on standard error; returns
// kExitUsage. These three show control characters as escapes (ShowName).
int UsageError(const std::string& sentence);
// Flushes standard output, keeping the cause of its first failed write so
// that bmpx's exit can name it; false when a write failed.
bool FlushStandardOutput();
// Whether standard input (0), output (1) or error (2) was closed when bmpx
// started.
bool StandardStreamClosed(int fd);

// Prints "bmpx: <sentence>" on standard error; returns kExitFailed.
int Failure(const std::string& sentence);
// Prints "bmpx: warning: <text>" on standard error unless --quiet.
void Warn(const std::string& text);
// The verbosity of this run, set once from the global options.
Verbosity CurrentVerbosity();

// Every command, in the order `bmpx --help` lists them (commands/registry.cpp).
std::span<const Command* const> Commands();

}  // namespace bmpx
