// What the processor offers the row procedures, capped at the build's tier
// (BMP_CPU_TIER: 0 scalar, 1 SSSE3, 2 AVX2, 3 AVX-512; undefined, the best
// there is). The cap is a build choice, so the module reads nothing from the
// environment; a file of its own, so that a build can link a module once
// more with another cap and nothing else changed.
#include "translator/pixels/row_expansion.h"

namespace {

#ifdef BMP_CPU_TIER
constexpr int kTierCap = BMP_CPU_TIER;
#else
constexpr int kTierCap = 3;
#endif

}  // namespace

#ifdef BMP_ROW_SSSE3
bool HasSsse3() {
    if (kTierCap < 1) return false;
    __builtin_cpu_init();  // safe before the runtime library's own initialiser
    return __builtin_cpu_supports("ssse3");
}
bool HasAvx2() {
    if (kTierCap < 2) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool HasAvx512() {
    if (kTierCap < 3) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}
#else
bool HasSsse3() {
    return false;
}
bool HasAvx2() {
    return false;
}
bool HasAvx512() {
    return false;
}
#endif
