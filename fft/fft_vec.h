// Picks the FFT vector backend for the build: the vectors of
// fft/fft_vec_lanes.h in 128 bits (SSE2 on x86_64, NEON on aarch64), the
// portable scalar one elsewhere or when TK_FFT_FORCE_SCALAR is set
// (configure with -DMULTITRACK_SIMD=scalar).
#ifndef TK_FFT_FFT_VEC_H
#define TK_FFT_FFT_VEC_H

#include "fft/fft_vec_scalar.h"

#if defined(TK_FFT_FORCE_SCALAR) && TK_FFT_FORCE_SCALAR
#define TK_FFT_VEC_SIMD_IS_SCALAR 1
#elif defined(__SSE2__) || (defined(__ARM_NEON) && defined(__aarch64__))
#include "fft/fft_vec_lanes.h"
#else
#define TK_FFT_VEC_SIMD_IS_SCALAR 1
#endif

namespace Tracking {
namespace fft_detail {

#if defined(TK_FFT_VEC_SIMD_IS_SCALAR)
using VecSimd = VecScalar;
#else
using VecSimd = VecLanes<4>;
#endif

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_FFT_VEC_H
