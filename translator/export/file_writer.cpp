#include "translator/export/file_writer.h"

ZefResult CZefTavBMPCodec_IZefReceptorPixels::Reserved3(uint32_t) { return kOk; }
ZefResult CZefTavBMPCodec_IZefReceptorPixels::Reserved4(uint32_t) { return kOk; }

// The file writer is not built yet: every image is refused.
ZefResult CZefTavBMPCodec_IZefReceptorPixels::SelectFormat(int32_t, PixelLayout*, int32_t,
                                                           ImageSize*, uint32_t, int32_t,
                                                           int32_t*) {
    return kErrInvalid;
}
ZefResult CZefTavBMPCodec_IZefReceptorPixels::BeginImage(const ImageDescription*) {
    return kErrInvalid;
}
ZefResult CZefTavBMPCodec_IZefReceptorPixels::PutRow(int32_t, const uint8_t*, int32_t) {
    return kErrInvalid;
}
ZefResult CZefTavBMPCodec_IZefReceptorPixels::EndImage() { return kErrInvalid; }
