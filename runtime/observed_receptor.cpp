/*
 * Forwards the four image calls to an inner receptor and puts their arguments and outcome into
 * words. Each call first passes the monitor's Enter, which counts it and may supply a failure
 * code; otherwise the inner receptor's result is used. The observer is told last, and the result
 * goes back to the caller unchanged. Text is built only while an observer is set, so an unobserved
 * call costs little more than the count.
 */
#include "runtime/observed_receptor.h"

namespace zefrt {

namespace {

// A null array or a count of zero or less gives "[]"; two layouts give "[rgb, rgba]".
template <class T, class Name>
std::string ListOf(const T* items, int32_t count, Name name) {
    std::string text = "[";
    for (int32_t i = 0; items && i < count; ++i) text += (i ? ", " : "") + name(items[i]);
    return text + "]";
}

std::string SizeName(const ImageSize& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace

// A value outside the three known layouts is still reported, by number, such as "layout 9".
std::string LayoutName(int32_t layout) {
    switch (layout) {
        case kLayoutRGB:
            return "rgb";
        case kLayoutRGBA:
            return "rgba";
        case kLayoutIndexed:
            return "indexed";
    }
    return "layout " + std::to_string(layout);
}

std::string RowOrderName(int32_t order) {
    return order == kRowOrderTopDown    ? "top-down"
           : order == kRowOrderBottomUp ? "bottom-up"
                                        : "order " + std::to_string(order);
}

// The inner receptor must not be null, since it is used here without a test. The reference taken
// is this object's own and is given back in the destructor; the caller keeps the one it had.
ObservedReceptor::ObservedReceptor(IZefReceptorPixels* inner, std::shared_ptr<Monitor> monitor)
    : ReceptorPixelsBase(std::move(monitor)), inner_(inner) {
    inner_->AddRef();
}

ObservedReceptor::~ObservedReceptor() {
    inner_->Release();
}

ZefResult ObservedReceptor::SelectFormat(int32_t layoutCount, PixelLayout* layouts,
                                         int32_t sizeCount, ImageSize* sizes, uint32_t value,
                                         int32_t rowOrderCount, int32_t* rowOrders) {
    const Monitor::Gate gate = Enter(Op::ReceptorSelectFormat);
    // The offers are put into words before the call is forwarded, because the inner receptor
    // answers through the same arrays: after success, element 0 is read as its choice. Listing
    // them later would show the choice among the offers.
    std::string offered, offeredSizes, offeredOrders;
    if (Observed()) {
        offered = ListOf(layouts, layoutCount, [](PixelLayout l) { return LayoutName(l); });
        offeredSizes = ListOf(sizes, sizeCount, SizeName);
        offeredOrders = ListOf(rowOrders, rowOrderCount, RowOrderName);
    }
    const ZefResult result = gate.failure
                                 ? gate.failure
                                 : inner_->SelectFormat(layoutCount, layouts, sizeCount, sizes,
                                                        value, rowOrderCount, rowOrders);
    if (Observed()) {
        // After a failure the arrays hold no valid choice, so the three chosen values read "none".
        const bool chose = result == kOk;
        Observe(Op::ReceptorSelectFormat,
                {{"layouts", offered},
                 {"sizes", offeredSizes},
                 {"rowOrders", offeredOrders},
                 {"value", std::to_string(value)},
                 {"chosenLayout", chose && layouts ? LayoutName(layouts[0]) : "none"},
                 {"chosenSize", chose && sizes && sizeCount > 0 ? SizeName(sizes[0]) : "none"},
                 {"chosenRowOrder",
                  chose && rowOrders && rowOrderCount > 0 ? RowOrderName(rowOrders[0]) : "none"}},
                result);
    }
    return result;
}

ZefResult ObservedReceptor::BeginImage(const ImageDescription* d) {
    const Monitor::Gate gate = Enter(Op::ReceptorBeginImage);
    const ZefResult result = gate.failure ? gate.failure : inner_->BeginImage(d);
    // A null description is still forwarded, and the inner receptor decides the result; only the
    // report has to avoid reading its fields.
    if (Observed() && d) {
        Observe(Op::ReceptorBeginImage,
                {{"width", std::to_string(d->width)},
                 {"height", std::to_string(d->height)},
                 {"layout", LayoutName(d->layout)},
                 {"components", std::to_string(d->components)},
                 {"componentBits", std::to_string(d->componentBits)},
                 {"rowBytes", std::to_string(d->rowBytes)},
                 {"hResolution", std::to_string(d->hResolution)},
                 {"vResolution", std::to_string(d->vResolution)},
                 {"paletteCount", std::to_string(d->paletteCount)},
                 {"paletteSize", std::to_string(d->paletteSize)}},
                result);
    } else if (Observed()) {
        Observe(Op::ReceptorBeginImage, {{"description", "none"}}, result);
    }
    return result;
}

ZefResult ObservedReceptor::PutRow(int32_t rowIndex, const uint8_t* bytes, int32_t byteCount) {
    const Monitor::Gate gate = Enter(Op::ReceptorPutRow);
    const ZefResult result =
        gate.failure ? gate.failure : inner_->PutRow(rowIndex, bytes, byteCount);
    // The row is told by index and byte count alone; its pixel data is not part of the report.
    if (Observed())
        Observe(Op::ReceptorPutRow,
                {{"row", std::to_string(rowIndex)}, {"bytes", std::to_string(byteCount)}}, result);
    return result;
}

ZefResult ObservedReceptor::EndImage() {
    const Monitor::Gate gate = Enter(Op::ReceptorEndImage);
    const ZefResult result = gate.failure ? gate.failure : inner_->EndImage();
    if (Observed()) Observe(Op::ReceptorEndImage, {}, result);
    return result;
}

}  // namespace zefrt
