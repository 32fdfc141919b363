// CheckFormat of the built module against its rules, on memory and file
// storages, with a host fault that the input picks. Byte 0: bit 0 a file
// storage, bit 1 the file missing, bits 2-4 the fault (none, CreateInstance,
// OpenStream, Open or Read failing, Read moving byte 1 % 3 bytes, Close
// failing); the rest is the storage's data. The result must be what the
// rules give, and nothing may stay alive.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/host.h"
#include "runtime/instance.h"
#include "runtime/module.h"
#include "runtime/testing/faults.h"

namespace {

constexpr ZefResult kFault = 0x8004F00D;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

zefrt::Module* module = nullptr;
std::string folder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    module = new zefrt::Module;
    Require(module->Load(), "the module loads");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/check_format_fuzz.XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr, "a private folder");
    folder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool inFile = data[0] & 1, missing = inFile && (data[0] & 2);
    const int fault = (data[0] >> 2) & 7;
    const uint32_t shortBytes = data[1] % 3;
    const std::vector<uint8_t> bytes(data + 2, data + size);
    zefrt::Host host;
    ZefResult result;
    {
        zefrt::Instance instance;
        Require(zefrt::Instance::Create(*module, host, instance) == kOk, "an instance");
        zefrt::Ref<IZefReader> reader;
        Require(instance.Get(reader) == kOk, "a reader");
        StorageSpec storage;
        if (inFile) {
            const std::string path = folder + "/input";
            std::filesystem::remove(path);
            if (!missing) {
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           std::streamsize(bytes.size()));
            }
            storage = host.AddFile(path);
        } else {
            storage = host.AddMemory(bytes);
        }
        zefrt::Monitor& monitor = host.monitor();
        const char* operations[] = {nullptr,
                                    "IZefHost::CreateInstance",
                                    "IZefStorageServices::OpenStream",
                                    "IZefStream::Open",
                                    "IZefStream::Read",
                                    nullptr,
                                    "IZefStream::Close",
                                    nullptr};
        if (operations[fault]) FailNth(monitor, operations[fault], 1, kFault);
        if (fault == 5) ShortNth(monitor, "IZefStream::Read", 1, shortBytes);
        result = reader->CheckFormat(&storage, 0);

        ZefResult expected;
        const size_t readable = fault == 5 ? std::min<size_t>(shortBytes, bytes.size())
                                           : std::min<size_t>(2, bytes.size());
        if (fault >= 1 && fault <= 3) {
            expected = kFault;
        } else if (missing) {
            expected = kErrInvalid;  // the file stream does not open
        } else if (fault == 4 || readable != 2) {
            expected = kErrInvalid;
        } else {
            expected = bytes[0] == 'B' && bytes[1] == 'M' ? 0 : 1;
        }
        Require(result == expected, "the result the rules give");
    }
    Require(host.monitor().liveObjects() == 0, "nothing left alive");
    Require(host.monitor().references() == 0, "every reference given back");
    return 0;
}
