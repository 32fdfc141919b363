// A codec instance allocated by the host: size, init and destroy from
// DllGetClassForm, memory zero-filled, the header filled with the instance's
// own IZefUnknown object, the host callback and allocator. The handle holds
// one reference; the instance is destroyed (destroy procedure, then free) when
// the last reference, the handle's or an interface object's, is gone.
#pragma once

#include <cstdint>

#include "runtime/counted.h"
#include "runtime/export.h"
#include "runtime/host.h"
#include "runtime/module.h"
#include "runtime/ref.h"

namespace zefrt {

namespace detail {
class InstanceState;
}

// The identifiers of the module's five interfaces, for Instance::Get; any
// other type does not compile.
inline const ZefId& ModuleInterfaceId(IZefAgent*) {
    return kIdIZefAgent;
}
inline const ZefId& ModuleInterfaceId(IZefWriter*) {
    return kIdIZefWriter;
}
inline const ZefId& ModuleInterfaceId(IZefReceptorPixels*) {
    return kIdIZefReceptorPixels;
}
inline const ZefId& ModuleInterfaceId(IZefReader*) {
    return kIdIZefReader;
}
inline const ZefId& ModuleInterfaceId(IZefRegister*) {
    return kIdIZefRegister;
}

class ZEFRT_API Instance {
  public:
    Instance() = default;
    Instance(Instance&& other) noexcept;
    Instance& operator=(Instance&& other) noexcept;
    ~Instance();

    // Makes an instance of `classId` (null: the module's class) with `host`'s
    // services into `out`: 0, DllGetClassForm's code, kErrNoMemory, or the
    // init procedure's code (then the memory is freed without destroy).
    static ZefResult Create(const Module& module, const Host& host, Instance& out,
                            const ZefId* classId = &kCodecClassId);

    explicit operator bool() const { return state_ != nullptr; }
    // The instance record and its size as DllGetClassForm gave it.
    void* memory() const;
    uint32_t size() const;
    // The instance seen as its own IZefUnknown object.
    IZefUnknown* unknown() const;
    // References on the instance, the handle's included.
    uint32_t references() const;

    // DllGetInterface on this instance.
    ZefResult GetInterface(const ZefId& interfaceId, void** out) const;
    template <class T>
    ZefResult Get(Ref<T>& out) const {
        return GetInterface(ModuleInterfaceId(static_cast<T*>(nullptr)), out.putVoid());
    }

    // Gives up the handle's reference.
    void Reset();

  private:
    detail::InstanceState* state_ = nullptr;
};

}  // namespace zefrt
