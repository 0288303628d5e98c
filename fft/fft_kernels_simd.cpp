// The FFT plans with the build's vector backend, and FFTApply2d, which
// picks the widest copy this CPU runs.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "fft/fft2d.h"
#include "fft/fft_kernels.h"
#include "fft/fft_vec.h"

namespace Tracking {

namespace {
using FftVec = fft_detail::VecSimd;
}  // namespace

#include "fft/fft_plans.inc"

namespace fft_detail {

bool FFTVexRuns()
{
#if TK_FFT_HAVE_VEX
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
#else
    return false;
#endif
}

bool FFTAvx512Runs()
{
#if TK_FFT_HAVE_AVX512
    static const bool avx512 =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0;
    return avx512;
#else
    return false;
#endif
}

void FFTApply2dBaseline(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
    ApplyPlan(ri, ii, ro, io, n, sign);
}

const char* FFTSimdBackendName()
{
    if (FFTAvx512Runs()) {
        return "avx512";
    }
    return FFTVexRuns() ? "sse2-vex" : VecSimd::NAME;
}

}  // namespace fft_detail

void FFTApply2d(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
#if TK_FFT_HAVE_AVX512
    if (fft_detail::FFTAvx512Runs()) {
        fft_detail::FFTApply2dAvx512(ri, ii, ro, io, n, sign);
        return;
    }
#endif
#if TK_FFT_HAVE_VEX
    if (fft_detail::FFTVexRuns()) {
        fft_detail::FFTApply2dVex(ri, ii, ro, io, n, sign);
        return;
    }
#endif
    ApplyPlan(ri, ii, ro, io, n, sign);
}

}  // namespace Tracking
