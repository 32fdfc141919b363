// A base for a pixel source: an object with the reader's operations that a
// writer drives through ReadImage alone. Make one with MakeRef.
#pragma once

#include "runtime/counted.h"
#include "runtime/export.h"

namespace zefrt {

// Every slot but ReadImage answers kErrInvalid.
class ZEFRT_API PixelSourceBase : public Counted<IZefReader> {
  public:
    ZefResult GetReceptorTypeCount(int32_t*) override { return kErrInvalid; }
    ZefResult GetReceptorType(uint32_t, ZefId*) override { return kErrInvalid; }
    ZefResult SetStorage(const StorageSpec*) override { return kErrInvalid; }
    ZefResult Reserved6(uint32_t) override { return kErrInvalid; }
    ZefResult Reserved7(uint32_t*) override { return kErrInvalid; }
    ZefResult Reserved8(uint32_t*) override { return kErrInvalid; }
    ZefResult Reserved9(uint32_t, uint32_t*) override { return kErrInvalid; }
    ZefResult CheckFormat(const StorageSpec*, uint32_t) override { return kErrInvalid; }
    ZefResult Reserved11(uint32_t*) override { return kErrInvalid; }
    ZefResult Reserved12(uint32_t, uint32_t, uint32_t) override { return kErrInvalid; }
    ZefResult Reserved13(uint32_t) override { return kErrInvalid; }

    // Public, so that a derived class can take it with a using-declaration.
    explicit PixelSourceBase(std::shared_ptr<Monitor> monitor = {})
        : Counted(std::move(monitor), "PixelSource") {}
};

}  // namespace zefrt
