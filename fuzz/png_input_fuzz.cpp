// bmpx's PNG reader on any bytes, from a regular file as bmpx reads one, on
// each of its paths in turn (libpng's alone, the streamed rows, the image
// inflated whole): it opens them or says why, then gives every row or says
// why.
#include "fuzz/row_reader_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const size_t budget : {size_t(0), size_t(1), bmpx::kPngWholeBudget})
        bmpx_fuzz::ReadAllRowsOfFile(data, size, [budget](std::FILE* file, const uint8_t* head,
                                                           std::string* error) {
            return bmpx::OpenPngReader(file, head, error, budget);
        });
    return 0;
}
