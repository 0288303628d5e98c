// The standalone kernels compiled with the build's vector backend (SSE2,
// NEON, or scalar when forced), for the tests of the building blocks.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "fft/fft_vec.h"
#include "test_support/fft_copies.h"

namespace Tracking {
namespace fft_detail {
namespace simd {

namespace {
using FftVec = VecSimd;

#include "fft/fft_butterflies.inc"
#include "fft/fft_rows24.inc"
#include "fft/fft_strided.inc"
}  // namespace

#include "test_support/fft_kernels.inc"

}  // namespace simd
}  // namespace fft_detail
}  // namespace Tracking
