#include "translator/export/options.h"

DepthChoice DepthFromEntries(int32_t bitsPerPixel, int32_t compression) {
    switch (bitsPerPixel) {
        case 8: return compression != 0 ? kDepth8Rle : kDepth8;
        case 16: return kDepth16;
        case 32: return kDepth32;
        default: return kDepth24;
    }
}

DepthEntries EntriesFromDepth(int32_t depth) {
    switch (depth) {
        case kDepth8: return {8, 0};
        case kDepth8Rle: return {8, 1};
        case kDepth16: return {16, 0};
        case kDepth32: return {32, 0};
        default: return {24, 0};
    }
}

ZefResult SetOptionsFromDict(CZefTavBMPCodec* codec, IZefDict* options) {
    int32_t bits = 0;
    int32_t compression = 0;
    if (ZefResult r = options->Get(kDictInt32, &bits, 4, kKeyBitsPerPixel)) return r;
    // The compression entry must be there even when the bits are not 8.
    if (ZefResult r = options->Get(kDictInt32, &compression, 4, kKeyCompression)) return r;
    codec->depthChoice = DepthFromEntries(bits, compression);
    return kOk;
}

ZefResult PutDepthEntries(IZefDict* options, DepthEntries entries) {
    if (ZefResult r = options->Put(kDictInt32, &entries.bitsPerPixel, 4, kKeyBitsPerPixel)) return r;
    return options->Put(kDictInt32, &entries.compression, 4, kKeyCompression);
}

ZefResult NewOptionsDict(CZefTavBMPCodec* codec, DepthEntries entries, IZefDict** out) {
    IZefHost* host = codec->header.host;
    IZefDictFactory* factory = nullptr;
    if (ZefResult r = host->CreateInstance(&kServicesClassId, &kIdIZefDictFactory,
                                           reinterpret_cast<void**>(&factory)))
        return r;
    ZefResult made = factory->NewDict(out);
    factory->Release();
    if (made) return made;
    return PutDepthEntries(*out, entries);
}
