// bmpx convert IN OUT [--depth D] [--max-pixels N]: the input side turns IN
// into a pixel source (the module's reader for a BMP file, a decoded PNG or
// PAM/PPM/PGM otherwise), and the output side, chosen by OUT's extension,
// takes its rows: the module's writer for .bmp, a host receptor for .png,
// .pam and .ppm. Everything goes to a temporary file that then replaces OUT.
#include <string>

#include "bmpx/args.h"
#include "bmpx/bmp_input.h"
#include "bmpx/convert.h"
#include "bmpx/image_output.h"
#include "bmpx/safe_output.h"
#include "bmpx/text.h"

namespace bmpx {

namespace {

bool EndsWithBmp(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".bmp";
}

std::string Sentence(const std::string& name, std::string reason) {
    if (!reason.empty() && reason.back() != '.') reason += '.';
    return name + ": " + reason;
}

// A failed conversion: the BMP input's own fault when its headers show one,
// else the output's, else what the module or the decoder said.
std::string Blame(const ConvertRequest& request, const ConvertInput& input, const BmpProbe& probe,
                  uint32_t result, const std::string& outputProblem) {
    if (input.isBmp() && !RefusalReason(probe).empty())
        return Sentence(request.input, RefusalReason(probe));
    if (!outputProblem.empty()) return Sentence(request.output, outputProblem);
    if (input.isBmp()) return Sentence(request.input, FailureReason(probe, result));
    if (!input.Problem().empty()) return Sentence(request.input, input.Problem());
    return Sentence(request.input, "the conversion failed: " + DescribeResult(result));
}

// Into a PNG, PAM or PPM file through a host receptor.
bool WriteImageOutput(ConvertInput& input, ImageFormat format, bool keepAlpha,
                      const std::string& path, uint32_t* result, std::string* problem) {
    auto receptor = zefrt::MakeRef<ImageFileReceptor>(format, path, keepAlpha);
    *result = input.source()->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
    *problem = receptor->error();
    return *result == kOk && receptor->complete();
}

}  // namespace

int RunConvert(const Invocation& invocation) {
    ArgParser args(invocation.args, {}, {"--depth", "--max-pixels"});
    if (!args.error().empty()) return UsageError(args.error());
    if (args.positional().size() != 2)
        return UsageError("convert needs an input and an output file.");
    ConvertRequest request{args.positional()[0], args.positional()[1], nullptr};
    if (const auto depth = args.Value("--depth")) {
        request.depth = FindDepth(*depth);
        if (!request.depth)
            return UsageError("the depth " + *depth + " is not 8, 8rle, 16, 24 or 32.");
    }
    uint64_t maxPixels = 0;
    std::string error;
    if (!ParseMaxPixels(args, &maxPixels, &error)) return UsageError(error);
    ImageFormat format{};
    const bool bmpOut = EndsWithBmp(request.output);
    if (!bmpOut && !ImageFormatFor(request.output, &format))
        return UsageError("the output " + request.output +
                          " is not a .bmp, .png, .pam or .ppm file.");
    if (request.depth && !bmpOut) return UsageError("--depth applies to BMP output only.");

    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    ConvertInput input;
    if (!input.Open(session, request.input, &error)) return Failure(Sentence(request.input, error));
    BmpProbe probe;
    bool keepAlpha = true;
    if (input.isBmp()) {
        if (!ProbeFile(request.input, &probe, &error)) return Failure(error);
        if (std::string refusal = PixelLimitRefusal(request.input, probe, maxPixels);
            !refusal.empty())
            return Failure(refusal);
        // A 32-bit file whose alpha bytes are all 0 was written without alpha in mind.
        keepAlpha = !AlphaAllZero(input.source(), probe);
    }

    SafeOutput target;
    if (!target.Create(request.output, &error)) return Failure(Sentence(request.output, error));
    if (bmpOut) {
        if (!WriteBmpOutput(session, input, request, target.temporaryPath(), &error)) {
            const bool inputFault = input.isBmp() && !RefusalReason(probe).empty();
            return Failure(inputFault ? Sentence(request.input, RefusalReason(probe))
                                      : Sentence(request.output, error));
        }
    } else {
        uint32_t result = 0;
        std::string problem;
        if (!WriteImageOutput(input, format, keepAlpha, target.temporaryPath(), &result, &problem))
            return Failure(Blame(request, input, probe, result, problem));
    }
    if (!target.Commit(&error)) return Failure(Sentence(request.output, error));
    return kExitOk;
}

}  // namespace bmpx
