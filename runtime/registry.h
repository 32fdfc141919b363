// The registry: NewEntry records class, interface, context and an entry
// dictionary that the registry owns; entries stay in insertion order.
#pragma once

#include <vector>

#include "runtime/counted.h"
#include "runtime/dict.h"
#include "runtime/export.h"
#include "runtime/ref.h"

namespace zefrt {

struct RegistryEntry {
    void* context;
    ZefId classId;
    ZefId interfaceId;
    Ref<Dict> dict;  // the registry's own reference
};

class ZEFRT_API Registry final : public Counted<IZefRegistry> {
  public:
    explicit Registry(std::shared_ptr<Monitor> monitor = {});

    ZefResult Reserved3() override { return kErrInvalid; }
    ZefResult Reserved4() override { return kErrInvalid; }
    ZefResult Reserved5() override { return kErrInvalid; }
    ZefResult Reserved6() override { return kErrInvalid; }
    // Hands out the entry's dictionary without a reference: it belongs to the registry.
    ZefResult NewEntry(void* context, const ZefId* classId, const ZefId* interfaceId,
                       IZefDict** entry) override;

    const std::vector<RegistryEntry>& entries() const { return entries_; }

  private:
    std::vector<RegistryEntry> entries_;
};

}  // namespace zefrt
