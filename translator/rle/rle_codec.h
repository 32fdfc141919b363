// One run-length codec per use, owned by the instance's `rle`: the RLE8/RLE4
// decoder of an import or the RLE8 encoder of an export, on one stream.
#pragma once

#include <cstdint>

#include "translator/host/host_services.h"

struct RleCodec {
    IZefStream* stream;  // referenced from construction to destruction
    uint8_t header[40];  // the 40-byte info header as the creator passed it

    RleCodec(IZefStream* stream, const uint8_t* infoHeader);
    ~RleCodec();
    RleCodec(const RleCodec&) = delete;
    RleCodec& operator=(const RleCodec&) = delete;
};

// A codec from the general-purpose heap, or null when there is no memory.
RleCodec* NewRleCodec(IZefStream* stream, const uint8_t* infoHeader);
void DeleteRleCodec(RleCodec* codec);
