// The SSE2 plans compiled once more for CPUs with AVX: the same
// 128-bit operations in their VEX encoding (whose three-operand forms save
// the register copies of the two-operand ones), and the side-24 passes on
// 256-bit vectors: the row pass on two stacked row pairs, four rows per
// call, and the column pass on four columns side by side. No fused
// multiply-add and no other arithmetic per element, so the results are the
// SSE2 build's bit for bit (the FFT benchmark measures the gain).
// FFTApply2d picks it at run time.
#include "fft/fft_kernels.h"

#if TK_FFT_HAVE_VEX

#pragma GCC push_options
#pragma GCC target("avx")

#include <cstddef>
#include <type_traits>
#include <utility>

#include "fft/fft_vec_avx.h"
#include "fft/fft_vec_sse2.h"

namespace Tracking {
namespace fft_detail {
namespace vex {

namespace wide {
namespace {
using FftVec = VecAvx;

#include "fft/fft_butterflies.inc"
#include "fft/fft_columns24.inc"
}  // namespace
}  // namespace wide

namespace rows {
namespace {
using FftVec = VecAvxRows;

#include "fft/fft_butterflies.inc"
#include "fft/fft_rows24.inc"
}  // namespace
}  // namespace rows

namespace {
using FftVec = VecSse2;
}  // namespace

#define TK_FFT_AVX 1
#include "fft/fft_plans.inc"
#undef TK_FFT_AVX

}  // namespace vex

void FFTApply2dVex(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
    vex::ApplyPlan(ri, ii, ro, io, n, sign);
}

}  // namespace fft_detail
}  // namespace Tracking

#pragma GCC pop_options

#endif  // TK_FFT_HAVE_VEX
