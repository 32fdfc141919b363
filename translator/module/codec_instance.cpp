/*
 * InitInstance puts the pointers, the ownership flag and the depth choice in the known state that
 * DestroyInstance relies on: a null or borrowed stream is forgotten without a Release.
 */
#include "translator/module/codec_instance.h"

#include "translator/rle/rle_codec.h"

ZefResult InitInstance(void* instance) {
    CZefTavBMPCodec* codec = AsCodec(instance);
    codec->source = nullptr;
    codec->storage = nullptr;
    codec->stream = nullptr;
    codec->ownsStream = false;
    codec->depthChoice = kDefaultDepth;
    codec->rle = nullptr;
    codec->exportState = ExportState{};
    return kOk;
}

void DestroyInstance(void* instance) {
    CZefTavBMPCodec* codec = AsCodec(instance);
    ReplaceRleCodec(&codec->rle, nullptr);
    if (codec->stream && codec->ownsStream) codec->stream->Release();
    // Cleared so that nothing can release the stream twice.
    codec->stream = nullptr;
    codec->ownsStream = false;
}
