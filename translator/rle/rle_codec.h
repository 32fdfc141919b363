// One run-length codec per use, owned by the instance's `rle`: the RLE8/RLE4
// decoder of an import or the RLE8 encoder of an export, on one stream.
#pragma once

#include <cstdint>

#include "translator/host/host_services.h"
#include "translator/host/pixel_receptor.h"
#include "translator/rle/rle_encoder.h"

struct RleLineBuffer;

struct RleCodec {
    IZefStream* stream;                   // referenced from construction to destruction
    uint8_t header[40];                   // the encoder's 40-byte info header; 0s for a decoder
    RleEncoder encoder;                   // its output buffer holds the stream reference
    RleLineBuffer* lineBuffer = nullptr;  // the decoder's row, owned; made by a decode

    RleCodec(IZefStream* stream, const uint8_t* infoHeader);
    ~RleCodec();
    RleCodec(const RleCodec&) = delete;
    RleCodec& operator=(const RleCodec&) = delete;

    // The RLE8 encoder of an export: BeginEncoding once with the image's
    // size, EncodeRow for the rows bottom row first, then EncodedSize;
    // deleting the codec writes out what is still buffered.
    ZefResult BeginEncoding(int32_t width, int32_t height) {
        return encoder.BeginEncoding(width, height);
    }
    ZefResult EncodeRow(const uint8_t* row, uint32_t n) { return encoder.EncodeRow(row, n); }
    ZefResult EncodedSize(uint32_t* count) {
        *count = encoder.EncodedSize();
        return kOk;
    }

    // Decode RLE8 or RLE4 pixel data from the stream's current position into
    // `receptor`, `height` rows of `width` pixels in `rowOrder`, in the layout
    // and through the palette of `description`. 0 once every row went out.
    ZefResult DecodeRle8(IZefReceptorPixels* receptor, int32_t width, int32_t height,
                         const ImageDescription* description, int32_t rowOrder);
    ZefResult DecodeRle4(IZefReceptorPixels* receptor, int32_t width, int32_t height,
                         const ImageDescription* description, int32_t rowOrder);
};

// A codec from the general-purpose heap, or null when there is no memory.
// Only the encoder reads `infoHeader`; a codec that decodes passes null, and
// its encoder then refuses every row.
RleCodec* NewRleCodec(IZefStream* stream, const uint8_t* infoHeader);
void DeleteRleCodec(RleCodec* codec);

// Stores a new codec in the slot that owns one (the instance's `rle`),
// deleting the one still held.
void ReplaceRleCodec(RleCodec** slot, RleCodec* fresh);
