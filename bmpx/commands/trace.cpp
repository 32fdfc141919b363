// bmpx trace FILE [--json]: what an import of FILE does, call by call, as
// the runtime's monitor observes it: each host call the module makes (stream
// opens, reads, seeks, allocations, services) and each call on the receptor
// (SelectFormat, BeginImage, every PutRow, EndImage), one line each, in order.
#include <cstdio>
#include <string>
#include <vector>

#include "bmpx/args.h"
#include "bmpx/io/bmp_input.h"
#include "bmpx/io/standard_input.h"
#include "bmpx/text.h"
#include "runtime/observed_receptor.h"

namespace bmpx {

// This command's entry, with its help, at the end of the file.
extern const Command kTraceCommand;

namespace {

const Option kOptions[] = {
    {"--json", nullptr, "one JSON object a line: \"op\", the arguments, \"result\""},
    kMaxPixelsOption,
};

std::string ResultName(ZefResult result) {
    if (result == kOk) return "ok";
    return ResultCodeName(result);
}

bool IsNumber(const std::string& text) {
    if (text.empty() || text.size() > 18) return false;
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return text != "-";
}

class Printer final : public zefrt::CallObserver {
  public:
    explicit Printer(bool json) : json_(json) {}
    void OnCall(zefrt::Op op, std::span<const zefrt::CallArgument> arguments,
                ZefResult result) override {
        Print(zefrt::OpName(op), arguments, result);
    }

    void Print(const std::string& name, std::span<const zefrt::CallArgument> arguments,
               ZefResult result) {
        std::string line;
        if (json_) {
            line = "{\"op\": " + JsonString(name);
            for (const zefrt::CallArgument& a : arguments) {
                line += ", ";
                line += JsonString(std::string(a.name));
                line += ": ";
                line += IsNumber(a.value) ? a.value : JsonString(a.value);
            }
            line += ", \"result\": " + JsonString(ResultName(result)) + "}";
        } else {
            line = name;
            for (const zefrt::CallArgument& a : arguments) {
                line += ' ';
                line += a.name;
                line += '=';
                line += ShowName(a.value);
            }
            line += " -> " + ResultName(result);
        }
        std::fputs((line + "\n").c_str(), stdout);
    }

  private:
    bool json_;
};

int RunTrace(const Invocation& invocation) {
    ArgParser args(invocation, kTraceCommand);
    if (!args.error().empty()) return UsageError(args.error());
    if (args.positional().size() != 1) return UsageError("trace needs one BMP file.");
    uint64_t maxPixels = 0;
    std::string error;
    if (!ParseMaxPixels(args, &maxPixels, &error)) return UsageError(error);
    const std::string& file = args.positional()[0];
    std::vector<std::string> paths;
    if (int status = OpenablePaths({file}, &paths)) return status;
    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    // Observed from the making of the codec instance and its reader, whose
    // interface objects come from the host's allocator, to their release.
    Printer printer(args.Has("--json"));
    zefrt::Monitor& monitor = *session.host.sharedMonitor();
    monitor.SetObserver(&printer);
    BmpInput input;
    if (!OpenBmpInput(session, paths[0], ShowName(file), maxPixels, &input, &error)) {
        monitor.SetObserver(nullptr);
        return Failure(error);
    }
    ZefResult result;
    {
        auto observed = zefrt::MakeRef<zefrt::ObservedReceptor>(DiscardingReceptor().get(),
                                                                session.host.sharedMonitor());
        result = input.reader->ReadImage(observed.get(), &kIdIZefReceptorPixels);
        // The import's own result, in the same form, as it returns.
        printer.Print("IZefReader::ReadImage", {}, result);
    }
    input.reader.reset();
    input.instance.Reset();
    monitor.SetObserver(nullptr);
    FlushStandardOutput();
    return result == kOk ? kExitOk : Failure(input.Failure(result));
}

}  // namespace

extern const Command kTraceCommand = {
    "trace",
    "FILE",
    "show what an import of a BMP file does, call by call",
    kOptions,
    "One line per call, in order, from the runtime's own accounting: the operation's name,\n"
    "then its arguments and its result. Host calls the module makes (stream opens, reads,\n"
    "seeks, allocations, services) and every call on the receptor: SelectFormat with what\n"
    "was offered and chosen, BeginImage with the description, each PutRow with its row and\n"
    "byte count, EndImage. Traced from the making of the reader to its release. - is\n"
    "standard input.",
    "bmpx trace icon.bmp\nbmpx trace icon.bmp --json | grep PutRow",
    &RunTrace};

}  // namespace bmpx
