#include "translator/export/writer.h"

#include <cstdio>
#include <cstring>

#include "translator/export/options.h"
#include "translator/export/options_dialog.h"

ZefResult CZefTavBMPCodec_IZefWriter::GetReceptorTypeCount(int32_t* count) {
    if (!count) return kErrInvalid;
    *count = 1;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefWriter::GetReceptorType(uint32_t index, ZefId* receptorType) {
    if (index != 0 || !receptorType) return kErrInvalid;
    *receptorType = kIdIZefReceptorPixels;
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefWriter::SetSource(IZefReader* source) {
    instance->source = source;  // borrowed: no reference taken
    return kOk;
}

ZefResult CZefTavBMPCodec_IZefWriter::SetOptions(IZefDict* options) {
    if (!options) return kErrInvalid;
    return SetOptionsFromDict(instance, options);
}

ZefResult CZefTavBMPCodec_IZefWriter::GetOptions(IZefDict** options) {
    if (!options) return kErrInvalid;
    return NewOptionsDict(instance, EntriesFromDepth(instance->depthChoice), options);
}

ZefResult CZefTavBMPCodec_IZefWriter::GetDefaultOptions(IZefDict** options) {
    if (!options) return kErrInvalid;
    return NewOptionsDict(instance, EntriesFromDepth(kDefaultDepth), options);
}

ZefResult CZefTavBMPCodec_IZefWriter::EditOptions(uintptr_t ownerWindow, IZefDict** options) {
    if (!options) return kErrInvalid;
    IZefHost* host = instance->header.host;
    IZefDictFactory* factory = nullptr;
    if (ZefResult r = host->CreateInstance(&kServicesClassId, &kIdIZefDictFactory,
                                           reinterpret_cast<void**>(&factory)))
        return r;
    // A dictionary passed in is used as it is; one made here is the caller's
    // whatever the dialog's outcome.
    if (!*options) {
        if (ZefResult r = factory->NewDict(options)) {
            factory->Release();
            return r;
        }
    }
    uintptr_t token = 0;
    void* resources = host->BeginResources(moduleHandle, &token);
    dialogChoice = instance->depthChoice;
    intptr_t result = RunOptionsDialog(resources, ownerWindow);
    instance->depthChoice = static_cast<DepthChoice>(dialogChoice);
    host->EndResources(moduleHandle, token);
    factory->Release();
    // Cancel and a dialog that could not be shown alike leave the dictionary alone.
    if (result != 0) return kErrCancelled;
    return PutDepthEntries(*options, EntriesFromDepth(dialogChoice));
}

ZefResult CZefTavBMPCodec_IZefWriter::Reserved10(uint32_t* out) {
    if (out) *out = 0;
    return kOk;
}

// A file storage starts from an empty file. Everything that can be refused
// (no source, no storage, no stream, an unusable path) is refused before the
// file is touched, so a call that cannot write leaves the user's file alone.
ZefResult CZefTavBMPCodec_IZefWriter::WriteToStorage(const StorageSpec* storage) {
    if (!storage || !instance->source) return kErrInvalid;
    IZefStorageServices* services = nullptr;
    if (ZefResult r = instance->header.host->CreateInstance(
            &kServicesClassId, &kIdIZefStorageServices, reinterpret_cast<void**>(&services)))
        return r;
    char path[kMaxPath];
    ZefResult result = kOk;
    if (storage->kind == kStorageKindFile) {
        result = services->GetFilePath(storage->fileRef, kMaxPath, path);
        // A path that fills the whole buffer has no terminator: refused, not read past.
        if (result == kOk && std::memchr(path, 0, kMaxPath) == nullptr) result = kErrInvalid;
    }
    IZefStream* stream = nullptr;
    if (result == kOk) result = services->OpenStream(storage, &stream);
    if (result == kOk && storage->kind == kStorageKindFile) {
        std::remove(path);
        if (std::FILE* empty = std::fopen(path, "w")) std::fclose(empty);
    }
    if (result == kOk) result = stream->Open(kStreamWrite, 2);
    if (result == kOk) {
        // The reference that WriteToStream gives up, taken only for an open stream.
        stream->AddRef();
        result = WriteToStream(stream);
    }
    if (stream) {
        // A buffered stream may fail only now: a good write then is no good file.
        const ZefResult flushed = stream->Flush();
        const ZefResult closed = stream->Close();
        if (result == kOk) result = flushed ? flushed : closed;
        stream->Release();
    }
    services->Release();
    return result;
}

// The source pushes the image into the instance's own receptor, which writes
// it into `stream`. One reference to the stream passes to this call and is
// given up on every path.
ZefResult CZefTavBMPCodec_IZefWriter::WriteToStream(IZefStream* stream) {
    if (!stream) return kErrInvalid;
    IZefReader* source = instance->source;
    if (!source) {
        stream->Release();
        return kErrInvalid;
    }
    IZefReceptorPixels* receptor = nullptr;
    if (ZefResult r = QueryInterface(&kIdIZefReceptorPixels, reinterpret_cast<void**>(&receptor))) {
        stream->Release();
        return r;
    }
    instance->stream = stream;
    instance->ownsStream = false;
    instance->exportState.phase = ExportPhase::Idle;
    const ZefResult result = source->ReadImage(receptor, &kIdIZefReceptorPixels);
    // A source that stopped early leaves an image open and maybe a codec
    // holding the stream: neither outlives the write.
    ReplaceRleCodec(instance, nullptr);
    instance->exportState.phase = ExportPhase::Idle;
    instance->stream = nullptr;
    receptor->Release();
    stream->Release();
    return result;
}
