// ReadImage of the built module on a file storage: the input's file is
// written to a private folder under $TMPDIR, which goes when the run ends.
// The rest as for read_image_fuzz (import_fuzz_common.h).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/import_fuzz_common.h"

namespace {

std::string folder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    import_fuzz::LoadedModule();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/read_image_file_fuzz.XXXXXX";
    import_fuzz::Require(mkdtemp(pattern.data()) != nullptr, "a private folder");
    folder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    import_fuzz::RunImport(data, size, [](zefrt::Host& host, std::vector<uint8_t> file) {
        const std::string path = folder + "/input.bmp";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        return host.AddFile(path);
    });
    return 0;
}
