// Portable backend of the FFT vector vocabulary: four floats in a struct,
// lane by lane. Gives the same bits as the SIMD backends (no fused
// multiply-add), so it doubles as their reference.
#ifndef TK_FFT_FFT_VEC_SCALAR_H
#define TK_FFT_FFT_VEC_SCALAR_H

#include "fft/fft_inline.h"

namespace Tracking {
namespace fft_detail {

// One vector holds two complex values: lanes (re0, im0, re1, im1).
struct VecScalar {
    struct V {
        float f[4];
    };
    static constexpr const char* NAME = "scalar";

    // Four consecutive floats (two adjacent complex values).
    static TK_FFT_INLINE V Load(const float* p) { return V{{p[0], p[1], p[2], p[3]}}; }
    static TK_FFT_INLINE void Store(float* p, V v)
    {
        p[0] = v.f[0];
        p[1] = v.f[1];
        p[2] = v.f[2];
        p[3] = v.f[3];
    }
    // First complex value from lo, second from hi (hi may equal lo).
    static TK_FFT_INLINE V LoadPair(const float* lo, const float* hi)
    {
        return V{{lo[0], lo[1], hi[0], hi[1]}};
    }
    // One complex value in both halves.
    // Four floats of a constant table (a wider vector repeats them in every
    // 128-bit half).
    static TK_FFT_INLINE V LoadConst(const float* p) { return Load(p); }
    static TK_FFT_INLINE V LoadDup(const float* p) { return V{{p[0], p[1], p[0], p[1]}}; }
    static TK_FFT_INLINE void StoreLo(float* p, V v)
    {
        p[0] = v.f[0];
        p[1] = v.f[1];
    }
    static TK_FFT_INLINE void StoreHi(float* p, V v)
    {
        p[0] = v.f[2];
        p[1] = v.f[3];
    }
    static TK_FFT_INLINE V Set1(float a) { return V{{a, a, a, a}}; }
    static TK_FFT_INLINE V Set(float a, float b, float c, float d) { return V{{a, b, c, d}}; }

    static TK_FFT_INLINE V Add(V a, V b)
    {
        return V{{a.f[0] + b.f[0], a.f[1] + b.f[1], a.f[2] + b.f[2], a.f[3] + b.f[3]}};
    }
    static TK_FFT_INLINE V Sub(V a, V b)
    {
        return V{{a.f[0] - b.f[0], a.f[1] - b.f[1], a.f[2] - b.f[2], a.f[3] - b.f[3]}};
    }
    static TK_FFT_INLINE V Mul(V a, V b)
    {
        return V{{a.f[0] * b.f[0], a.f[1] * b.f[1], a.f[2] * b.f[2], a.f[3] * b.f[3]}};
    }
    // (re, im) -> (im, re) in both complex values.
    static TK_FFT_INLINE V Swap(V a) { return V{{a.f[1], a.f[0], a.f[3], a.f[2]}}; }
    // Sign flips of the real or the imaginary parts (exact, like an xor).
    static TK_FFT_INLINE V NegRe(V a) { return V{{-a.f[0], a.f[1], -a.f[2], a.f[3]}}; }
    static TK_FFT_INLINE V NegIm(V a) { return V{{a.f[0], -a.f[1], a.f[2], -a.f[3]}}; }
    // (a0, b0, a1, b1) and (a2, b2, a3, b3).
    static TK_FFT_INLINE V InterleaveLo(V a, V b) { return V{{a.f[0], b.f[0], a.f[1], b.f[1]}}; }
    static TK_FFT_INLINE V InterleaveHi(V a, V b) { return V{{a.f[2], b.f[2], a.f[3], b.f[3]}}; }
    // Halves of two vectors joined: (a.lo, b.lo), (a.hi, b.hi), (a.lo, b.hi).
    static TK_FFT_INLINE V JoinLo(V a, V b) { return V{{a.f[0], a.f[1], b.f[0], b.f[1]}}; }
    static TK_FFT_INLINE V JoinHi(V a, V b) { return V{{a.f[2], a.f[3], b.f[2], b.f[3]}}; }
    static TK_FFT_INLINE V JoinLoHi(V a, V b) { return V{{a.f[0], a.f[1], b.f[2], b.f[3]}}; }
};

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_FFT_VEC_SCALAR_H
