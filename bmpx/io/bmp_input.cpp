#include "bmpx/io/bmp_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "bmpx/args.h"
#include "bmpx/text.h"
#include "runtime/bmp_adapter.h"
#include "runtime/door/reading.h"
#include "runtime/door/shared_module.h"
#include "runtime/receptor_base.h"

namespace bmpx {

namespace {

// Lets every row go.
class DiscardSink final : public zefrt::door::RowSink {
  public:
    zefrt::door::Failure Begin(const bmpt_image&) override { return {}; }
};

// Takes whatever is offered first and lets the rows go.
class DiscardRows final : public zefrt::ReceptorPixelsBase {
  public:
    ZefResult SelectFormat(int32_t layoutCount, PixelLayout*, int32_t sizeCount, ImageSize*,
                           uint32_t, int32_t rowOrderCount, int32_t*) override {
        return layoutCount > 0 && sizeCount > 0 && rowOrderCount > 0 ? kOk : kErrInvalid;
    }
    ZefResult BeginImage(const ImageDescription*) override { return kOk; }
    ZefResult PutRow(int32_t, const uint8_t*, int32_t) override { return kOk; }
    ZefResult EndImage() override { return kOk; }
};

}  // namespace

bool ParseMaxPixels(const ArgParser& args, uint64_t* maxPixels, std::string* error) {
    *maxPixels = kDefaultMaxPixels;
    const std::optional<std::string> text = args.Value("--max-pixels");
    if (!text) return true;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text->c_str(), &end, 10);
    if (text->empty() || (*text)[0] == '-' || *end != '\0' || errno == ERANGE) {
        *error = "the option --max-pixels needs a whole number of pixels, 0 for no limit.";
        return false;
    }
    *maxPixels = n;
    return true;
}

std::string BmpInput::Failure(uint32_t result) const {
    return name + ": " + FailureReason(probe, result) + ".";
}

BmpReading ReadingOf(const ModuleSession& session) {
    return session.strict ? BmpReading::kModule : BmpReading::kAdapted;
}

bool ProbeFile(const std::string& path, const std::string& name, BmpReading reading,
               BmpProbe* probe, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    struct stat st {};
    if (!file || ::stat(path.c_str(), &st) != 0) {
        *error = name + ": cannot be read: " + std::strerror(errno) + ".";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = name + ": is not a regular file.";
        return false;
    }
    std::vector<uint8_t> head(kProbeBytes);
    file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(size_t(file.gcount()));
    *probe = ProbeBmp(head, uint64_t(st.st_size), reading);
    return true;
}

std::string PixelLimitRefusal(const std::string& name, const BmpProbe& p, uint64_t maxPixels) {
    const bool sized = p.signature && p.refusal != BmpRefusal::kHeaderVersion && p.width > 0;
    if (!sized) return "";
    return PixelLimitRefusal(name, p.width, p.Rows(), maxPixels);
}

std::string PixelLimitRefusal(const std::string& name, int64_t width, uint64_t rows,
                              uint64_t maxPixels) {
    if (width <= 0) return "";
    const std::string sentence = zefrt::door::PixelLimitSentence(uint64_t(width), rows, maxPixels);
    if (sentence.empty()) return "";
    return name + ": " + sentence + "; --max-pixels N raises it (0 for no limit).";
}

bool OpenBmpInput(ModuleSession& session, const std::string& path, const std::string& name,
                  uint64_t maxPixels, BmpInput* input, std::string* error) {
    input->name = name;
    if (!ProbeFile(path, name, ReadingOf(session), &input->probe, error)) return false;
    input->probed = true;
    if (std::string refusal = PixelLimitRefusal(input->name, input->probe, maxPixels);
        !refusal.empty()) {
        *error = refusal;
        return false;
    }
    if (!session.NewInstance(input->instance)) {
        *error = session.error;
        return false;
    }
    if (ZefResult r = input->instance.Get(input->reader); r != kOk) {
        *error = "the module offers no reader: " + DescribeResult(r) + ".";
        return false;
    }
    input->storage = session.host.AddFile(path);
    bool rgbOnly = false;  // no pixels are kept here: the alpha does not matter
    if (!AdaptInput(session, &input->storage, &input->probe, &rgbOnly, error)) {
        *error = input->name + ": " + *error + ".";
        return false;
    }
    input->reader->SetStorage(&input->storage);
    return true;
}

bool AdaptInput(ModuleSession& session, StorageSpec* storage, BmpProbe* probe, bool* rgbOnly,
                std::string* error) {
    *rgbOnly = false;
    if (session.strict) return true;
    zefrt::BmpAdaptation adaptation;
    if (ZefResult r = zefrt::AdaptBmp(session.host, *storage, &adaptation); r != kOk) {
        *error = "cannot read it: " + DescribeResult(r);
        return false;
    }
    *storage = adaptation.storage;
    probe->adapted = adaptation.adapted;
    probe->transcoded = adaptation.masks == zefrt::MaskReading::kTranscoded;
    probe->masksUnsound = adaptation.masks == zefrt::MaskReading::kUnsound;
    *rgbOnly = adaptation.adapted && adaptation.RgbOnly();
    return true;
}

bool AlphaAllZero(IZefReader* source, const BmpProbe& probe) {
    if (!probe.ReadsAlpha() || probe.AlphaStated()) return false;
    return zefrt::door::ScanAlpha(source) == kOk;
}

zefrt::door::Failure DecodeFile(const ModuleSession& session, const std::string& path,
                                uint64_t maxPixels, bool* beforeDecode) {
    // The door reads through the session's module. Loaded there it stays for
    // the process, which only writes would notice (the dither carries on).
    if (zefrt::door::Failure f = zefrt::door::LoadSharedModule(session.module.path())) return f;
    zefrt::door::ReadOptions options;
    options.strict = session.strict;
    options.maxPixels = maxPixels;
    zefrt::door::Input input;
    input.path = path;
    zefrt::door::ParsedInput parsed;
    zefrt::door::Failure failure = zefrt::door::ParseInput(input, options, &parsed);
    *beforeDecode = bool(failure);
    if (failure) {
        const BmpHeader& h = parsed.header;
        if (h.width > 0 && failure.reason == zefrt::door::PixelLimitSentence(
                                                 uint64_t(h.width), uint64_t(h.height), maxPixels))
            failure.reason += "; --max-pixels N raises it (0 for no limit)";
        return failure;
    }
    DiscardSink rows;
    return zefrt::door::ReadParsed(input, std::move(parsed), BMPT_LAYOUT_STORED, options, rows);
}

uint32_t DecodeAndDiscard(IZefReader* source) {
    return source->ReadImage(DiscardingReceptor().get(), &kIdIZefReceptorPixels);
}

zefrt::Ref<IZefReceptorPixels> DiscardingReceptor() {
    return zefrt::MakeRef<DiscardRows>();
}

}  // namespace bmpx
