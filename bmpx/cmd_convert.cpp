// bmpx convert IN OUT [--depth 8|8rle|16|24|32] [--ask [--script F]]: reads IN
// (BMP through the module, PNG, binary PAM/PPM/PGM) and writes OUT in the kind
// its extension names; --ask lets the user pick a BMP depth in the options
// dialog first. The output goes to a temporary file beside OUT that replaces OUT
// only when it is complete.
#include <algorithm>
#include <cctype>
#include <new>

#include "bmpx/args.h"
#include "bmpx/ask_options.h"
#include "bmpx/bmp_input.h"
#include "bmpx/convert.h"
#include "bmpx/image_output.h"
#include "bmpx/safe_output.h"

namespace bmpx {
namespace {

using OutputSide = bool (*)(ModuleSession&, ConvertInput&, const ConvertRequest&,
                            const std::string& path, std::string* error);

struct OutputKind {
    const char* extension;
    OutputSide write;
    bool takesDepth;
};

// One line per output kind.
const OutputKind kOutputs[] = {
    {".bmp", &WriteBmpOutput, true},
    {".png", &WritePngOutput, false},
    {".pam", &WritePamOutput, false},
    {".ppm", &WritePpmOutput, false},
};

const OutputKind* OutputFor(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const OutputKind& kind : kOutputs)
        if (extension == kind.extension) return &kind;
    return nullptr;
}

const Option kOptions[] = {
    {"--depth", "8|8rle|16|24|32", "the depth of BMP output (default 24)"},
    {"--ask", nullptr, "choose the BMP depth in the module's options dialog first"},
    {"--script", "FILE", "with --ask: drive a headless dialog with the user actions in FILE"},
    kMaxPixelsOption,
};

int Convert(const Invocation& invocation) {
    ArgParser args(invocation, kConvertCommand);
    if (!args.error().empty()) return UsageError(args.error());
    if (args.positional().size() != 2)
        return UsageError("convert needs an input file and an output file.");
    ConvertRequest request{args.positional()[0], args.positional()[1], nullptr};
    const OutputKind* output = OutputFor(request.output);
    if (!output)
        return UsageError("the output file " + request.output +
                          " must end in .bmp, .png, .pam or .ppm.");
    uint64_t maxPixels = 0;
    std::string limitError;
    if (!ParseMaxPixels(args, &maxPixels, &limitError)) return UsageError(limitError);
    if (std::optional<std::string> depth = args.Value("--depth")) {
        if (!output->takesDepth) return UsageError("--depth applies only to BMP output.");
        request.depth = FindDepth(*depth);
        if (!request.depth)
            return UsageError("the depth must be " + DepthNameList(", ", " or ") + ".");
    }
    const bool ask = args.Has("--ask");
    if (ask && !output->takesDepth) return UsageError("--ask applies only to BMP output.");
    if (!ask && args.Value("--script")) return UsageError("--script goes with --ask.");
    if (ask) {
        if (int status = PrepareOptionsDialog(args.Value("--script"))) return status;
    }

    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    std::string error;
    ConvertInput input;
    if (!input.Open(session, request.input, maxPixels, &error))
        return Failure(error.rfind(request.input + ":", 0) == 0
                           ? error
                           : "cannot read " + request.input + ": " + error + ".");
    // The user picks the depth before anything is written; Cancel writes nothing.
    if (ask) {
        if (int status = AskDepth(session, request.depth, 0, &request.depth)) return status;
    }
    SafeOutput target;
    if (!target.Create(request.output, &error))
        return Failure("cannot write " + request.output + ": " + error + ".");
    if (!output->write(session, input, request, target.temporaryPath(), &error))
        return Failure("cannot convert " + request.input + " to " + request.output + ": " + error +
                       ".");
    if (!target.Commit(&error))
        return Failure("cannot write " + request.output + ": " + error + ".");
    return kExitOk;
}

int RunConvert(const Invocation& invocation) {
    try {
        return Convert(invocation);
    } catch (const std::bad_alloc&) {
        return Failure("there is not enough memory for the conversion.");
    }
}

}  // namespace

extern const Command kConvertCommand = {
    "convert",
    "IN OUT",
    "convert between BMP, PNG, PAM and PPM",
    kOptions,
    "IN is a BMP (read through the module), PNG, PAM, PPM or PGM file, told by its first\n"
    "bytes; OUT's extension picks what is written: .bmp through the module, .png, .pam or\n"
    ".ppm. OUT is replaced only once it is complete.",
    "bmpx convert photo.png photo.bmp --depth 8rle",
    &RunConvert};

}  // namespace bmpx
