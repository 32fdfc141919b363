// bmpx convert IN OUT: the input side gives a pixel source (the module's
// reader for a .bmp), the output side takes its rows (a host receptor that
// writes .png, .pam or .ppm). Each side is chosen by the file's extension.
#include <cstdio>
#include <string>

#include "bmpx/args.h"
#include "bmpx/bmp_input.h"
#include "bmpx/image_output.h"
#include "bmpx/module_session.h"
#include "bmpx/text.h"

namespace bmpx {

namespace {

bool IsBmpName(const std::string& path) {
    if (path == "-") return true;
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".bmp";
}

// A BMP file into a PNG, PAM or PPM file.
int BmpToImage(ModuleSession& session, const std::string& in, const std::string& out,
               ImageFormat format, uint64_t maxPixels) {
    BmpInput input;
    std::string error;
    if (!OpenBmpInput(session, in, maxPixels, &input, &error)) return Failure(error);
    // A 32-bit file whose alpha bytes are all 0 was written without alpha in mind.
    const bool keepAlpha = !AlphaAllZero(input);
    auto receptor = zefrt::MakeRef<ImageFileReceptor>(format, out, keepAlpha);
    input.reader->SetStorage(&input.storage);
    const ZefResult r = input.reader->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
    if (!receptor->error().empty()) return Failure(out + ": " + receptor->error() + ".");
    if (r != kOk) return Failure(input.Failure(r));
    if (!receptor->Commit()) return Failure(out + ": " + receptor->error() + ".");
    return kExitOk;
}

}  // namespace

int RunConvert(const Invocation& invocation) {
    ArgParser args(invocation.args, {}, {"--depth", "--max-pixels"});
    if (!args.error().empty()) return UsageError(args.error());
    if (args.positional().size() != 2) return UsageError("convert needs an input and an output file.");
    const std::string& in = args.positional()[0];
    const std::string& out = args.positional()[1];
    uint64_t maxPixels = 0;
    std::string error;
    if (!ParseMaxPixels(args, &maxPixels, &error)) return UsageError(error);

    ImageFormat format;
    const bool imageOut = ImageFormatFor(out, &format);
    if (!IsBmpName(in)) return UsageError("the input " + in + " is not a .bmp file.");
    if (!imageOut) return UsageError("the output " + out + " is not a .png, .pam or .ppm file.");
    if (args.Has("--depth") || args.Value("--depth"))
        return UsageError("--depth applies to BMP output only.");

    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    return BmpToImage(session, in, out, format, maxPixels);
}

}  // namespace bmpx
