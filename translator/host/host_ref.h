// One reference on a host object, given back when the holder goes: the
// import and the export hold every service and stream they obtain this way,
// so each early return gives back exactly what was taken.
#pragma once

#include "translator/host/host_services.h"
#include "translator/host/ids.h"

template <class T>
struct HostRef {
    T* object = nullptr;
    HostRef() = default;
    HostRef(const HostRef&) = delete;
    HostRef& operator=(const HostRef&) = delete;
    ~HostRef() { Release(); }
    void Release() {
        if (object) object->Release();
        object = nullptr;
    }
    T* operator->() const { return object; }
};

// One of the host's services (format, storage, dictionary factory) into
// `service`; a host that answers success without an object is refused.
template <class T>
ZefResult CreateService(IZefHost* host, const ZefId& interfaceId, HostRef<T>* service) {
    void* out = nullptr;
    const ZefResult result = host->CreateInstance(&kServicesClassId, &interfaceId, &out);
    if (result == kOk) service->object = static_cast<T*>(out);
    return result != kOk ? result : out ? kOk : kErrInvalid;
}
