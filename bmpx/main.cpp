// bmpx: the command-line host of the BMP translator.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmpx/args.h"
#include "bmpx/command.h"
#include "bmpx/help.h"
#include "bmpx/progress.h"
#include "bmpx/text.h"
#include "bmpx/version.h"

namespace bmpx {

// Returns the exit status, so that a caller can report and leave in one statement.
int UsageError(const std::string& sentence) {
    // Control characters (of a file name, say) shown as escapes: one line, whatever the names.
    std::fprintf(stderr, "bmpx: %s\nTry 'bmpx --help'.\n", ShowName(sentence).c_str());
    return kExitUsage;
}

namespace {
// Main sets this once, after reading all arguments and before the command runs; Warn depends on
// it.
Verbosity verbosity = Verbosity::kNormal;
}  // namespace

Verbosity CurrentVerbosity() {
    return verbosity;
}

// The progress line is cleared first so that the warning does not run into it.
void Warn(const std::string& text) {
    if (verbosity == Verbosity::kQuiet) return;
    Progress::Line().Clear();
    std::fprintf(stderr, "bmpx: warning: %s\n", ShowName(text).c_str());
}

namespace {
int outputCause = 0;  // errno of standard output's first failed flush
}  // namespace

namespace {
bool closedAtStart[3] = {};
}  // namespace

bool StandardStreamClosed(int fd) {
    return fd >= 0 && fd < 3 && closedAtStart[fd];
}

namespace {

// A closed standard input, output or error is held by /dev/null opened the other
// way, so that no file opened later takes its number (and gets a picture's
// bytes or is read as one) while reading or writing it still fails.
void HoldClosedStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closedAtStart[fd] = true;
        const int held = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

}  // namespace

bool FlushStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    if (outputCause == 0) outputCause = errno;
    return false;
}

// Unlike Warn, this prints under --quiet too.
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
        // Not in the help: the build writes the manual page with it.
        if (!command && a == "--man-page") {
            PrintManPage(stdout);
            return kExitOk;
        }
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
    bmpx::HoldClosedStandardStreams();
    // Text for a file or a pipe is held until the end (the help, a batch's
    // lines), so that a write that fails does so in the last flush, which
    // still knows its cause; past the buffer stdio keeps no errno of its own.
    // (stdio ignores a size given without a buffer.)
    static char outputBuffer[1 << 16];
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    const int status = bmpx::Main(argc, argv);
    // Output that did not all reach standard output (a full disk, /dev/full)
    // is a failure, whatever the command made of its own work.
    if (bmpx::FlushStandardOutput()) return status;
    const int cause = bmpx::outputCause;
    std::fprintf(stderr, "bmpx: cannot write to standard output%s%s.\n", cause ? ": " : "",
                 cause ? std::strerror(cause) : "");
    return bmpx::kExitFailed;
}
