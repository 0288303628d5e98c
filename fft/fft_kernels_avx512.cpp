// The AVX copy of the plans (fft_kernels_vex.cpp) with the side-24 passes
// on 512-bit vectors, for CPUs with AVX-512 (it uses F and DQ; FFTApply2d
// takes it where the AVX512 level of common/cpu_isa.h runs): the row pass on
// four stacked row pairs, eight rows per call, and the column pass on eight
// columns side by side. The same arithmetic per element, so the results are
// the baseline copy's bit for bit. The build compiles this file alone with
// AVX-512 enabled; FFTApply2d picks it at run time.
#include "fft/fft_kernels.h"

#if TK_FFT_HAVE_AVX512

#include <cstddef>
#include <type_traits>
#include <utility>

#include "fft/fft_vec_lanes.h"

namespace Tracking {
namespace fft_detail {
namespace avx512 {

namespace wide {
namespace {
using FftVec = VecLanes<16>;

#include "fft/fft_butterflies.inc"
#include "fft/fft_columns24.inc"
}  // namespace
}  // namespace wide

namespace rows {
namespace {
using FftVec = VecLanes<16, 96>;

#include "fft/fft_butterflies.inc"
#include "fft/fft_rows24.inc"
}  // namespace
}  // namespace rows

namespace {
using FftVec = VecLanes<4>;
}  // namespace

#define TK_FFT_AVX 1
#include "fft/fft_plans.inc"
#undef TK_FFT_AVX

}  // namespace avx512

void FFTApply2dAvx512(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
    avx512::ApplyPlan(ri, ii, ro, io, n, sign);
}

}  // namespace fft_detail
}  // namespace Tracking

#endif
