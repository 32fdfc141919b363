// A receptor that hands every call on to another and counts it, with its
// arguments and result in words for the monitor's observer: what was offered
// and chosen in SelectFormat, the description in BeginImage, each row's index
// and byte count. Put between a producer and its receptor to see an import
// call by call. A fault armed on one of the four operations fails the call
// without reaching the inner receptor, and is told like any result. Make one
// with MakeRef.
#pragma once

#include <string>

#include "runtime/export.h"
#include "runtime/receptor_base.h"

namespace zefrt {

class ZEFRT_API ObservedReceptor final : public ReceptorPixelsBase {
  public:
    ObservedReceptor(IZefReceptorPixels* inner, std::shared_ptr<Monitor> monitor);
    ~ObservedReceptor() override;

    ZefResult SelectFormat(int32_t layoutCount, PixelLayout* layouts, int32_t sizeCount,
                           ImageSize* sizes, uint32_t value, int32_t rowOrderCount,
                           int32_t* rowOrders) override;
    ZefResult BeginImage(const ImageDescription* description) override;
    ZefResult PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) override;
    ZefResult EndImage() override;

  private:
    IZefReceptorPixels* inner_;  // a reference held
};

// "rgb", "rgba", "indexed"; "top-down", "bottom-up".
ZEFRT_API std::string LayoutName(int32_t layout);
ZEFRT_API std::string RowOrderName(int32_t order);

}  // namespace zefrt
