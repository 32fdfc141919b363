// The host callback, format services and storage services, with file and
// memory storages.
#include "runtime/host.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/testing/host_hooks.h"
#include "tests/runtime/test_files.h"

namespace {

using zefrt::Ref;

// Gets one service from the host callback. The id must be the one belonging to T, because putVoid
// drops the type and the compiler can't check the match. EXPECT is used since a fatal ASSERT can't
// stand in a function that returns a value; on failure the returned Ref may be null.
template <class T>
Ref<T> Service(zefrt::Host& host, const ZefId& id) {
    Ref<T> service;
    EXPECT_EQ(host.callback()->CreateInstance(&kServicesClassId, &id, service.putVoid()), kOk);
    return service;
}

TEST(HostTest, CreateInstanceMakesTheThreeServicesAndNothingElse) {
    zefrt::Host host;
    const ZefId* services[] = {&kIdIZefDictFactory, &kIdIZefFormatServices,
                               &kIdIZefStorageServices};
    for (const ZefId* id : services) {
        // Held through the base interface, so one loop can serve all three kinds of service.
        Ref<IZefUnknown> service;
        ASSERT_EQ(host.callback()->CreateInstance(&kServicesClassId, id, service.putVoid()), kOk);
        // Each answers for its own identifier.
        Ref<IZefUnknown> same;
        EXPECT_EQ(service->QueryInterface(id, same.putVoid()), kOk);
        EXPECT_EQ(same.get(), service.get());
        // Two references, but one object: the query gave back the same service, and the one from
        // the previous round is already gone.
        EXPECT_EQ(host.monitor().liveObjects(), 1);
    }
    EXPECT_EQ(host.monitor().liveObjects(), 0);

    struct Refused {
        const ZefId* classId;
        const ZefId* interfaceId;
    };
    // A wrong or null class, an interface not offered here, and a null interface all get the same
    // answer. A dictionary is refused too, as it is made by its factory and not by CreateInstance.
    const Refused refused[] = {
        {&kCodecClassId, &kIdIZefDictFactory}, {nullptr, &kIdIZefDictFactory},
        {&kServicesClassId, &kIdIZefWriter},   {&kServicesClassId, &zefrt::kIdIZefDict},
        {&kServicesClassId, nullptr},
    };
    for (const Refused& r : refused) {
        // Starts as a non-null pointer, so the null found afterwards must have been written by the
        // refusal.
        void* out = &host;
        EXPECT_EQ(host.callback()->CreateInstance(r.classId, r.interfaceId, &out), kErrNoInterface);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(host.callback()->CreateInstance(&kServicesClassId, &kIdIZefDictFactory, nullptr),
              kErrInvalid);
}

TEST(HostTest, ResourceTokensAreCountedUntilGivenBack) {
    zefrt::Host host;
    int module = 0;
    uintptr_t first = 0, second = 0;
    EXPECT_EQ(host.callback()->BeginResources(&module, &first), &module);
    EXPECT_EQ(host.callback()->BeginResources(&module, &second), &module);
    EXPECT_NE(first, second);
    EXPECT_EQ(host.outstandingResourceTokens(), 2);
    EXPECT_EQ(LastResourceModule(host), &module);
    EXPECT_EQ(host.callback()->EndResources(&module, first), kOk);
    EXPECT_EQ(host.callback()->EndResources(&module, first), kErrInvalid);
    EXPECT_EQ(host.outstandingResourceTokens(), 1);
    EXPECT_EQ(host.callback()->EndResources(&module, second), kOk);
    EXPECT_EQ(host.outstandingResourceTokens(), 0);
}

TEST(HostTest, FormatNamesResolveToIds) {
    zefrt::Host host;
    auto formats = Service<IZefFormatServices>(host, kIdIZefFormatServices);
    uint16_t id = 0;
    EXPECT_EQ(formats->FormatFromName("kZefCfFormat_TranslateBMP", &id), kOk);
    EXPECT_EQ(id, zefrt::kFormatIdTranslateBMP);
    // A value that no lookup here gives, so the last check shows that the refusals left the output
    // untouched.
    id = 7;
    EXPECT_EQ(formats->FormatFromName("kZefCfFormat_TranslatePNG", &id), kErrInvalid);
    // The trailing space is enough to refuse the name: it must match in full.
    EXPECT_EQ(formats->FormatFromName("kZefCfFormat_TranslateBMP ", &id), kErrInvalid);
    EXPECT_EQ(formats->FormatFromName(nullptr, &id), kErrInvalid);
    EXPECT_EQ(id, 7);
}

TEST(HostTest, StoragesGiveUnopenedStreamsOverTheirFilesAndBytes) {
    TempFiles files;
    zefrt::Host host;
    std::string path = files.Path("input.bmp");
    WriteWholeFile(path, {'B', 'M', 1, 2});
    StorageSpec file = host.AddFile(path);
    StorageSpec memory = host.AddMemory({'B', 'M', 3});
    EXPECT_EQ(file.kind, kStorageKindFile);
    EXPECT_EQ(memory.kind, zefrt::kStorageKindMemory);
    auto storage = Service<IZefStorageServices>(host, kIdIZefStorageServices);

    for (const StorageSpec& storageSpec : {file, memory}) {
        Ref<IZefStream> stream;
        ASSERT_EQ(storage->OpenStream(&storageSpec, stream.put()), kOk);
        char bytes[2] = {};
        uint32_t got = 0;
        EXPECT_EQ(stream->Read(bytes, 2, &got), kErrInvalid);  // not yet open
        ASSERT_EQ(stream->Open(kStreamRead, 2), kOk);
        ASSERT_EQ(stream->Read(bytes, 2, &got), kOk);
        EXPECT_EQ(std::string(bytes, 2), "BM");
    }

    // An export into the memory storage is there to read back.
    StreamFilterSpec filter{zefrt::kFormatIdTranslateBMP, {0, 1, -1, 2}};
    Ref<IZefStream> out;
    ASSERT_EQ(storage->OpenFilteredStream(&memory, &filter, out.put()), kOk);
    ASSERT_EQ(LastFilter(host)->values[2], -1);
    ASSERT_EQ(out->Open(kStreamWrite, 2), kOk);
    uint32_t written = 0;
    ASSERT_EQ(out->Write("new", 3, &written), kOk);
    out.reset();
    EXPECT_EQ(host.MemoryBytes(memory), (std::vector<uint8_t>{'n', 'e', 'w'}));

    // Refusals leave the out argument null.
    StreamFilterSpec otherFormat{0x0999, {0, 1, -1, 2}};
    StorageSpec unknownKind{3, 0}, badRef{kStorageKindFile, 9};
    IZefStream* none = reinterpret_cast<IZefStream*>(&host);
    EXPECT_EQ(storage->OpenFilteredStream(&file, &otherFormat, &none), kErrInvalid);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(storage->OpenStream(&unknownKind, &none), kErrInvalid);
    EXPECT_EQ(storage->OpenStream(&badRef, &none), kErrInvalid);
    EXPECT_EQ(storage->OpenStream(nullptr, &none), kErrInvalid);
    EXPECT_EQ(none, nullptr);
    storage.reset();
    EXPECT_EQ(host.monitor().liveObjects(), 0) << host.monitor().Report();
}

TEST(HostTest, GetFilePathWritesThePathOnlyWhenItFitsWithItsTerminator) {
    zefrt::Host host;
    std::string exact(kMaxPath - 1, 'p');
    std::string tooLong(kMaxPath, 'q');
    StorageSpec fits = host.AddFile("/tmp/a.bmp");
    StorageSpec justFits = host.AddFile(exact);
    StorageSpec overflows = host.AddFile(tooLong);
    auto storage = Service<IZefStorageServices>(host, kIdIZefStorageServices);
    char path[kMaxPath];
    ASSERT_EQ(storage->GetFilePath(fits.fileRef, kMaxPath, path), kOk);
    EXPECT_STREQ(path, "/tmp/a.bmp");
    ASSERT_EQ(storage->GetFilePath(justFits.fileRef, kMaxPath, path), kOk);
    EXPECT_EQ(std::string(path), exact);
    std::memset(path, 0x5A, sizeof path);
    EXPECT_EQ(storage->GetFilePath(overflows.fileRef, kMaxPath, path), kErrInvalid);
    EXPECT_EQ(path[0], 0x5A);
    EXPECT_EQ(storage->GetFilePath(99, kMaxPath, path), kErrInvalid);
    EXPECT_EQ(storage->GetFilePath(fits.fileRef, kMaxPath, nullptr), kErrInvalid);

    // The hook that lets a test see how the module guards an unterminated path.
    SetFilePathUnterminated(host, true);
    ASSERT_EQ(storage->GetFilePath(fits.fileRef, kMaxPath, path), kOk);
    EXPECT_EQ(std::memchr(path, 0, kMaxPath), nullptr);
    EXPECT_EQ(std::string(path, 10), "/tmp/a.bmp");
}

}  // namespace
