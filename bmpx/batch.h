// `bmpx convert IN... --out-dir DIR`: the files of a batch shared among
// worker processes, a failing file not stopping the others.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bmpx/command.h"
#include "bmpx/module_session.h"

namespace bmpx {

// Does the work of file `index` on a module of its own, with `threads`
// threads for a PNG's compression; kExitOk, or kExitFailed with the
// sentence in `message`.
using BatchItem =
    std::function<int(ModuleSession& session, size_t index, int threads, std::string* message)>;

// Runs `convert` on every input in `jobs` worker processes that share the
// cores; prints each failure and the summary. kExitFailed when any file
// failed.
int RunBatch(const Invocation& invocation, const std::vector<std::string>& inputs,
             const std::vector<std::string>& targets, unsigned jobs, const BatchItem& convert);

}  // namespace bmpx
