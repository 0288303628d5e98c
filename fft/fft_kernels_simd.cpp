// The FFT kernels and plans with the build's vector backend, behind
// FFTApply2d.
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

#include "fft/fft_kernels.inc"

namespace {

// Asks the CPU once: the function-local static is initialised on the first call, thread-safely,
// and later calls reuse the answer.
bool UseVex()
{
#if TK_FFT_HAVE_VEX
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
#else
    return false;
#endif
}

bool UseAvx512()
{
#if TK_FFT_HAVE_AVX512
    static const bool avx512 =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0;
    return avx512;
#else
    return false;
#endif
}

}  // namespace

void FFTApply2d(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
#if TK_FFT_HAVE_AVX512
    // The widest backend is tried first, since a CPU with AVX-512 also reports AVX and would
    // otherwise stop at the VEX copy.
    if (UseAvx512()) {
        fft_detail::FFTApply2dAvx512(ri, ii, ro, io, n, sign);
        return;
    }
#endif
#if TK_FFT_HAVE_VEX
    if (UseVex()) {
        fft_detail::FFTApply2dVex(ri, ii, ro, io, n, sign);
        return;
    }
#endif
    ApplyPlan(ri, ii, ro, io, n, sign);
}

namespace fft_detail {

void FFTApply2dBaseline(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
    ApplyPlan(ri, ii, ro, io, n, sign);
}

const char* FFTSimdBackendName()
{
    // Must test in the same order as FFTApply2d, or the name would differ from the backend that
    // runs. Without the wider copies both tests return false and VecSimd::NAME remains.
    if (UseAvx512()) {
        return "avx512";
    }
    return UseVex() ? "sse2-vex" : VecSimd::NAME;
}

}  // namespace fft_detail
}  // namespace Tracking
