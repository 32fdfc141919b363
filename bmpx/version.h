#pragma once

#include "bmpx/command.h"

namespace bmpx {
// Prints the project's version and the class version of the module it loads.
int PrintVersion(const Invocation& invocation);
}  // namespace bmpx
