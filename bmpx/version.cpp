// bmpx --version: the project's version and the class version of the module.
#include <cstdio>
#include <cstring>

#include "bmpx/module_session.h"
#include "bmpx/text.h"
#include "bmpx/version.h"

namespace bmpx {

int PrintVersion(const Invocation& invocation) {
    std::printf("bmpx %s\n", BMPX_VERSION);
    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    for (const ClassInfoEntry& e : session.module.classInfo()) {
        if (std::memcmp(&e.classId, &kCodecClassId, sizeof kCodecClassId) == 0) {
            std::printf("module %s, class version %s\n", session.module.path().c_str(),
                        FormatVersion(e.classVersion).c_str());
            return kExitOk;
        }
    }
    return Failure("the module does not offer the codec class.");
}

}  // namespace bmpx
