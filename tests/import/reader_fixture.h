// A host with the built module loaded, one codec instance and its reader, for
// the import tests that go through the module's exported entry points; every
// test ends with nothing alive and every reference given back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "tests/import/import_test_support.h"
#include "tests/support/module_fixture.h"
#include "tests/support/temp_folder.h"
#include "translator/module/codec_instance.h"

namespace import_test {

enum class Storage { kMemory, kFile };

class ReaderFixture : public LoadedModule {
  protected:
    void SetUp() override {
        LoadedModule::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(instance.Get(reader), kOk);
    }

    void TearDown() override {
        reader.reset();
        instance.Reset();
        EXPECT_EQ(host.monitor().liveObjects(), 0) << host.monitor().Report();
        EXPECT_EQ(host.monitor().references(), 0) << host.monitor().Report();
        EXPECT_EQ(host.monitor().liveAllocations(), 0) << host.monitor().Report();
    }

    // Streams and services alive, apart from those the test holds itself.
    int64_t LiveStreams() const {
        return host.monitor().liveObjects("MemoryStream") +
               host.monitor().liveObjects("FileStream");
    }
    int64_t LiveServices() const {
        return host.monitor().liveObjects("FormatServices") +
               host.monitor().liveObjects("StorageServices");
    }

    // The instance record, to see what the import leaves in it.
    CZefTavBMPCodec* record() const { return static_cast<CZefTavBMPCodec*>(instance.memory()); }

    StorageSpec AddStorage(const Bytes& file, Storage where) {
        if (where == Storage::kMemory) return host.AddMemory(file);
        const std::string path = folder_ / ("import_" + std::to_string(++files_) + ".bmp");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        return host.AddFile(path);
    }

    struct Outcome {
        ZefResult result;
        zefrt::Ref<RecordingReceptor> receptor;
    };

    // One ReadImage of `file` into a fresh recording receptor, which `setup`
    // may instruct first. Whatever happens, the import's stream is closed.
    Outcome Import(const Bytes& file, const std::function<void(RecordingReceptor&)>& setup = {},
                   Storage where = Storage::kMemory) {
        const StorageSpec storage = AddStorage(file, where);
        auto receptor = zefrt::MakeRef<RecordingReceptor>(host.sharedMonitor());
        if (setup) setup(*receptor);
        EXPECT_EQ(reader->SetStorage(&storage), kOk);
        const ZefResult result = reader->ReadImage(receptor.get(), &kIdIZefReceptorPixels);
        EXPECT_EQ(record()->stream, nullptr);
        EXPECT_FALSE(record()->ownsStream);
        EXPECT_EQ(receptor->referenceCount(), 1u);
        EXPECT_EQ(LiveServices(), 0) << host.monitor().Report();
        // Only the decoder of a compressed file stays, holding its stream.
        EXPECT_EQ(LiveStreams() - heldStreams, record()->rle ? 1 : 0) << host.monitor().Report();
        return {result, receptor};
    }

    zefrt::Ref<IZefReader> reader;
    int64_t heldStreams = 0;  // streams that the test itself holds

  private:
    temp_folder::TempFolder folder_;
    int files_ = 0;
};

}  // namespace import_test
