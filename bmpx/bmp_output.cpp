// The BMP output side of `convert`: a codec instance's writer takes the
// input's pixel source and writes through WriteToStream into bmpx's own file
// stream, so the length of the path is no limit.
#include <cstdio>

#include "bmpx/convert.h"
#include "bmpx/text.h"
#include "runtime/dict.h"

namespace bmpx {

bool WriteBmpOutput(ModuleSession& session, ConvertInput& input, const ConvertRequest& request,
                    const std::string& path, std::string* error) {
    const bool runLength = request.depth && request.depth->compression != 0;
    if (!input.Prepare(session, runLength, error)) return false;

    zefrt::Instance instance;
    if (!session.NewInstance(instance)) {
        *error = session.error;
        return false;
    }
    zefrt::Ref<IZefWriter> writer;
    if (ZefResult r = instance.Get(writer)) {
        *error = "the module offers no writer: " + DescribeResult(r) + ".";
        return false;
    }
    if (request.depth) {
        zefrt::Ref<zefrt::Dict> options = session.host.NewDict();
        options->SetInt32("PixelFormat_BitsPerPixel", request.depth->bitsPerPixel);
        options->SetInt32("PixelFormat_Compression",
                          static_cast<int32_t>(request.depth->compression));
        if (ZefResult r = writer->SetOptions(options.get())) {
            *error = "the module refused the depth: " + DescribeResult(r) + ".";
            return false;
        }
    }
    writer->SetSource(input.source());

    zefrt::Ref<zefrt::FileStream> stream = session.host.NewFileStream(path);
    if (stream->Open(kStreamWrite, 2) != kOk) {
        *error = "cannot write " + path + ": " + stream->lastError();
        return false;
    }
    stream->AddRef();  // the reference that WriteToStream gives up
    const ZefResult written = writer->WriteToStream(stream.get());
    // The file is complete only once the stream's buffer is on disk.
    const ZefResult flushed = stream->Flush();
    const ZefResult closed = stream->Close();
    if (written != kOk) {
        const std::string problem = input.Problem();
        // The reading side's reason, where the code can only have come from there.
        const bool fromReader =
            input.isBmp() && (!RefusalReason(input.probe()).empty() || written == kErrEndOfData);
        const std::string refusal = fromReader ? FailureReason(input.probe(), written) : "";
        *error = !problem.empty()   ? problem
                 : !refusal.empty() ? refusal
                                    : "the module could not write it: " + DescribeResult(written);
        return false;
    }
    if (flushed != kOk || closed != kOk) {
        *error = "cannot write " + path + ": " + stream->lastError();
        return false;
    }
    const bool tookAlpha =
        input.decoded() ? input.TookAlpha() : request.depth && request.depth->bitsPerPixel == 32;
    if (input.HasAlpha() && !tookAlpha) {
        std::fprintf(stderr, "bmpx: warning: %s: the alpha channel is dropped at %s bits\n",
                     request.input.c_str(), request.depth ? request.depth->name : "24");
    }
    return true;
}

}  // namespace bmpx
