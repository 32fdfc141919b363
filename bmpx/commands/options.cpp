// bmpx options [--depth D] [--script F] [--owner ID]: opens the module's
// options dialog at depth D and prints the two option entries the user
// confirmed. A script of user actions drives a headless dialog instead of a
// person at a display; ID is an X window for the dialog to stand over.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "bmpx/args.h"
#include "bmpx/ask_options.h"

namespace bmpx {

// This command's entry, with its help, at the end of the file.
extern const Command kOptionsCommand;

namespace {

// An X window id in decimal or with 0x in front.
bool ParseWindowId(const std::string& text, uintptr_t* id) {
    // Base 16 only after 0x: a leading zero is still decimal, not octal.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    if (*digits == '\0' || !std::isxdigit(static_cast<unsigned char>(*digits))) return false;
    char* end = nullptr;
    unsigned long long value = std::strtoull(digits, &end, hex ? 16 : 10);
    if (*end != '\0' || value == 0 || value > 0xFFFFFFFFull) return false;
    *id = static_cast<uintptr_t>(value);
    return true;
}

const std::string kDepthHelp = "the depth the dialog starts at: " + DepthNameList(", ", " or ") +
                               " (default " + kOutputDepths[kDefaultDepth].name + ")";

const Option kOptions[] = {
    {"--depth", "D", kDepthHelp.c_str()},
    {"--script", "FILE", "drive a headless dialog with the user actions in FILE"},
    {"--owner", "ID", "the X window (decimal, or 0x and hex) the dialog stands over"},
};

int RunOptions(const Invocation& invocation) {
    ArgParser args(invocation, kOptionsCommand);
    if (!args.error().empty()) return UsageError(args.error());
    if (!args.positional().empty())
        return UsageError("options takes no arguments besides its options.");
    const OutputDepth* depth = nullptr;
    if (auto name = args.Value("--depth")) {
        depth = FindDepth(*name);
        if (!depth)
            return UsageError("the depth '" + *name + "' is not one of " + DepthNameList(", ") +
                              ".");
    }
    uintptr_t owner = 0;
    if (auto text = args.Value("--owner")) {
        if (!ParseWindowId(*text, &owner))
            return UsageError("the owner '" + *text + "' is not a window id.");
    }

    if (int status = PrepareOptionsDialog(args.Value("--script"))) return status;
    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    const OutputDepth* chosen = nullptr;
    if (int status = AskDepth(session, depth, owner, &chosen)) return status;
    std::printf("PixelFormat_BitsPerPixel=%d\nPixelFormat_Compression=%d\n", chosen->bitsPerPixel,
                static_cast<int32_t>(chosen->compression));
    return kExitOk;
}

}  // namespace

extern const Command kOptionsCommand = {
    "options",
    "",
    "open the options dialog and print the depth chosen",
    kOptions,
    "Prints PixelFormat_BitsPerPixel and PixelFormat_Compression as the user confirmed them;\n"
    "Cancel prints \"cancelled\" and exits 1. Without --script the dialog needs a display.",
    "bmpx options --depth 8rle",
    &RunOptions};

}  // namespace bmpx
