// What bmpx says about itself, all of it made from the commands' entries and
// the global options: `bmpx --help`, `bmpx COMMAND --help` and the manual
// page that the build writes.
#pragma once

#include <cstdio>

#include "bmpx/command.h"

namespace bmpx {

void PrintHelp(FILE* out);
void PrintCommandHelp(FILE* out, const Command& command);
// The manual page, bmpx(1), in roff.
void PrintManPage(FILE* out);

}  // namespace bmpx
