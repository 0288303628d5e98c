// FFTApply2d's plans and the standalone kernels compiled with the portable
// scalar backend: the reference that every vector copy is checked against.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "fft/fft_vec_scalar.h"
#include "test_support/fft_copies.h"

namespace Tracking {
namespace fft_detail {
namespace scalar {

namespace {
using FftVec = VecScalar;
}  // namespace

#include "fft/fft_plans.inc"
#include "test_support/fft_kernels.inc"

}  // namespace scalar

void FFTApply2dScalar(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
    scalar::ApplyPlan(ri, ii, ro, io, n, sign);
}

}  // namespace fft_detail
}  // namespace Tracking
