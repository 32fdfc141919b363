// The registrar: describes the translator to the host's registry.
#pragma once

#include "translator/module/interface_object.h"
#include "translator/registration/register.h"

struct CZefTavBMPCodec_IZefRegister final
    : InterfaceObject<CZefTavBMPCodec_IZefRegister, IZefRegister> {
    using InterfaceObject::InterfaceObject;

    ZefResult Register(IZefRegistry* registry, void* context) override {
        if (!registry) return kErrInvalid;
        return RegisterTranslator(registry, context);
    }
};
