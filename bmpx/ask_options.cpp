#include "bmpx/ask_options.h"

#include <fstream>
#include <sstream>

#include "bmpx/text.h"
#include "runtime/dict.h"
#include "translator/platform/window_host.h"

namespace bmpx {

namespace {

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

}  // namespace

int PrepareOptionsDialog(const std::optional<std::string>& scriptPath) {
    if (scriptPath) {
        std::vector<win::ScriptAction> actions;
        std::string error;
        // The script is read and parsed in full before the backend changes, so a bad script leaves
        // the backend as it was.
        if (!ReadScript(*scriptPath, &actions, &error)) return Failure(error);
        win::SetBackend(win::Backend::kHeadless);
        win::InstallScript(std::move(actions));
        return kExitOk;
    }
    win::SetBackend(win::Backend::kScreen);
    if (!win::CanShowDialogs())
        return Failure("no display is reachable to show the options dialog on (is DISPLAY set?).");
    return kExitOk;
}

int AskDepth(ModuleSession& session, const OutputDepth* start, uintptr_t owner,
             const OutputDepth** chosen) {
    zefrt::Instance instance;
    if (!session.NewInstance(instance)) return Failure(session.error);
    zefrt::Ref<IZefWriter> writer;
    if (ZefResult r = instance.Get(writer))
        return Failure("the module gave no writer: " + DescribeResult(r) + ".");
    if (!start) start = FindDepth("24");
    zefrt::Ref<zefrt::Dict> options = session.host.NewDict();
    options->SetInt32("PixelFormat_BitsPerPixel", start->bitsPerPixel);
    options->SetInt32("PixelFormat_Compression", static_cast<int32_t>(start->compression));
    if (ZefResult r = writer->SetOptions(options.get()))
        return Failure("the module refused the depth: " + DescribeResult(r) + ".");

    zefrt::Ref<IZefDict> edited;
    ZefResult r = writer->EditOptions(owner, edited.put());
    if (r == kErrCancelled) return Failure("cancelled");
    if (r != kOk) return Failure("the options dialog failed: " + DescribeResult(r) + ".");
    int32_t bits = 0;
    int32_t compression = 0;
    if (edited->Get(kDictInt32, &bits, 4, "PixelFormat_BitsPerPixel") ||
        edited->Get(kDictInt32, &compression, 4, "PixelFormat_Compression") ||
        !(*chosen = FindDepthByEntries(bits, compression)))
        return Failure("the options dialog gave no depth.");
    return kExitOk;
}

}  // namespace bmpx
