// The base of every interface. Interfaces are abstract structs whose pure
// virtual operations are declared in slot order: no data, no overloads, no
// virtual destructor, so that declaration order is slot order.
#pragma once

#include "translator/host/ids.h"
#include "translator/host/result_codes.h"

struct IZefUnknown {
    virtual ZefResult QueryInterface(const ZefId* interfaceId, void** out) = 0;  // 0
    virtual uint32_t AddRef() = 0;                                               // 1
    virtual uint32_t Release() = 0;                                              // 2
};
