/*
 * Resolves format names to numeric ids by searching a constant table, behind a reference-counted
 * service object that passes the monitor's gate before each lookup.
 */
#include <cstring>

#include "runtime/counted.h"
#include "runtime/host.h"
#include "runtime/host_core.h"

namespace zefrt::detail {

namespace {

struct KnownFormat {
    const char* name;
    uint16_t id;
};
constexpr KnownFormat kFormats[] = {
    {"kZefCfFormat_TranslateBMP", kFormatIdTranslateBMP},
};

class FormatServices final : public Counted<IZefFormatServices> {
  public:
    explicit FormatServices(std::shared_ptr<Monitor> monitor)
        : Counted(std::move(monitor), "FormatServices") {}

    // Resolves a format name; an unknown name is kErrInvalid with nothing written.
    ZefResult FormatFromName(const char* name, uint16_t* formatId) override {
        if (auto gate = Enter(Op::FormatServicesFormatFromName); gate.failure) return gate.failure;
        if (!name || !formatId) return kErrInvalid;
        for (const KnownFormat& format : kFormats) {
            if (std::strcmp(format.name, name) == 0) {
                *formatId = format.id;
                return kOk;
            }
        }
        return kErrInvalid;
    }
};

}  // namespace

// The cast precedes the conversion to void*, so that a caller who turns the pointer back into
// IZefFormatServices gets that interface's address. The new object's first reference goes to the
// caller.
ZefResult NewFormatServices(const std::shared_ptr<HostCore>& core, void** out) {
    *out = static_cast<IZefFormatServices*>(new FormatServices(core->monitor));
    return kOk;
}

}  // namespace zefrt::detail
