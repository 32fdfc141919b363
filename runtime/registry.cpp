/*
 * Creates a dictionary for each successful NewEntry and keeps it with the ids and context; failed
 * calls record nothing.
 */
#include "runtime/registry.h"

namespace zefrt {

Registry::Registry(std::shared_ptr<Monitor> monitor) : Counted(std::move(monitor), "Registry") {}

ZefResult Registry::NewEntry(void* context, const ZefId* classId, const ZefId* interfaceId,
                             IZefDict** entry) {
    if (auto gate = Enter(Op::RegistryNewEntry); gate.failure) {
        if (entry) *entry = nullptr;
        return gate.failure;
    }
    if (!classId || !interfaceId || !entry) return kErrInvalid;
    Ref<Dict> dict = MakeRef<Dict>(sharedMonitor());
    *entry = dict.get();
    // Moving the Ref leaves the dictionary where it is, so the pointer handed out stays valid when
    // the vector grows.
    entries_.push_back(RegistryEntry{context, *classId, *interfaceId, std::move(dict)});
    return kOk;
}

}  // namespace zefrt
