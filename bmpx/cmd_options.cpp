// bmpx options [--depth D] [--script F] [--owner ID]: opens the
// module's options dialog at depth D and prints the two option entries the
// user confirmed. A script of user actions drives a headless dialog instead
// of a person at a display.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bmpx/args.h"
#include "bmpx/module_session.h"
#include "bmpx/text.h"
#include "runtime/dict.h"
#include "translator/platform/window_host.h"

namespace bmpx {

namespace {

struct DepthName {
    const char* name;
    int32_t bits;
    int32_t compression;
};
constexpr DepthName kDepthNames[] = {
    {"8", 8, 0}, {"8rle", 8, 1}, {"16", 16, 0}, {"24", 24, 0}, {"32", 32, 0},
};

bool ReadScript(const std::string& path, std::vector<win::ScriptAction>* actions,
                std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the script " + path + ".";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string problem;
    if (!win::ParseScript(text.str(), actions, &problem)) {
        *error = "the script " + path + " is not valid: " + problem;
        return false;
    }
    return true;
}

// An X window id in decimal or with 0x in front.
bool ParseWindowId(const std::string& text, uintptr_t* id) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || value == 0 || value > 0xFFFFFFFFull) return false;
    *id = static_cast<uintptr_t>(value);
    return true;
}

}  // namespace

int RunOptions(const Invocation& invocation) {
    ArgParser args(invocation.args, {}, {"--depth", "--script", "--owner"});
    if (!args.error().empty()) return UsageError(args.error());
    if (!args.positional().empty())
        return UsageError("options takes no arguments besides its options.");

    const DepthName* depth = &kDepthNames[3];
    if (auto name = args.Value("--depth")) {
        depth = nullptr;
        for (const DepthName& d : kDepthNames)
            if (*name == d.name) depth = &d;
        if (!depth)
            return UsageError("the depth '" + *name + "' is not one of 8, 8rle, 16, 24, 32.");
    }
    uintptr_t owner = 0;
    if (auto text = args.Value("--owner")) {
        if (!ParseWindowId(*text, &owner))
            return UsageError("the owner '" + *text + "' is not a window id.");
    }

    if (auto script = args.Value("--script")) {
        std::vector<win::ScriptAction> actions;
        std::string error;
        if (!ReadScript(*script, &actions, &error)) return Failure(error);
        win::SetBackend(win::Backend::kHeadless);
        win::InstallScript(std::move(actions));
    } else {
        win::SetBackend(win::Backend::kScreen);
        if (!win::CanShowDialogs())
            return Failure(
                "no display is reachable to show the options dialog on (is DISPLAY set?).");
    }

    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    zefrt::Instance instance;
    if (!session.NewInstance(instance)) return Failure(session.error);
    zefrt::Ref<IZefWriter> writer;
    if (ZefResult r = instance.Get(writer))
        return Failure("the module gave no writer: " + DescribeResult(r) + ".");

    zefrt::Ref<zefrt::Dict> start = session.host.NewDict();
    start->SetInt32("PixelFormat_BitsPerPixel", depth->bits);
    start->SetInt32("PixelFormat_Compression", depth->compression);
    if (ZefResult r = writer->SetOptions(start.get()))
        return Failure("the module refused the depth: " + DescribeResult(r) + ".");

    zefrt::Ref<IZefDict> chosen;
    ZefResult r = writer->EditOptions(owner, chosen.put());
    if (r == kErrCancelled) return Failure("cancelled");
    if (r != kOk) return Failure("the options dialog failed: " + DescribeResult(r) + ".");
    int32_t bits = 0;
    int32_t compression = 0;
    if (chosen->Get(kDictInt32, &bits, 4, "PixelFormat_BitsPerPixel") ||
        chosen->Get(kDictInt32, &compression, 4, "PixelFormat_Compression"))
        return Failure("the options dialog gave no depth.");
    std::printf("PixelFormat_BitsPerPixel=%d\nPixelFormat_Compression=%d\n", bits, compression);
    return kExitOk;
}

}  // namespace bmpx
