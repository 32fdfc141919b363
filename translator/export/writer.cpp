#include "translator/export/writer.h"

#include "translator/export/options.h"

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
    instance->source = source;  // borrowed: no reference taken
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefWriter::SetOptions(IZefDict* options) {
    if (!options) return kErrInvalid;
    return SetOptionsFromDict(instance, options);
}

ZefResult CZefTavBMPCodec_IZefWriter::GetOptions(IZefDict** options) {
    if (!options) return kErrInvalid;
    return NewOptionsDict(instance, EntriesFromDepth(instance->depthChoice), options);
}

ZefResult CZefTavBMPCodec_IZefWriter::GetDefaultOptions(IZefDict** options) {
    if (!options) return kErrInvalid;
    return NewOptionsDict(instance, EntriesFromDepth(kDefaultDepth), options);
}

ZefResult CZefTavBMPCodec_IZefWriter::EditOptions(uintptr_t, IZefDict**) {
    return kErrInvalid;  // the options dialog is not built yet
}

ZefResult CZefTavBMPCodec_IZefWriter::Reserved10(uint32_t* out) {
    if (out) *out = 0;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefWriter::WriteToStorage(const StorageSpec*) {
    return kErrInvalid;  // the export is not built yet
}

ZefResult CZefTavBMPCodec_IZefWriter::WriteToStream(IZefStream*) {
    return kErrInvalid;  // the export is not built yet
}
