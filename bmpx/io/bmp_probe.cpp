#include "bmpx/io/bmp_probe.h"

#include "bmpx/text.h"
#include "runtime/bmp_adapter.h"
#include "runtime/door/failure.h"
#include "translator/format/refusal_text.h"
#include "translator/host/result_codes.h"

namespace bmpx {

uint64_t BmpProbe::StoredRowBytes() const {
    if (width <= 0) return 0;
    return ((uint64_t(bits) * uint64_t(width) + 7) / 8 + 3) & ~uint64_t{3};
}

bool BmpProbe::ReadsAlpha() const {
    return transcoded ? zefrt::AdaptedAlpha(*this) : AlphaFromFile();
}

std::string BmpProbe::CompressionName() const {
    return ::CompressionName(static_cast<const BmpHeader&>(*this));
}

BmpProbe ProbeBmp(const std::vector<uint8_t>& head, uint64_t fileSize, BmpReading reading) {
    BmpProbe p;
    p.fileSize = fileSize;
    p.reading = reading;
    p.refusal = ParseBmp(head.data(), head.size(), fileSize, &p, nullptr, reading);
    return p;
}

std::string RefusalReason(const BmpProbe& p) {
    return zefrt::door::Refusal(p.refusal, p).reason;
}

std::string FailureReason(const BmpProbe& p, uint32_t result) {
    if (p.refusal != BmpRefusal::kNone) return RefusalReason(p);
    return zefrt::door::DecodeFailure(p, result).reason;
}

}  // namespace bmpx
