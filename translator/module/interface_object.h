// What the five interface objects share: the table, `instance` and
// `refCount` fields, the reference counting that keeps the instance alive,
// QueryInterface answered by the instance, and the factory.
#pragma once

#include <cstdint>
#include <new>

#include "translator/module/alloc_with_retry.h"
#include "translator/module/codec_instance.h"
#include "translator/module/module_state.h"

template <class Derived, class Interface>
struct InterfaceObject : Interface {
    CZefTavBMPCodec* instance;
    int32_t refCount;

    explicit InterfaceObject(CZefTavBMPCodec* owner) : instance(owner), refCount(1) {}

    // Never answered by the object itself, not even for its own interface.
    ZefResult QueryInterface(const ZefId* interfaceId, void** out) override {
        return InstanceUnknown(instance)->QueryInterface(interfaceId, out);
    }

    uint32_t AddRef() override {
        InstanceUnknown(instance)->AddRef();
        return static_cast<uint32_t>(++refCount);
    }

    // A live object holds refCount + 1 references on its instance: one per
    // reference handed out and one for its own existence.
    uint32_t Release() override {
        IZefUnknown* owner = InstanceUnknown(instance);
        int32_t n = --refCount;
        if (n == 0) {
            IZefAllocator* allocator = instance->header.allocator;
            static_cast<Derived*>(this)->~Derived();
            allocator->Free(this);
            --liveObjectCount;
            owner->Release();
        }
        owner->Release();
        return static_cast<uint32_t>(n);
    }

    // The factory of the class: 0 or kErrNoMemory with a null out argument.
    static ZefResult Create(void* instance, void** out) {
        CZefTavBMPCodec* codec = AsCodec(instance);
        void* memory = AllocWithRetry(sizeof(Derived), codec->header.allocator);
        if (!memory) {
            *out = nullptr;
            return kErrNoMemory;
        }
        Derived* object = new (memory) Derived(codec);
        InstanceUnknown(instance)->AddRef();  // the reference handed out
        InstanceUnknown(instance)->AddRef();  // the object's hold on its instance
        ++liveObjectCount;
        *out = static_cast<Interface*>(object);
        return kOk;
    }
};
