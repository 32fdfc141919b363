// The instance's own pixel receptor: the BMP file writer of an export.
#pragma once

#include "translator/module/interface_object.h"

// Receives the pixels of an export and has them written as a BMP file. The object adds no fields
// to InterfaceObject: its calls share the export state of the instance, so two receptors of one
// instance would work on the same export.
struct CZefTavBMPCodec_IZefReceptorPixels final
    : InterfaceObject<CZefTavBMPCodec_IZefReceptorPixels, IZefReceptorPixels> {
    using InterfaceObject::InterfaceObject;

    ZefResult Reserved3(uint32_t value) override;
    ZefResult Reserved4(uint32_t value) override;
    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount,
                           ImageSize* sizes, uint32_t value, int32_t rowOrderCount,
                           int32_t* rowOrders) override;
    ZefResult BeginImage(const ImageDescription* description) override;
    ZefResult PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) override;
    ZefResult EndImage() override;
};
