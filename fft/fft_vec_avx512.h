// 512-bit vectors for the side-24 FFT, two ways; each operation is the
// SSE2 backend's operation on every 128-bit quarter, so results are the
// same bits. Include only in code compiled for AVX-512 (F, DQ).
//   VecAvx512: eight neighbouring complex values, lanes (re0, im0, .., re7,
//     im7), for the column pass; only the lane-wise operations.
//   VecAvx512Rows: the SSE2 vectors at p, p + 96, p + 192 and p + 288 (row
//     pairs two rows apart in the side-24 layout) in the four quarters, for
//     the row pass, which then transforms eight rows per call.
#ifndef TK_FFT_FFT_VEC_AVX512_H
#define TK_FFT_FFT_VEC_AVX512_H

#include <immintrin.h>

#include "fft/fft_inline.h"
#include "fft/fft_vec_sse2.h"

namespace Tracking {
namespace fft_detail {

struct VecAvx512 {
    using V = __m512;

    static TK_FFT_INLINE V Load(const float* p) { return _mm512_loadu_ps(p); }
    static TK_FFT_INLINE void Store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static TK_FFT_INLINE V Set1(float a) { return _mm512_set1_ps(a); }
    static TK_FFT_INLINE V Add(V a, V b) { return _mm512_add_ps(a, b); }
    static TK_FFT_INLINE V Sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static TK_FFT_INLINE V Mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static TK_FFT_INLINE V Swap(V a) { return _mm512_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)); }
    static TK_FFT_INLINE V NegRe(V a) { return _mm512_xor_ps(a, Signs(-0.0f, 0.0f)); }
    static TK_FFT_INLINE V NegIm(V a) { return _mm512_xor_ps(a, Signs(0.0f, -0.0f)); }

private:
    static TK_FFT_INLINE V Signs(float re, float im)
    {
        return _mm512_setr_ps(re, im, re, im, re, im, re, im, re, im, re, im, re, im, re, im);
    }
};

struct VecAvx512Rows {
    using V = __m512;
    // Floats from one quarter's row to the next one's.
    static constexpr long ROW = 96;
    static constexpr long ROWS_PER_CALL = 8;

    static TK_FFT_INLINE V Load(const float* p)
    {
        V v = _mm512_castps128_ps512(VecSse2::Load(p));
        v = _mm512_insertf32x4(v, VecSse2::Load(p + ROW), 1);
        v = _mm512_insertf32x4(v, VecSse2::Load(p + 2 * ROW), 2);
        return _mm512_insertf32x4(v, VecSse2::Load(p + 3 * ROW), 3);
    }
    static TK_FFT_INLINE void Store(float* p, V v)
    {
        VecSse2::Store(p, _mm512_castps512_ps128(v));
        VecSse2::Store(p + ROW, _mm512_extractf32x4_ps(v, 1));
        VecSse2::Store(p + 2 * ROW, _mm512_extractf32x4_ps(v, 2));
        VecSse2::Store(p + 3 * ROW, _mm512_extractf32x4_ps(v, 3));
    }
    static TK_FFT_INLINE V LoadConst(const float* p)
    {
        return _mm512_broadcast_f32x4(_mm_loadu_ps(p));
    }
    static TK_FFT_INLINE void StoreLo(float* p, V v)
    {
        VecSse2::StoreLo(p, _mm512_castps512_ps128(v));
        VecSse2::StoreLo(p + ROW, _mm512_extractf32x4_ps(v, 1));
        VecSse2::StoreLo(p + 2 * ROW, _mm512_extractf32x4_ps(v, 2));
        VecSse2::StoreLo(p + 3 * ROW, _mm512_extractf32x4_ps(v, 3));
    }
    static TK_FFT_INLINE void StoreHi(float* p, V v)
    {
        VecSse2::StoreHi(p, _mm512_castps512_ps128(v));
        VecSse2::StoreHi(p + ROW, _mm512_extractf32x4_ps(v, 1));
        VecSse2::StoreHi(p + 2 * ROW, _mm512_extractf32x4_ps(v, 2));
        VecSse2::StoreHi(p + 3 * ROW, _mm512_extractf32x4_ps(v, 3));
    }
    static TK_FFT_INLINE V Set1(float a) { return VecAvx512::Set1(a); }
    static TK_FFT_INLINE V Add(V a, V b) { return VecAvx512::Add(a, b); }
    static TK_FFT_INLINE V Sub(V a, V b) { return VecAvx512::Sub(a, b); }
    static TK_FFT_INLINE V Mul(V a, V b) { return VecAvx512::Mul(a, b); }
    static TK_FFT_INLINE V Swap(V a) { return VecAvx512::Swap(a); }
    static TK_FFT_INLINE V NegRe(V a) { return VecAvx512::NegRe(a); }
    static TK_FFT_INLINE V NegIm(V a) { return VecAvx512::NegIm(a); }
    static TK_FFT_INLINE V InterleaveLo(V a, V b) { return _mm512_unpacklo_ps(a, b); }
    static TK_FFT_INLINE V InterleaveHi(V a, V b) { return _mm512_unpackhi_ps(a, b); }
    // movelh and movehl of each quarter.
    static TK_FFT_INLINE V JoinLo(V a, V b)
    {
        return _mm512_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));
    }
    static TK_FFT_INLINE V JoinHi(V a, V b)
    {
        return _mm512_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
    }
};

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_FFT_VEC_AVX512_H
