#include "runtime/counted.h"
#include "runtime/dict.h"
#include "runtime/host_core.h"

namespace zefrt::detail {

HostCore::HostCore() = default;

ZefResult HostCallback::QueryInterface(const ZefId* interfaceId, void** out) {
    if (auto gate = core_.monitor->Enter(Op::HostQueryInterface); gate.failure) return gate.failure;
    if (!interfaceId || !out) return kErrInvalid;
    if (SameId(*interfaceId, kIdIZefHost) || SameId(*interfaceId, kIdIZefUnknown)) {
        AddRef();
        *out = static_cast<IZefHost*>(this);
        return kOk;
    }
    *out = nullptr;
    return kErrNoInterface;
}

uint32_t HostCallback::AddRef() {
    core_.monitor->Enter(Op::HostAddRef);
    core_.monitor->ReferencesMoved(1);
    return ++references_;
}

uint32_t HostCallback::Release() {
    core_.monitor->Enter(Op::HostRelease);
    core_.monitor->ReferencesMoved(-1);
    return references_ > 1 ? --references_ : references_;
}

ZefResult HostCallback::CreateInstance(const ZefId* classId, const ZefId* interfaceId, void** out) {
    Monitor& monitor = *core_.monitor;
    if (auto gate = monitor.Enter(Op::HostCreateInstance); gate.failure) {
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
    if (SameId(*interfaceId, kIdIZefFormatServices))
        return NewFormatServices(core_.shared_from_this(), out);
    if (SameId(*interfaceId, kIdIZefStorageServices))
        return NewStorageServices(core_.shared_from_this(), out);
    return kErrNoInterface;
}

void* HostCallback::BeginResources(void* moduleHandle, uintptr_t* token) {
    if (auto gate = core_.monitor->Enter(Op::HostBeginResources); gate.failure) return nullptr;
    core_.lastResourceModule = moduleHandle;
    if (token) {
        *token = core_.nextToken++;
        core_.tokens.insert(*token);
    }
    return moduleHandle;
}

ZefResult HostCallback::EndResources(void*, uintptr_t token) {
    if (auto gate = core_.monitor->Enter(Op::HostEndResources); gate.failure) return gate.failure;
    return core_.tokens.erase(token) ? kOk : kErrInvalid;
}

}  // namespace zefrt::detail
