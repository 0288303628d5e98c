// The one choice of instruction-set copy that the FFT and the host's loops
// share: the widest copy a component has at or below what the CPU runs.
#include "common/cpu_isa.h"

#include <gtest/gtest.h>

namespace {

using Tracking::Isa;
using Tracking::IsaBit;
using Tracking::IsaSet;

constexpr IsaSet FFT_LIKE = IsaBit(Isa::BASE) | IsaBit(Isa::AVX) | IsaBit(Isa::AVX512);
constexpr IsaSet HOST_LIKE = IsaBit(Isa::BASE) | IsaBit(Isa::AVX2) | IsaBit(Isa::AVX512);

struct Case {
    IsaSet copies;
    Isa runs;
    Isa want;
};

TEST(CpuIsa, PicksTheWidestCopyTheCpuRuns)
{
    const Case cases[] = {
        {FFT_LIKE, Isa::BASE, Isa::BASE},
        {FFT_LIKE, Isa::AVX, Isa::AVX},
        // An AVX2 CPU runs the AVX copy: the level below it that the
        // component has.
        {FFT_LIKE, Isa::AVX2, Isa::AVX},
        {FFT_LIKE, Isa::AVX512, Isa::AVX512},
        {HOST_LIKE, Isa::BASE, Isa::BASE},
        // An AVX CPU has no AVX2: the host falls back to its baseline.
        {HOST_LIKE, Isa::AVX, Isa::BASE},
        {HOST_LIKE, Isa::AVX2, Isa::AVX2},
        {HOST_LIKE, Isa::AVX512, Isa::AVX512},
        // A build with the baseline copy alone (aarch64, or forced scalar).
        {IsaBit(Isa::BASE), Isa::AVX512, Isa::BASE},
        // A set that names no baseline still falls back to it.
        {0, Isa::AVX512, Isa::BASE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.want, Tracking::WidestCopy(c.copies, c.runs))
            << "copies " << c.copies << ", CPU level " << static_cast<int>(c.runs);
    }
}

// Each level runs where the CPU has its features and those of every level
// before it; on other machines than x86_64 only the baseline runs.
TEST(CpuIsa, ALevelRunsWhereTheCpuHasItsFeatures)
{
#if defined(__x86_64__)
    const bool avx = __builtin_cpu_supports("avx") != 0;
    const bool avx2 = avx && __builtin_cpu_supports("avx2") != 0;
    const bool avx512 =
        avx2 && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
        __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512dq") != 0;
#else
    const bool avx = false, avx2 = false, avx512 = false;
#endif
    EXPECT_TRUE(Tracking::CpuRuns(Isa::BASE));
    EXPECT_EQ(avx, Tracking::CpuRuns(Isa::AVX));
    EXPECT_EQ(avx2, Tracking::CpuRuns(Isa::AVX2));
    EXPECT_EQ(avx512, Tracking::CpuRuns(Isa::AVX512));
    EXPECT_TRUE(Tracking::CpuRuns(Tracking::PickCopy(FFT_LIKE)));
    EXPECT_TRUE(Tracking::CpuRuns(Tracking::PickCopy(HOST_LIKE)));
}

}  // namespace
