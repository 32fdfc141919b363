/*
 * Keeps one host and one loaded module for the codec instances made on them: Open comes before
 * NewInstance, and either leaves its failure in error.
 */
#include "bmpx/module_session.h"

#include "bmpx/text.h"

namespace bmpx {

bool ModuleSession::Open(const Invocation& invocation) {
    strict = invocation.strict;
    if (module.Load(invocation.modulePath)) return true;
    error = module.error();
    return false;
}

bool ModuleSession::NewInstance(zefrt::Instance& out) {
    ZefResult r = zefrt::Instance::Create(module, host, out);
    if (r == kOk) return true;
    error = "could not make a codec instance: " + DescribeResult(r) + ".";
    return false;
}

}  // namespace bmpx
