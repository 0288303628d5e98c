// Test code of the 2-D FFT, not shipped in the library: FFTApply2d's plans
// compiled with the portable scalar backend, the reference every copy the
// library carries must match bit for bit, and the fixed-size kernels as
// standalone functions, compiled with the scalar backend and with the
// build's vector backend, for the tests of the building blocks.
#ifndef TK_TEST_SUPPORT_FFT_COPIES_H
#define TK_TEST_SUPPORT_FFT_COPIES_H

#include "fft/fft_kernels.h"

namespace Tracking {
namespace fft_detail {

// FFTApply2d computed with the scalar backend; same contract and plans.
void FFTApply2dScalar(float* ri, float* ii, float* ro, float* io, int n, int sign);

namespace scalar {
#include "test_support/fft_kernels_decl.inc"
}  // namespace scalar

namespace simd {
#include "test_support/fft_kernels_decl.inc"
}  // namespace simd

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_TEST_SUPPORT_FFT_COPIES_H
