// The base of every reference-counted object of the runtime: QueryInterface
// for its own interface, AddRef and Release with accounting in the host's
// Monitor, and deletion at the last Release.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "runtime/monitor.h"
#include "runtime/runtime_ids.h"
#include "translator/host/host_services.h"
#include "translator/host/module_interfaces.h"
#include "translator/host/pixel_receptor.h"

namespace zefrt {

// Identifiers compared byte for byte (a ZefId has no padding).
inline bool SameId(const ZefId& a, const ZefId& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Per interface: its identifier and the names of its first three operations.
template <class Interface>
struct InterfaceTraits;

#define ZEFRT_TRAITS(Interface, idValue, prefix)                          \
    template <>                                                           \
    struct InterfaceTraits<Interface> {                                   \
        static constexpr const ZefId& kId = idValue;                      \
        static constexpr Op kQueryInterface = Op::prefix##QueryInterface; \
        static constexpr Op kAddRef = Op::prefix##AddRef;                 \
        static constexpr Op kRelease = Op::prefix##Release;               \
    };
ZEFRT_TRAITS(IZefHost, kIdIZefHost, Host)
ZEFRT_TRAITS(IZefAllocator, kIdIZefAllocator, Allocator)
ZEFRT_TRAITS(IZefDict, kIdIZefDict, Dict)
ZEFRT_TRAITS(IZefDictFactory, kIdIZefDictFactory, DictFactory)
ZEFRT_TRAITS(IZefRegistry, kIdIZefRegistry, Registry)
ZEFRT_TRAITS(IZefFormatServices, kIdIZefFormatServices, FormatServices)
ZEFRT_TRAITS(IZefStorageServices, kIdIZefStorageServices, StorageServices)
ZEFRT_TRAITS(IZefStream, kIdIZefStream, Stream)
ZEFRT_TRAITS(IZefReceptorPixels, kIdIZefReceptorPixels, Receptor)
ZEFRT_TRAITS(IZefReader, kIdIZefReader, Source)
#undef ZEFRT_TRAITS

// QueryInterface of an object that offers its own interface and IZefUnknown
// alone, once the call has passed the monitor.
template <class Interface>
ZefResult AnswerOwnInterface(Interface* self, const ZefId* interfaceId, void** out) {
    if (!interfaceId || !out) return kErrInvalid;
    if (SameId(*interfaceId, InterfaceTraits<Interface>::kId) ||
        SameId(*interfaceId, kIdIZefUnknown)) {
        self->AddRef();
        *out = self;
        return kOk;
    }
    *out = nullptr;
    return kErrNoInterface;
}

template <class Interface>
class Counted : public Interface {
  public:
    // Answers its own interface and IZefUnknown.
    ZefResult QueryInterface(const ZefId* interfaceId, void** out) override {
        if (auto gate = Enter(InterfaceTraits<Interface>::kQueryInterface); gate.failure) {
            if (out) *out = nullptr;
            return gate.failure;
        }
        return AnswerOwnInterface<Interface>(this, interfaceId, out);
    }

    uint32_t AddRef() override {
        Enter(InterfaceTraits<Interface>::kAddRef);
        if (monitor_) monitor_->ReferencesMoved(1);
        return ++references_;
    }

    uint32_t Release() override {
        Enter(InterfaceTraits<Interface>::kRelease);
        if (monitor_) monitor_->ReferencesMoved(-1);
        uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // Declared after the interface's slots, so the table keeps its layout.
    virtual ~Counted() {
        if (monitor_) monitor_->ObjectDied(kind_);
    }

    uint32_t referenceCount() const { return references_; }
    Monitor* monitor() const { return monitor_.get(); }
    const std::shared_ptr<Monitor>& sharedMonitor() const { return monitor_; }

    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

  protected:
    // Born with one reference, held by whoever made it. A null monitor counts nothing.
    Counted(std::shared_ptr<Monitor> monitor, const char* kind)
        : monitor_(std::move(monitor)), kind_(kind) {
        if (monitor_) {
            monitor_->ObjectBorn(kind_);
            monitor_->ReferencesMoved(1);
        }
    }

    Monitor::Gate Enter(Op op, uint32_t count = 0) const {
        return monitor_ ? monitor_->Enter(op, count) : Monitor::Gate{kOk, count};
    }
    // Whether the calls are observed, so arguments are put in words only then.
    bool Observed() const { return monitor_ && monitor_->observed(); }
    void Observe(Op op, std::initializer_list<CallArgument> arguments, ZefResult result) const {
        monitor_->Observe(op, arguments, result);
    }

  private:
    std::shared_ptr<Monitor> monitor_;
    const char* kind_;
    uint32_t references_ = 1;
};

}  // namespace zefrt
