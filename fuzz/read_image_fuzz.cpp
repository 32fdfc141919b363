// ReadImage of the built module on a memory storage holding the input (see
// import_fuzz_common.h for what the input picks and what every run must keep).
#include "fuzz/import_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    import_fuzz::LoadedModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    import_fuzz::RunImport(data, size, [](zefrt::Host& host, std::vector<uint8_t> file) {
        return host.AddMemory(std::move(file));
    });
    return 0;
}
