/*
 * Answers the host's reader calls on behalf of the codec instance. SetStorage leaves its pointer
 * in the instance, and ReadImage later passes the instance's import fields and the caller's
 * receptor to ImportImage, so the storage has to be set before an image is read. CheckFormat works
 * on the storage it is given and leaves the instance's pointer alone. The reserved slots succeed
 * and at most store a zero.
 */
#include "translator/module/reader_object.h"

#include "translator/import/reader.h"
#include "translator/module/class_table.h"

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
    // One receptor type is offered, so 0 is the sole valid index, in step with the count above.
    if (index != 0 || !receptorType) return kErrInvalid;
    *receptorType = kIdIZefReceptorPixels;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefReader::SetStorage(const StorageSpec* storage) {
    instance->storage = storage;  // borrowed, not tested: ReadImage finds out
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefReader::Reserved6(uint32_t) {
    return kOk;
}
ZefResult CZefTavBMPCodec_IZefReader::Reserved7(uint32_t* out) {
    return WriteZero(out);
}
ZefResult CZefTavBMPCodec_IZefReader::Reserved8(uint32_t* out) {
    return WriteZero(out);
}
ZefResult CZefTavBMPCodec_IZefReader::Reserved9(uint32_t, uint32_t* out) {
    return WriteZero(out);
}
ZefResult CZefTavBMPCodec_IZefReader::Reserved11(uint32_t* out) {
    return WriteZero(out);
}
ZefResult CZefTavBMPCodec_IZefReader::Reserved12(uint32_t, uint32_t, uint32_t) {
    return kOk;
}
ZefResult CZefTavBMPCodec_IZefReader::Reserved13(uint32_t) {
    return kOk;
}

// Looks only at the two signature bytes, on a stream of its own.
ZefResult CZefTavBMPCodec_IZefReader::CheckFormat(const StorageSpec* storage, uint32_t) {
    return CheckBmpFormat(instance->header.host, storage);
}

ZefResult CZefTavBMPCodec_IZefReader::ReadImage(IZefReceptorPixels* receptor,
                                                const ZefId* receptorType) {
    // Accepts just the type that GetReceptorType reports; a null or another id returns before the
    // import starts.
    if (!receptor || !receptorType || !EqualIds(receptorType, &kIdIZefReceptorPixels))
        return kErrInvalid;
    return ImportImage(ImportFieldsOf(instance), receptor);
}
