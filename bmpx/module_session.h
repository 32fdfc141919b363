// Loading the module named on the command line (or the one the runtime finds) and
// making codec instances on it, with one sentence for whatever fails.
#pragma once

#include <string>

#include "bmpx/command.h"
#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"

namespace bmpx {

struct ModuleSession {
    zefrt::Host host;
    zefrt::Module module;
    std::string error;    // the sentence when Open or NewInstance failed
    bool strict = false;  // --strict: no adapting of BMP headers

    // Loads the module of the invocation.
    bool Open(const Invocation& invocation);
    // A new codec instance on the loaded module.
    bool NewInstance(zefrt::Instance& out);
};

}  // namespace bmpx
