// NEON backend of the FFT vector vocabulary (aarch64 Advanced SIMD).
#ifndef TK_FFT_FFT_VEC_NEON_H
#define TK_FFT_FFT_VEC_NEON_H

#include <arm_neon.h>

#include "fft/fft_inline.h"

namespace Tracking {
namespace fft_detail {

// One vector holds two complex values: lanes (re0, im0, re1, im1).
struct VecNeon {
    using V = float32x4_t;
    static constexpr const char* NAME = "neon";

    static TK_FFT_INLINE V Load(const float* p) { return vld1q_f32(p); }
    static TK_FFT_INLINE void Store(float* p, V v) { vst1q_f32(p, v); }
    // Reads two floats from each pointer, so the two complex values may lie anywhere, or be the
    // same one.
    static TK_FFT_INLINE V LoadPair(const float* lo, const float* hi)
    {
        return vcombine_f32(vld1_f32(lo), vld1_f32(hi));
    }
    // Four floats of a constant table (a wider vector repeats them in every
    // 128-bit half).
    static TK_FFT_INLINE V LoadConst(const float* p) { return Load(p); }
    static TK_FFT_INLINE V LoadDup(const float* p)
    {
        const float32x2_t half = vld1_f32(p);
        return vcombine_f32(half, half);
    }
    static TK_FFT_INLINE void StoreLo(float* p, V v) { vst1_f32(p, vget_low_f32(v)); }
    static TK_FFT_INLINE void StoreHi(float* p, V v) { vst1_f32(p, vget_high_f32(v)); }
    static TK_FFT_INLINE V Set1(float a) { return vdupq_n_f32(a); }
    // The lanes go through a small array so that a lands in lane 0 and d in lane 3.
    static TK_FFT_INLINE V Set(float a, float b, float c, float d)
    {
        const float lanes[4] = {a, b, c, d};
        return vld1q_f32(lanes);
    }

    static TK_FFT_INLINE V Add(V a, V b) { return vaddq_f32(a, b); }
    static TK_FFT_INLINE V Sub(V a, V b) { return vsubq_f32(a, b); }
    // Add and Mul stay separate instructions; a fused multiply-add rounds once instead of twice
    // and would break bit equality with the scalar backend.
    static TK_FFT_INLINE V Mul(V a, V b) { return vmulq_f32(a, b); }
    // Reverses the two floats inside each 64-bit half: (1, 2, 3, 4) becomes (2, 1, 4, 3).
    static TK_FFT_INLINE V Swap(V a) { return vrev64q_f32(a); }
    // Lane 0 of vcreate_u32 is the low word.
    static TK_FFT_INLINE V NegRe(V a) { return FlipSigns(a, 0x0000000080000000ULL); }
    // The high word of the mask falls on lane 1, and after duplication on lane 3, which are the
    // imaginary parts.
    static TK_FFT_INLINE V NegIm(V a) { return FlipSigns(a, 0x8000000000000000ULL); }
    static TK_FFT_INLINE V InterleaveLo(V a, V b) { return vzip1q_f32(a, b); }
    static TK_FFT_INLINE V InterleaveHi(V a, V b) { return vzip2q_f32(a, b); }
    static TK_FFT_INLINE V JoinLo(V a, V b)
    {
        return vcombine_f32(vget_low_f32(a), vget_low_f32(b));
    }
    static TK_FFT_INLINE V JoinHi(V a, V b)
    {
        return vcombine_f32(vget_high_f32(a), vget_high_f32(b));
    }
    // Takes lanes 0 and 1 of a and lanes 2 and 3 of b, so no value changes its lane.
    static TK_FFT_INLINE V JoinLoHi(V a, V b)
    {
        return vcombine_f32(vget_low_f32(a), vget_high_f32(b));
    }

private:
    // Toggles the sign bits by xor, with the 64-bit mask repeated for both complex values. This is
    // exact for zeros too: 0.0 becomes -0.0, where subtracting from zero would give 0.0.
    static TK_FFT_INLINE V FlipSigns(V a, unsigned long long halfMask)
    {
        const uint32x2_t half = vcreate_u32(halfMask);
        return vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(a), vcombine_u32(half, half)));
    }
};

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_FFT_VEC_NEON_H
