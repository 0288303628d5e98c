// The plans compiled once more for CPUs with AVX (the build compiles this
// file alone with -mavx): the 128-bit operations in their VEX encoding
// (whose three-operand forms save the register copies of the two-operand
// ones), and the side-24 passes on 256-bit vectors: the row pass on two
// stacked row pairs, four rows per call, and the column pass on four
// columns side by side. No fused multiply-add and no other arithmetic per
// element, so the results are the baseline copy's bit for bit (the FFT
// benchmark measures the gain). FFTApply2d picks it at run time.
#include "fft/fft_kernels.h"

#if TK_FFT_HAVE_VEX

#include <cstddef>
#include <type_traits>
#include <utility>

#include "fft/fft_vec_lanes.h"

namespace Tracking {
namespace fft_detail {
namespace vex {

namespace wide {
namespace {
using FftVec = VecLanes<8>;

#include "fft/fft_butterflies.inc"
#include "fft/fft_columns24.inc"
}  // namespace
}  // namespace wide

namespace rows {
namespace {
using FftVec = VecLanes<8, 96>;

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

}  // namespace vex

void FFTApply2dVex(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
    vex::ApplyPlan(ri, ii, ro, io, n, sign);
}

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_HAVE_VEX
