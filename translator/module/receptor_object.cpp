#include "translator/module/receptor_object.h"

#include "translator/export/file_writer.h"

ZefResult CZefTavBMPCodec_IZefReceptorPixels::Reserved3(uint32_t) {
    return kOk;
}
ZefResult CZefTavBMPCodec_IZefReceptorPixels::Reserved4(uint32_t) {
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefReceptorPixels::SelectFormat(int32_t layoutCount,
                                                           PixelLayout* layouts, int32_t,
                                                           ImageSize*, uint32_t,
                                                           int32_t rowOrderCount,
                                                           int32_t* rowOrders) {
    return SelectExportFormat(*instance, layoutCount, layouts, rowOrderCount, rowOrders);
}

ZefResult CZefTavBMPCodec_IZefReceptorPixels::BeginImage(const ImageDescription* description) {
    return BeginExportImage(*instance, description);
}

ZefResult CZefTavBMPCodec_IZefReceptorPixels::PutRow(int32_t rowIndex, const uint8_t* bytes,
                                                     int32_t) {
    return PutExportRow(*instance, rowIndex, bytes);
}

ZefResult CZefTavBMPCodec_IZefReceptorPixels::EndImage() {
    return EndExportImage(*instance);
}
