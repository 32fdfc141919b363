// bmpx classes: the class-info array exactly as DllGetClassInfo hands it to a
// host, the class-factory entry first.
#include <cstdio>
#include <cstring>

#include "bmpx/module_session.h"
#include "bmpx/text.h"

namespace bmpx {

namespace {

int RunClasses(const Invocation& invocation) {
    if (!invocation.args.empty()) return UsageError("classes takes no arguments.");
    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);

    ClassInfoEntry* entries = nullptr;
    IZefAllocator* allocator = session.host.allocator();
    ZefResult r = session.module.exports().getClassInfo(allocator, &entries);
    if (r != kOk || !entries)
        return Failure("the module did not list its classes: " + DescribeResult(r) + ".");

    static const ZefId kZero{};
    std::printf("%-38s  %-13s  %-38s  %s\n", "class id", "class version", "interface id",
                "interface version");
    for (const ClassInfoEntry* e = entries;; ++e) {
        bool terminator = std::memcmp(&e->classId, &kZero, sizeof kZero) == 0 &&
                          std::memcmp(&e->interfaceId, &kZero, sizeof kZero) == 0;
        if (terminator) break;
        std::printf("%-38s  %-13s  %-38s  %u\n", FormatId(e->classId).c_str(),
                    FormatVersion(e->classVersion).c_str(), FormatId(e->interfaceId).c_str(),
                    e->interfaceVersion);
    }
    allocator->Free(entries);  // the array belongs to the host
    return kExitOk;
}

}  // namespace

extern const Command kClassesCommand = {
    "classes",
    "",
    "list the classes and interfaces the module offers",
    {},
    "The class-info array exactly as DllGetClassInfo hands it to a host, the class-factory\n"
    "entry first: class id, class version, interface id, interface version.",
    "bmpx classes",
    &RunClasses};

}  // namespace bmpx
