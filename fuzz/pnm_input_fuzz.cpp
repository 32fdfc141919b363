// bmpx's PNM reader (PAM, PPM, PGM and PBM, plain and raw) on any bytes: it
// opens them or says why, then gives every row or says why.
#include "fuzz/row_reader_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return bmpx_fuzz::ReadAllRows(data, size, &bmpx::OpenPnmReader);
}
