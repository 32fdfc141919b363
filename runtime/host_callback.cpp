/*
 * Answers the module's requests for host services and keeps the set of open resource tokens.
 * CreateInstance wraps Create, so that each outcome, injected faults included, reaches the
 * observer from one place. The tokens and the last module handle are kept in the shared core,
 * where Host reads them.
 */
#include "runtime/counted.h"
#include "runtime/dict.h"
#include "runtime/host_core.h"

namespace zefrt::detail {

HostCore::HostCore() = default;

// Runs while HostCore is still being built: monitor is declared before callback there, so it
// already exists when it is dereferenced here.
HostCallback::HostCallback(HostCore& core) : Resident(*core.monitor), core_(core) {}

ZefResult HostCallback::CreateInstance(const ZefId* classId, const ZefId* interfaceId, void** out) {
    const ZefResult result = Create(classId, interfaceId, out);
    Monitor& monitor = *core_.monitor;
    if (monitor.observed()) {
        const char* asked = !interfaceId                                   ? "none"
                            : SameId(*interfaceId, kIdIZefDictFactory)     ? "IZefDictFactory"
                            : SameId(*interfaceId, kIdIZefFormatServices)  ? "IZefFormatServices"
                            : SameId(*interfaceId, kIdIZefStorageServices) ? "IZefStorageServices"
                                                                           : "another";
        monitor.Observe(Op::HostCreateInstance, {{"interface", asked}}, result);
    }
    return result;
}

ZefResult HostCallback::Create(const ZefId* classId, const ZefId* interfaceId, void** out) {
    Monitor& monitor = *core_.monitor;
    if (auto gate = monitor.Enter(Op::HostCreateInstance); gate.failure) {
        // The caller's pointer is cleared on an injected fault too, so it does not keep an old
        // value.
        if (out) *out = nullptr;
        return gate.failure;
    }
    if (!out) return kErrInvalid;
    *out = nullptr;
    if (!classId || !interfaceId || !SameId(*classId, kServicesClassId)) return kErrNoInterface;
    if (SameId(*interfaceId, kIdIZefDictFactory)) {
        *out = static_cast<IZefDictFactory*>(new DictFactory(core_.monitor));
        return kOk;
    }
    // These services take a shared hold on the core, so the core must itself be owned by a
    // shared_ptr, as Host does with make_shared; the dictionary factory needs just the monitor.
    if (SameId(*interfaceId, kIdIZefFormatServices))
        return NewFormatServices(core_.shared_from_this(), out);
    if (SameId(*interfaceId, kIdIZefStorageServices))
        return NewStorageServices(core_.shared_from_this(), out);
    return kErrNoInterface;
}

void* HostCallback::BeginResources(void* moduleHandle, uintptr_t* token) {
    if (auto gate = monitor_.Enter(Op::HostBeginResources); gate.failure) return nullptr;
    core_.lastResourceModule = moduleHandle;
    // Tokens count up from 1. A caller that passes no token pointer still gets its handle back,
    // but has nothing to return.
    if (token) {
        *token = core_.nextToken++;
        core_.tokens.insert(*token);
    }
    return moduleHandle;
}

ZefResult HostCallback::EndResources(void*, uintptr_t token) {
    if (auto gate = monitor_.Enter(Op::HostEndResources); gate.failure) return gate.failure;
    // erase gives 1 for an open token and 0 otherwise, so returning the same token twice gives
    // kErrInvalid the second time.
    return core_.tokens.erase(token) ? kOk : kErrInvalid;
}

}  // namespace zefrt::detail
