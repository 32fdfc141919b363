#include "translator/rle/rle_codec.h"

#include <cstring>
#include <new>

#include "translator/rle/rle_line_buffer.h"

RleCodec::RleCodec(IZefStream* s, const uint8_t* infoHeader) : stream(s), encoder(s, header) {
    if (infoHeader) {
        std::memcpy(header, infoHeader, sizeof header);
    } else {
        std::memset(header, 0, sizeof header);
    }
}

RleCodec::~RleCodec() {
    DeleteRleLineBuffer(lineBuffer);
}

RleCodec* NewRleCodec(IZefStream* stream, const uint8_t* infoHeader) {
    return new (std::nothrow) RleCodec(stream, infoHeader);
}

void DeleteRleCodec(RleCodec* codec) {
    delete codec;
}

void ReplaceRleCodec(RleCodec** slot, RleCodec* fresh) {
    // A null `fresh` just empties the slot.
    if (*slot) DeleteRleCodec(*slot);
    *slot = fresh;
}
