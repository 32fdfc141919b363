#include "translator/export/writer.h"

#include <cstring>

#include "translator/host/host_ref.h"
#include "translator/rle/rle_codec.h"

// A file storage ends up holding the new image alone. Everything that can be
// refused (no source, no storage, no stream, an unusable path) is refused
// before the stream is opened.
ZefResult WriteToStorage(CodecRecord& codec, const StorageSpec* storage, IZefWriter* writer) {
    if (!storage || !codec.source) return kErrInvalid;
    // Declared so that the stream goes before the services.
    HostRef<IZefStorageServices> services;
    if (ZefResult r = CreateService(codec.header.host, kIdIZefStorageServices, &services)) return r;
    char path[kMaxPath];
    ZefResult result = kOk;
    if (storage->kind == kStorageKindFile) {
        result = services->GetFilePath(storage->fileRef, kMaxPath, path);
        // A path that fills the whole buffer has no terminator: refused, not read past.
        if (result == kOk && std::memchr(path, 0, kMaxPath) == nullptr) result = kErrInvalid;
    }
    // The file is not deleted or re-created here: the host's stream empties
    // it in place at the first Write, so a write that fails before then
    // leaves the user's file as it was, and its mode, owner and links stay.
    HostRef<IZefStream> stream;
    if (result == kOk) result = services->OpenStream(storage, &stream.object);
    if (result == kOk && !stream.object) result = kErrInvalid;  // success without a stream
    if (result == kOk) result = stream->Open(kStreamWrite, 2);
    if (result == kOk) {
        // The reference that WriteToStream gives up, taken only for an open stream.
        stream->AddRef();
        result = WriteToStream(codec, stream.object, writer);
    }
    if (stream.object) {
        // A buffered stream may fail only now: a good write then is no good file.
        const ZefResult flushed = stream->Flush();
        const ZefResult closed = stream->Close();
        if (result == kOk) result = flushed ? flushed : closed;
    }
    return result;
}

ZefResult WriteToStream(CodecRecord& codec, IZefStream* stream, IZefWriter* writer) {
    if (!stream) return kErrInvalid;
    if (!codec.source) {
        stream->Release();
        return kErrInvalid;
    }
    IZefReceptorPixels* receptor = nullptr;
    if (ZefResult r =
            writer->QueryInterface(&kIdIZefReceptorPixels, reinterpret_cast<void**>(&receptor))) {
        stream->Release();
        return r;
    }
    codec.stream = stream;
    codec.ownsStream = false;
    codec.exportState.phase = ExportPhase::Idle;
    const ZefResult result = codec.source->ReadImage(receptor, &kIdIZefReceptorPixels);
    // A source that stopped early leaves an image open and maybe a codec
    // holding the stream: neither outlives the write.
    ReplaceRleCodec(&codec.rle, nullptr);
    codec.exportState.phase = ExportPhase::Idle;
    codec.stream = nullptr;
    receptor->Release();
    stream->Release();
    return result;
}
