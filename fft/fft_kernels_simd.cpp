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

void FFTApply2d(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
    ApplyPlan(ri, ii, ro, io, n, sign);
}

namespace fft_detail {

const char* FFTSimdBackendName()
{
    return VecSimd::NAME;
}

}  // namespace fft_detail
}  // namespace Tracking
