#include "translator/export/options.h"

#include "translator/export/dialog/options_dialog.h"
#include "translator/host/host_ref.h"

ZefResult SetOptionsFromDict(IZefDict* options, DepthChoice* depthChoice) {
    int32_t bits = 0;
    int32_t compression = 0;
    if (ZefResult r = options->Get(kDictInt32, &bits, 4, kKeyBitsPerPixel)) return r;
    // The compression entry must be there even when the bits are not 8.
    if (ZefResult r = options->Get(kDictInt32, &compression, 4, kKeyCompression)) return r;
    *depthChoice = DepthFromEntries(bits, compression);
    return kOk;
}

ZefResult PutDepthEntries(IZefDict* options, const OutputDepth& depth) {
    const int32_t bits = depth.bitsPerPixel;
    const int32_t compression = static_cast<int32_t>(depth.compression);
    if (ZefResult r = options->Put(kDictInt32, &bits, 4, kKeyBitsPerPixel)) return r;
    return options->Put(kDictInt32, &compression, 4, kKeyCompression);
}

ZefResult NewOptionsDict(IZefHost* host, const OutputDepth& depth, IZefDict** out) {
    HostRef<IZefDictFactory> factory;
    if (ZefResult r = CreateService(host, kIdIZefDictFactory, &factory)) return r;
    ZefResult made = factory->NewDict(out);
    factory.Release();
    if (made) return made;
    return PutDepthEntries(*out, depth);
}

ZefResult EditDepthOptions(IZefHost* host, void* module, uintptr_t ownerWindow,
                           DepthChoice* depthChoice, IZefDict** options) {
    HostRef<IZefDictFactory> factory;
    if (ZefResult r = CreateService(host, kIdIZefDictFactory, &factory)) return r;
    // A dictionary passed in is used as it is; one made here is the caller's
    // whatever the dialog's outcome.
    if (!*options) {
        if (ZefResult r = factory->NewDict(options)) return r;
    }
    uintptr_t token = 0;
    void* resources = host->BeginResources(module, &token);
    dialogChoice = *depthChoice;
    intptr_t result = RunOptionsDialog(resources, module, ownerWindow);
    *depthChoice = static_cast<DepthChoice>(dialogChoice);
    host->EndResources(module, token);
    factory.Release();
    // Cancel and a dialog that could not be shown alike leave the dictionary alone.
    if (result != 0) return kErrCancelled;
    return PutDepthEntries(*options, DepthOf(dialogChoice));
}
