// The RLE8 decoder on arbitrary codes; see rle_decode_fuzz_common.h.
#include "fuzz/rle_decode_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return rle_fuzz::Run(8, data, size);
}
