// The one list of bmpx's commands. Each command's entry, with its help,
// lives in its own file beside this one; a new command adds its line here.
#include "bmpx/command.h"

namespace bmpx {

extern const Command kConvertCommand;

extern const Command kInfoCommand;
extern const Command kCheckCommand;

extern const Command kDemoCommand;
extern const Command kTraceCommand;

extern const Command kViewCommand;
extern const Command kOptionsCommand;

extern const Command kClassesCommand;
extern const Command kRegisterCommand;

namespace {
// In the order `bmpx --help` lists them.
const Command* const kCommands[] = {
    &kConvertCommand, &kInfoCommand,    &kCheckCommand,   &kDemoCommand,     &kTraceCommand,
    &kViewCommand,    &kOptionsCommand, &kClassesCommand, &kRegisterCommand,
};
}  // namespace

std::span<const Command* const> Commands() {
    return kCommands;
}

}  // namespace bmpx
