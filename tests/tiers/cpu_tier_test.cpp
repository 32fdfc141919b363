// The tier file at the cap it was compiled with (BMP_CPU_TIER, or none):
// it offers what the processor has, and nothing above the cap.
#include <gtest/gtest.h>

#include "translator/pixels/row_expansion.h"

namespace {

#ifdef BMP_CPU_TIER
constexpr int kCap = BMP_CPU_TIER;
#else
constexpr int kCap = 3;  // the best there is
#endif

TEST(CpuTier, OffersWhatTheProcessorHasUpToTheCap) {
#ifdef BMP_ROW_SSSE3
    __builtin_cpu_init();
    EXPECT_EQ(HasSsse3(), kCap >= 1 && __builtin_cpu_supports("ssse3"));
    EXPECT_EQ(HasAvx2(), kCap >= 2 && __builtin_cpu_supports("avx2"));
    EXPECT_EQ(HasAvx512(), kCap >= 3 && __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vbmi"));
#else
    EXPECT_FALSE(HasSsse3());
    EXPECT_FALSE(HasAvx2());
    EXPECT_FALSE(HasAvx512());
#endif
}

}  // namespace
