// The writer interface: options, the pixel source, and the writes.
#pragma once

#include "translator/module/interface_object.h"

// Writer side of the codec: holds no state beyond InterfaceObject's fields, so the source and
// depth choice set through it belong to the instance. Options passed in or handed out are
// dictionaries; the instance itself stores just the depth choice.
struct CZefTavBMPCodec_IZefWriter final : InterfaceObject<CZefTavBMPCodec_IZefWriter, IZefWriter> {
    using InterfaceObject::InterfaceObject;

    ZefResult GetReceptorTypeCount(int32_t* count) override;
    ZefResult GetReceptorType(uint32_t index, ZefId* receptorType) override;
    ZefResult SetSource(IZefReader* source) override;
    ZefResult SetOptions(IZefDict* options) override;
    ZefResult GetOptions(IZefDict** options) override;
    ZefResult GetDefaultOptions(IZefDict** options) override;
    ZefResult EditOptions(uintptr_t ownerWindow, IZefDict** options) override;
    ZefResult Reserved10(uint32_t* out) override;
    ZefResult WriteToStorage(const StorageSpec* storage) override;
    ZefResult WriteToStream(IZefStream* stream) override;
};
