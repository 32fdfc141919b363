#include "translator/rle/rle_codec.h"

#include <cstring>
#include <new>

RleCodec::RleCodec(IZefStream* s, const uint8_t* infoHeader) : stream(s) {
    std::memcpy(header, infoHeader, sizeof header);
    stream->AddRef();
}

RleCodec::~RleCodec() { stream->Release(); }

RleCodec* NewRleCodec(IZefStream* stream, const uint8_t* infoHeader) {
    return new (std::nothrow) RleCodec(stream, infoHeader);
}

void DeleteRleCodec(RleCodec* codec) { delete codec; }
