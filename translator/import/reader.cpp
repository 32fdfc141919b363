#include "translator/import/reader.h"

namespace {
ZefResult WriteZero(uint32_t* out) {
    if (out) *out = 0;
    return kOk;
}
}  // namespace

ZefResult CZefTavBMPCodec_IZefReader::GetReceptorTypeCount(int32_t* count) {
    if (count) *count = 1;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefReader::GetReceptorType(uint32_t index, ZefId* receptorType) {
    if (index != 0 || !receptorType) return kErrInvalid;
    *receptorType = kIdIZefReceptorPixels;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefReader::SetStorage(const StorageSpec* storage) {
    instance->storage = storage;  // borrowed, not tested: ReadImage finds out
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefReader::Reserved6(uint32_t) { return kOk; }
ZefResult CZefTavBMPCodec_IZefReader::Reserved7(uint32_t* out) { return WriteZero(out); }
ZefResult CZefTavBMPCodec_IZefReader::Reserved8(uint32_t* out) { return WriteZero(out); }
ZefResult CZefTavBMPCodec_IZefReader::Reserved9(uint32_t, uint32_t* out) { return WriteZero(out); }
ZefResult CZefTavBMPCodec_IZefReader::Reserved11(uint32_t* out) { return WriteZero(out); }
ZefResult CZefTavBMPCodec_IZefReader::Reserved12(uint32_t, uint32_t, uint32_t) { return kOk; }
ZefResult CZefTavBMPCodec_IZefReader::Reserved13(uint32_t) { return kOk; }

ZefResult CZefTavBMPCodec_IZefReader::CheckFormat(const StorageSpec*, uint32_t) {
    return kErrInvalid;  // the import is not built yet
}

ZefResult CZefTavBMPCodec_IZefReader::ReadImage(IZefReceptorPixels*, const ZefId*) {
    return kErrInvalid;  // the import is not built yet
}
