// The BMP output side of `convert`: a codec instance's writer takes the
// input's pixel source and writes through WriteToStream into bmpx's own
// stream. The writer seeks (top-down rows go to their place, run-length
// output patches its sizes at the end), so a target that cannot seek gets the
// file through a SpillStore, copied out once complete.
#include <algorithm>
#include <cstdio>

#include "bmpx/io/bmp_input.h"
#include "bmpx/io/convert.h"
#include "bmpx/progress.h"
#include "bmpx/io/spill_store.h"
#include "bmpx/text.h"
#include "runtime/alpha_header_stream.h"
#include "runtime/dict.h"
#include "runtime/stream.h"

namespace bmpx {
namespace {

class SpillStream final : public zefrt::Stream {
  public:
    explicit SpillStream(std::shared_ptr<zefrt::Monitor> monitor)
        : Stream(std::move(monitor), "SpillStream") {}
    ~SpillStream() override { CloseQuietly(); }
    SpillStore& store() { return store_; }

  private:
    ZefResult DoOpen(int32_t) override { return kOk; }
    ZefResult DoClose() override { return kOk; }
    ZefResult DoRead(uint32_t position, void* buffer, uint32_t count, uint32_t* moved) override {
        const uint64_t n =
            position >= store_.size() ? 0 : std::min<uint64_t>(count, store_.size() - position);
        if (!store_.Read(position, static_cast<uint8_t*>(buffer), size_t(n))) return kErrInvalid;
        *moved = uint32_t(n);
        return kOk;
    }
    ZefResult DoWrite(uint32_t position, const void* buffer, uint32_t count) override {
        return store_.Write(position, static_cast<const uint8_t*>(buffer), count) ? kOk
                                                                                  : kErrInvalid;
    }
    ZefResult DoFlush() override { return kOk; }

    SpillStore store_;
};

// The reading side's reason for a failure with `code`, in words, or empty:
// the input's own problem, or the headers' reason where the code can only
// have come from the reader.
std::string ReadingReason(const ConvertInput& input, ZefResult code) {
    if (const std::string problem = input.Problem(); !problem.empty()) return problem;
    const bool fromReader =
        input.isBmp() && (!RefusalReason(input.probe()).empty() || code == kErrEndOfData);
    return fromReader ? FailureReason(input.probe(), code) : "";
}

// Whether the rows the writer takes carry alpha: a BMP whose alpha bytes are
// all 0 means none, as its other readings do.
bool SourceAlpha(ConvertInput& input) {
    if (!input.HasAlpha()) return false;
    return !input.isBmp() || !AlphaAllZero(input.source(), input.probe());
}

}  // namespace

bool WriteBmpOutput(ModuleSession& session, ConvertInput& input, const ConvertRequest& request,
                    const OutputFile& out, std::string* error) {
    const bool runLength = request.depth && request.depth->compression != 0;
    // Colours at 8 bits: a palette made here, unless the module's own is asked for.
    const bool adaptive = request.depth && request.depth->TakesIndices() &&
                          request.palette == PaletteChoice::kAdaptive && input.ColoursOnly();
    // The palette source keeps the rows itself and gives them in any order.
    if (!input.Prepare(session, runLength && !adaptive, error)) return false;
    zefrt::Ref<PaletteSource> palette;
    if (adaptive) {
        palette = zefrt::MakeRef<PaletteSource>(input.source(), PaletteMemoryBudget(),
                                                request.threads,
                                                session.host.sharedMonitor());
        if (!palette->Prepare(error)) {
            if (const ZefResult code = palette->sourceFailure()) {
                const std::string reason = ReadingReason(input, code);
                *error = !reason.empty() ? reason
                                         : "the module could not read it: " + DescribeResult(code);
            }
            return false;
        }
    }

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
    // The palette source counts its own passes (making the palette, mapping
    // and giving the rows) after the one that read the image for it.
    if (palette) {
        writer->SetSource(palette.get());
    } else {
        writer->SetSource(input.source());
    }

    zefrt::Ref<zefrt::FileStream> file;
    zefrt::Ref<SpillStream> spill;
    zefrt::Ref<zefrt::Stream> stream;
    if (out.seekable) {
        // The module's stream is the runtime's buffered one over our file.
        file = session.host.NewFileStream("/proc/self/fd/" + std::to_string(out.fd));
        stream = file;
    } else {
        spill = zefrt::MakeRef<SpillStream>(session.host.sharedMonitor());
        stream = spill;
    }
    const uint32_t bits = request.depth ? request.depth->bitsPerPixel : 24;
    if (zefrt::WritesAlphaHeader(bits, bits == 32 && SourceAlpha(input), request.header40))
        stream = zefrt::NewAlphaHeaderStream(stream, session.host.sharedMonitor());
    if (stream->Open(kStreamWrite, 2) != kOk) {
        *error = "cannot write it: " + (file ? file->lastError() : std::string("no stream"));
        return false;
    }
    stream->AddRef();  // the reference that WriteToStream gives up
    const ZefResult written = writer->WriteToStream(stream.get());
    // The file is complete only once the stream's buffer is on disk.
    const ZefResult flushed = stream->Flush();
    const ZefResult closed = stream->Close();
    if (written != kOk) {
        const std::string reason = ReadingReason(input, written);
        // A write the system refused (a full disk, a quota, a device error)
        // is named by its cause, as on the other outputs.
        const std::string stored = spill ? spill->store().error()
                                   : file && !file->lastError().empty()
                                       ? "writing failed: " + file->lastError()
                                       : "";
        *error = !reason.empty()   ? reason
                 : !stored.empty() ? stored
                                   : "the module could not write it: " + DescribeResult(written);
        return false;
    }
    if (flushed != kOk || closed != kOk) {
        *error = "cannot write it: " + (file ? file->lastError() : spill->store().error());
        return false;
    }
    if (spill && !spill->store().CopyTo(out.fd)) {
        *error = spill->store().error();
        return false;
    }
    const bool tookAlpha =
        input.decoded() ? input.TookAlpha() : request.depth && request.depth->bitsPerPixel == 32;
    if (input.HasAlpha() && !tookAlpha)
        Warn(ShowName(request.input) + ": the alpha channel is dropped, since a BMP file of " +
             std::to_string(request.depth ? request.depth->bitsPerPixel : 24) +
             " bits a pixel has none; --depth 32 keeps it.");
    return true;
}

}  // namespace bmpx
