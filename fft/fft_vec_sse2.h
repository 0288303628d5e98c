// SSE2 backend of the FFT vector vocabulary (x86_64 baseline, no SSE3).
#ifndef TK_FFT_FFT_VEC_SSE2_H
#define TK_FFT_FFT_VEC_SSE2_H

#include <emmintrin.h>

#include <cstring>

#include "fft/fft_inline.h"

namespace Tracking {
namespace fft_detail {

// One vector holds two complex values: lanes (re0, im0, re1, im1).
struct VecSse2 {
    using V = __m128;
    static constexpr const char* NAME = "sse2";

    static TK_FFT_INLINE V Load(const float* p) { return _mm_loadu_ps(p); }
    static TK_FFT_INLINE void Store(float* p, V v) { _mm_storeu_ps(p, v); }
    static TK_FFT_INLINE V LoadPair(const float* lo, const float* hi)
    {
        const V low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)));
        return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(hi));
    }
    // Four floats of a constant table (a wider vector repeats them in every
    // 128-bit half).
    static TK_FFT_INLINE V LoadConst(const float* p) { return Load(p); }
    static TK_FFT_INLINE V LoadDup(const float* p)
    {
        const V low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm_movelh_ps(low, low);
    }
    static TK_FFT_INLINE void StoreLo(float* p, V v)
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    }
    static TK_FFT_INLINE void StoreHi(float* p, V v)
    {
        _mm_storeh_pi(reinterpret_cast<__m64*>(p), v);
    }
    static TK_FFT_INLINE V Set1(float a) { return _mm_set1_ps(a); }
    static TK_FFT_INLINE V Set(float a, float b, float c, float d)
    {
        return _mm_setr_ps(a, b, c, d);
    }

    static TK_FFT_INLINE V Add(V a, V b) { return _mm_add_ps(a, b); }
    static TK_FFT_INLINE V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static TK_FFT_INLINE V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    // pshufd: a shuffle with a separate destination saves the register copy
    // that the two-operand shufps needs.
    static TK_FFT_INLINE V Swap(V a)
    {
        return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(a), _MM_SHUFFLE(2, 3, 0, 1)));
    }
    static TK_FFT_INLINE V NegRe(V a)
    {
        return _mm_xor_ps(a, _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f));
    }
    static TK_FFT_INLINE V NegIm(V a)
    {
        return _mm_xor_ps(a, _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f));
    }
    static TK_FFT_INLINE V InterleaveLo(V a, V b) { return _mm_unpacklo_ps(a, b); }
    static TK_FFT_INLINE V InterleaveHi(V a, V b) { return _mm_unpackhi_ps(a, b); }
    static TK_FFT_INLINE V JoinLo(V a, V b) { return _mm_movelh_ps(a, b); }
    static TK_FFT_INLINE V JoinHi(V a, V b) { return _mm_movehl_ps(b, a); }
    static TK_FFT_INLINE V JoinLoHi(V a, V b)
    {
        return _mm_castpd_ps(_mm_move_sd(_mm_castps_pd(b), _mm_castps_pd(a)));
    }
};

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_FFT_VEC_SSE2_H
