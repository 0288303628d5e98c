// 256-bit AVX vectors for the FFT's column pass: four complex values,
// lanes (re0, im0, re1, im1, re2, im2, re3, im3). Only the lane-wise
// operations the butterflies use; each is the SSE2 backend's operation on
// both 128-bit halves, so results are the same bits. Include only in code
// compiled for AVX.
#ifndef TK_FFT_FFT_VEC_AVX_H
#define TK_FFT_FFT_VEC_AVX_H

#include <immintrin.h>

#include "fft/fft_inline.h"

namespace Tracking {
namespace fft_detail {

struct VecAvx {
    using V = __m256;

    static TK_FFT_INLINE V Load(const float* p) { return _mm256_loadu_ps(p); }
    static TK_FFT_INLINE void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static TK_FFT_INLINE V Set1(float a) { return _mm256_set1_ps(a); }
    static TK_FFT_INLINE V Add(V a, V b) { return _mm256_add_ps(a, b); }
    static TK_FFT_INLINE V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static TK_FFT_INLINE V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static TK_FFT_INLINE V Swap(V a) { return _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1)); }
    static TK_FFT_INLINE V NegRe(V a)
    {
        return _mm256_xor_ps(a, _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f));
    }
    static TK_FFT_INLINE V NegIm(V a)
    {
        return _mm256_xor_ps(a, _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
    }
};

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_FFT_VEC_AVX_H
