// A base for the host's pixel receptors: QueryInterface (IZefReceptorPixels,
// IZefUnknown), AddRef and Release with accounting; a receptor implements
// only SelectFormat, BeginImage, PutRow and EndImage. Make one with MakeRef.
#pragma once

#include "runtime/counted.h"
#include "runtime/export.h"

namespace zefrt {

class ZEFRT_API ReceptorPixelsBase : public Counted<IZefReceptorPixels> {
  public:
    ZefResult Reserved3(uint32_t) override { return kErrInvalid; }
    ZefResult Reserved4(uint32_t) override { return kErrInvalid; }

    // Public, so that a derived class can take it with a using-declaration.
    explicit ReceptorPixelsBase(std::shared_ptr<Monitor> monitor = {})
        : Counted(std::move(monitor), "Receptor") {}
};

}  // namespace zefrt
