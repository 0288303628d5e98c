// 256-bit AVX vectors for the side-24 FFT, two ways; each operation is the
// SSE2 backend's operation on both 128-bit halves, so results are the same
// bits. Include only in code compiled for AVX.
//   VecAvx: four neighbouring complex values, lanes (re0, im0, .., re3,
//     im3), for the column pass; only the lane-wise operations.
//   VecAvxRows: the SSE2 vector at p in the low half and the one two rows of
//     the side-24 layout further (96 floats) in the high half, for the row
//     pass, which then transforms four rows per call.
#ifndef TK_FFT_FFT_VEC_AVX_H
#define TK_FFT_FFT_VEC_AVX_H

#include <immintrin.h>

#include "fft/fft_inline.h"
#include "fft/fft_vec_sse2.h"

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

struct VecAvxRows {
    using V = __m256;
    // Floats from the low half's row to the high half's.
    static constexpr long ROW = 96;
    static constexpr long ROWS_PER_CALL = 4;

    static TK_FFT_INLINE V Halves(__m128 lo, __m128 hi)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    }
    static TK_FFT_INLINE V Load(const float* p)
    {
        return Halves(VecSse2::Load(p), VecSse2::Load(p + ROW));
    }
    static TK_FFT_INLINE void Store(float* p, V v)
    {
        VecSse2::Store(p, _mm256_castps256_ps128(v));
        VecSse2::Store(p + ROW, _mm256_extractf128_ps(v, 1));
    }
    static TK_FFT_INLINE V LoadConst(const float* p)
    {
        return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p));
    }
    static TK_FFT_INLINE void StoreLo(float* p, V v)
    {
        VecSse2::StoreLo(p, _mm256_castps256_ps128(v));
        VecSse2::StoreLo(p + ROW, _mm256_extractf128_ps(v, 1));
    }
    static TK_FFT_INLINE void StoreHi(float* p, V v)
    {
        VecSse2::StoreHi(p, _mm256_castps256_ps128(v));
        VecSse2::StoreHi(p + ROW, _mm256_extractf128_ps(v, 1));
    }
    static TK_FFT_INLINE V Set1(float a) { return _mm256_set1_ps(a); }
    static TK_FFT_INLINE V Add(V a, V b) { return _mm256_add_ps(a, b); }
    static TK_FFT_INLINE V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static TK_FFT_INLINE V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static TK_FFT_INLINE V Swap(V a) { return VecAvx::Swap(a); }
    static TK_FFT_INLINE V NegRe(V a) { return VecAvx::NegRe(a); }
    static TK_FFT_INLINE V NegIm(V a) { return VecAvx::NegIm(a); }
    static TK_FFT_INLINE V InterleaveLo(V a, V b) { return _mm256_unpacklo_ps(a, b); }
    static TK_FFT_INLINE V InterleaveHi(V a, V b) { return _mm256_unpackhi_ps(a, b); }
    // movelh and movehl of each half.
    static TK_FFT_INLINE V JoinLo(V a, V b)
    {
        return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));
    }
    static TK_FFT_INLINE V JoinHi(V a, V b)
    {
        return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
    }
};

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_FFT_VEC_AVX_H
