#include "translator/module/writer_object.h"

#include "translator/export/options.h"
#include "translator/export/writer.h"

ZefResult CZefTavBMPCodec_IZefWriter::GetReceptorTypeCount(int32_t* count) {
    if (!count) return kErrInvalid;
    *count = 1;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefWriter::GetReceptorType(uint32_t index, ZefId* receptorType) {
    if (index != 0 || !receptorType) return kErrInvalid;
    *receptorType = kIdIZefReceptorPixels;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefWriter::SetSource(IZefReader* source) {
    // The source must therefore stay alive until the writes are done, or be replaced by another
    // SetSource call.
    instance->source = source;  // borrowed: no reference taken
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefWriter::SetOptions(IZefDict* options) {
    if (!options) return kErrInvalid;
    return SetOptionsFromDict(options, &instance->depthChoice);
}

ZefResult CZefTavBMPCodec_IZefWriter::GetOptions(IZefDict** options) {
    if (!options) return kErrInvalid;
    return NewOptionsDict(instance->header.host, DepthOf(instance->depthChoice), options);
}

ZefResult CZefTavBMPCodec_IZefWriter::GetDefaultOptions(IZefDict** options) {
    if (!options) return kErrInvalid;
    // Built from the constant, so the depth chosen for this instance is neither read nor changed.
    return NewOptionsDict(instance->header.host, DepthOf(kDefaultDepth), options);
}

ZefResult CZefTavBMPCodec_IZefWriter::EditOptions(uintptr_t ownerWindow, IZefDict** options) {
    if (!options) return kErrInvalid;
    // Gets the address of the stored choice, so an edit can change the depth that later calls see.
    return EditDepthOptions(instance->header.host, moduleHandle, ownerWindow,
                            &instance->depthChoice, options);
}

ZefResult CZefTavBMPCodec_IZefWriter::Reserved10(uint32_t* out) {
    if (out) *out = 0;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefWriter::WriteToStorage(const StorageSpec* storage) {
    return ::WriteToStorage(*instance, storage, this);
}

ZefResult CZefTavBMPCodec_IZefWriter::WriteToStream(IZefStream* stream) {
    return ::WriteToStream(*instance, stream, this);
}
