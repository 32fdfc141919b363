// bmpx check FILE...: decodes each file through the module; silent for a good
// file, one sentence on standard error for each failing one.
#include <string>
#include <vector>

#include "bmpx/args.h"
#include "bmpx/io/bmp_input.h"
#include "bmpx/io/standard_input.h"
#include "bmpx/text.h"

namespace bmpx {

// This command's entry, with its help, at the end of the file.
extern const Command kCheckCommand;

namespace {

const Option kOptions[] = {kMaxPixelsOption};

int RunCheck(const Invocation& invocation) {
    ArgParser args(invocation, kCheckCommand);
    if (!args.error().empty()) return UsageError(args.error());
    if (args.positional().empty()) return UsageError("check needs at least one file.");
    uint64_t maxPixels = 0;
    std::string error;
    if (!ParseMaxPixels(args, &maxPixels, &error)) return UsageError(error);
    const std::vector<std::string>& files = args.positional();
    std::vector<std::string> paths;
    if (int status = OpenablePaths(files, &paths)) return status;
    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);

    int status = kExitOk;
    for (size_t i = 0; i < files.size(); ++i) {
        bool beforeDecode = false;
        if (const zefrt::door::Failure f = DecodeFile(session, paths[i], maxPixels, &beforeDecode))
            status = Failure(ShowName(files[i]) + ": " + f.reason + ".");
    }
    return status;
}

}  // namespace

extern const Command kCheckCommand = {
    "check",
    "FILE...",
    "decode BMP files; one line for each that fails",
    kOptions,
    "Silent for a good file; for each that fails, one line on standard error with the file\n"
    "and the reason. - is standard input. Exit 1 when any failed.",
    "bmpx check photos/*.bmp",
    &RunCheck};

}  // namespace bmpx
