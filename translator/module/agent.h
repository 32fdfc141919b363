// The agent interface: identity only, no operations of its own.
#pragma once

#include "translator/module/interface_object.h"

struct CZefTavBMPCodec_IZefAgent final : InterfaceObject<CZefTavBMPCodec_IZefAgent, IZefAgent> {
    using InterfaceObject::InterfaceObject;
};
