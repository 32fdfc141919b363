// The reader interface: format check, storage, and the import itself.
#pragma once

#include "translator/module/interface_object.h"

// Reader side of the codec: the overrides act on the shared instance, while reference counting,
// QueryInterface and creation come from InterfaceObject. It adds no fields, so what SetStorage
// records for ReadImage lives in the instance.
struct CZefTavBMPCodec_IZefReader final : InterfaceObject<CZefTavBMPCodec_IZefReader, IZefReader> {
    using InterfaceObject::InterfaceObject;

    ZefResult GetReceptorTypeCount(int32_t* count) override;
    ZefResult GetReceptorType(uint32_t index, ZefId* receptorType) override;
    // Keeps the pointer and makes no copy, so the spec must outlive the ReadImage that uses it.
    ZefResult SetStorage(const StorageSpec* storage) override;
    ZefResult Reserved6(uint32_t value) override;
    ZefResult Reserved7(uint32_t* out) override;
    ZefResult Reserved8(uint32_t* out) override;
    ZefResult Reserved9(uint32_t value, uint32_t* out) override;
    ZefResult CheckFormat(const StorageSpec* storage, uint32_t ignored) override;
    ZefResult Reserved11(uint32_t* out) override;
    ZefResult Reserved12(uint32_t a, uint32_t b, uint32_t c) override;
    ZefResult Reserved13(uint32_t value) override;
    ZefResult ReadImage(IZefReceptorPixels* receptor, const ZefId* receptorType) override;
};
