// A codec instance allocated by the host: size, init and destroy from
// DllGetClassForm, memory zero-filled, the header filled with the instance's
// own IZefUnknown object, the host callback and allocator. The handle holds
// one reference; the instance is destroyed (destroy procedure, then free) when
// the last reference, the handle's or an interface object's, is gone.
#pragma once

#include <cstdint>

#include "runtime/counted.h"
#include "runtime/host.h"
#include "runtime/module.h"
#include "runtime/ref.h"

namespace zefrt {

namespace detail {
class InstanceState;
}

// The identifiers of the module's five interfaces, for Instance::Get.
template <class T>
struct ModuleInterfaceId;
template <>
struct ModuleInterfaceId<IZefAgent> {
    static constexpr const ZefId& kId = kIdIZefAgent;
};
template <>
struct ModuleInterfaceId<IZefWriter> {
    static constexpr const ZefId& kId = kIdIZefWriter;
};
template <>
struct ModuleInterfaceId<IZefReceptorPixels> {
    static constexpr const ZefId& kId = kIdIZefReceptorPixels;
};
template <>
struct ModuleInterfaceId<IZefReader> {
    static constexpr const ZefId& kId = kIdIZefReader;
};
template <>
struct ModuleInterfaceId<IZefRegister> {
    static constexpr const ZefId& kId = kIdIZefRegister;
};

class Instance {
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
        return GetInterface(ModuleInterfaceId<T>::kId, out.putVoid());
    }

    // Gives up the handle's reference.
    void Reset();

  private:
    detail::InstanceState* state_ = nullptr;
};

}  // namespace zefrt
