#include "translator/export/writer.h"

#include "translator/export/options.h"
#include "translator/export/options_dialog.h"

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

ZefResult CZefTavBMPCodec_IZefWriter::EditOptions(uintptr_t ownerWindow, IZefDict** options) {
    if (!options) return kErrInvalid;
    IZefHost* host = instance->header.host;
    IZefDictFactory* factory = nullptr;
    if (ZefResult r = host->CreateInstance(&kServicesClassId, &kIdIZefDictFactory,
                                           reinterpret_cast<void**>(&factory)))
        return r;
    // A dictionary passed in is used as it is; one made here is the caller's
    // whatever the dialog's outcome.
    if (!*options) {
        if (ZefResult r = factory->NewDict(options)) {
            factory->Release();
            return r;
        }
    }
    uintptr_t token = 0;
    void* resources = host->BeginResources(moduleHandle, &token);
    dialogChoice = instance->depthChoice;
    intptr_t result = RunOptionsDialog(resources, ownerWindow);
    instance->depthChoice = static_cast<DepthChoice>(dialogChoice);
    host->EndResources(moduleHandle, token);
    factory->Release();
    // Cancel and a dialog that could not be shown alike leave the dictionary alone.
    if (result != 0) return kErrCancelled;
    return PutDepthEntries(*options, EntriesFromDepth(dialogChoice));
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
