// The FFT vector vocabulary on the vectors of common/simd_vec.h, one
// template for every width the copies use. A vector of N floats holds N / 4
// 128-bit quarters, each two complex values (re0, im0, re1, im1); every
// operation acts on each quarter as the 128-bit vector does (lane-wise ones
// on every lane), so all widths give the same bits per element. Two
// layouts:
//   ROW = 0: the quarters side by side in memory (N / 2 neighbouring
//     complex values), for the column pass and the 128-bit copies;
//   ROW > 0: quarter q at p + q * ROW (row pairs two rows apart in the
//     side-24 layout), for the row pass, which then transforms N / 2 rows
//     per call.
// Include only in code compiled for an instruction set that has vectors of
// N floats (or where the compiler splits them).
#ifndef TK_FFT_FFT_VEC_LANES_H
#define TK_FFT_FFT_VEC_LANES_H

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "common/simd_vec.h"
#include "fft/fft_inline.h"

namespace Tracking {
namespace fft_detail {
namespace {

namespace lanes {

// Position j of the quarter that lane i is in.
constexpr int QuarterStart(int i)
{
    return i - i % 4;
}

struct SwapPick {
    static constexpr int At(int i) { return i ^ 1; }
};

// (a0, b0, a1, b1), or with HI (a2, b2, a3, b3), in every quarter.
template <int N, bool HI>
struct InterleavePick {
    static constexpr int At(int i)
    {
        const int j = i % 4;
        const int lane = QuarterStart(i) + j / 2 + (HI ? 2 : 0);
        return j % 2 == 0 ? lane : N + lane;
    }
};

// The first halves of a and b quarters (JoinLo), their second halves
// (JoinHi), or a's first and b's second (JoinLoHi), in every quarter.
template <int N, int FROM_A, int FROM_B>
struct JoinPick {
    static constexpr int At(int i)
    {
        const int j = i % 4;
        return j < 2 ? QuarterStart(i) + FROM_A + j : N + QuarterStart(i) + FROM_B + j - 2;
    }
};

// Quarter q of a vector.
template <int QUARTER>
struct QuarterPick {
    static constexpr int At(int i) { return 4 * QUARTER + i; }
};

// A sign bit in the real (IM false) or imaginary lanes.
template <int N, bool IM, std::size_t... I>
TK_FFT_INLINE simd::IntN<N> SignMask(std::index_sequence<I...>)
{
    return simd::IntN<N>{(static_cast<int>(I) % 2 == (IM ? 1 : 0) ? INT32_MIN : 0)...};
}

}  // namespace lanes

template <int N, long ROW_PITCH = 0>
struct VecLanes {
    static_assert(N == 4 || N == 8 || N == 16, "whole 128-bit quarters, at most 16 floats");
    using V = simd::FloatN<N>;
#if defined(__SSE2__)
    static constexpr const char* NAME = "sse2";
#elif defined(__ARM_NEON)
    static constexpr const char* NAME = "neon";
#else
    static constexpr const char* NAME = "vector";
#endif
    static constexpr long ROW = ROW_PITCH;
    static constexpr long ROWS_PER_CALL = N / 2;

    static TK_FFT_INLINE V Load(const float* p)
    {
        if constexpr (ROW_PITCH == 0) {
            return simd::Load<V>(p);
        } else {
            return Quarters<N>(p);
        }
    }
    static TK_FFT_INLINE void Store(float* p, V v)
    {
        if constexpr (ROW_PITCH == 0) {
            simd::Store(p, v);
        } else {
            StoreQuarters(p, v);
        }
    }
    // First complex value from lo, second from hi (hi may equal lo); 128
    // bits only.
    static TK_FFT_INLINE V LoadPair(const float* lo, const float* hi)
    {
        static_assert(N == 4, "a pair fills one 128-bit vector");
#if defined(__SSE2__)
        // movq and movhps: the high half loaded into place (the generic
        // join loads it apart and then moves it).
        const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)));
        return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(hi));
#else
        return simd::Concat<2>(simd::Load<simd::F2>(lo), simd::Load<simd::F2>(hi));
#endif
    }
    // One complex value in both halves; 128 bits only.
    static TK_FFT_INLINE V LoadDup(const float* p)
    {
        static_assert(N == 4, "a pair fills one 128-bit vector");
        const simd::F2 half = simd::Load<simd::F2>(p);
        return simd::Concat<2>(half, half);
    }
    // Four floats of a constant table in every quarter.
    // x86 broadcasts the 128 bits from memory in one instruction, which the
    // compiler does not form from the generic shuffle.
    static TK_FFT_INLINE V LoadConst(const float* p)
    {
#if defined(__AVX512F__)
        if constexpr (N == 16) {
            return _mm512_broadcast_f32x4(_mm_loadu_ps(p));
        }
#endif
#if defined(__AVX__)
        if constexpr (N == 8) {
            return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p));
        }
#endif
        return Repeat<N>(simd::Load<simd::F4>(p));
    }
    // The first or the second complex value of every quarter, each to its
    // quarter's place.
    static TK_FFT_INLINE void StoreLo(float* p, V v)
    {
        StoreHalves<0>(p, v);
    }
    static TK_FFT_INLINE void StoreHi(float* p, V v)
    {
        StoreHalves<2>(p, v);
    }
    static TK_FFT_INLINE V Set1(float a)
    {
        return simd::Splat<V>(a);
    }
    static TK_FFT_INLINE V Set(float a, float b, float c, float d)
    {
        static_assert(N == 4, "four lanes");
        return V{a, b, c, d};
    }

    static TK_FFT_INLINE V Add(V a, V b)
    {
        return a + b;
    }
    static TK_FFT_INLINE V Sub(V a, V b)
    {
        return a - b;
    }
    static TK_FFT_INLINE V Mul(V a, V b)
    {
        return a * b;
    }
    // (re, im) -> (im, re) in every complex value. In 128 bits as int32
    // lanes: SSE2 then shuffles with a separate destination (pshufd), which
    // saves the register copy that the two-operand float shuffle needs.
    static TK_FFT_INLINE V Swap(V a)
    {
        if constexpr (N == 4) {
            const simd::I4 bits = reinterpret_cast<simd::I4>(a);
            const simd::I4 swapped =
                simd::Shuffle<lanes::SwapPick>(bits, bits, std::make_index_sequence<4>());
            return reinterpret_cast<V>(swapped);
        } else {
            return simd::Shuffle<lanes::SwapPick, N>(a, a);
        }
    }
    // Sign flips of the real or the imaginary parts (exact, an xor).
    static TK_FFT_INLINE V NegRe(V a)
    {
        return FlipSigns<false>(a);
    }
    static TK_FFT_INLINE V NegIm(V a)
    {
        return FlipSigns<true>(a);
    }
    static TK_FFT_INLINE V InterleaveLo(V a, V b)
    {
        return simd::Shuffle<lanes::InterleavePick<N, false>, N>(a, b);
    }
    static TK_FFT_INLINE V InterleaveHi(V a, V b)
    {
        return simd::Shuffle<lanes::InterleavePick<N, true>, N>(a, b);
    }
    static TK_FFT_INLINE V JoinLo(V a, V b)
    {
        return simd::Shuffle<lanes::JoinPick<N, 0, 0>, N>(a, b);
    }
    static TK_FFT_INLINE V JoinHi(V a, V b)
    {
        return simd::Shuffle<lanes::JoinPick<N, 2, 2>, N>(a, b);
    }
    static TK_FFT_INLINE V JoinLoHi(V a, V b)
    {
        return simd::Shuffle<lanes::JoinPick<N, 0, 2>, N>(a, b);
    }

private:
    template <int M>
    static TK_FFT_INLINE simd::FloatN<M> Repeat(simd::F4 x)
    {
        if constexpr (M == 4) {
            return x;
        } else {
            const simd::FloatN<M / 2> half = Repeat<M / 2>(x);
            return simd::Concat<M / 2>(half, half);
        }
    }
    // Floats from one quarter's place to the next one's.
    static constexpr long QUARTER_STEP = ROW_PITCH == 0 ? 4 : ROW_PITCH;

    // x86 inserts a quarter into place straight from memory (vinsertf128,
    // vinsertf32x4), which the compiler does not form from the generic join.
    template <int M>
    static TK_FFT_INLINE simd::FloatN<M> Quarters(const float* p)
    {
#if defined(__AVX512F__)
        if constexpr (M == 16) {
            __m512 v = _mm512_castps128_ps512(_mm_loadu_ps(p));
            v = _mm512_insertf32x4(v, _mm_loadu_ps(p + QUARTER_STEP), 1);
            v = _mm512_insertf32x4(v, _mm_loadu_ps(p + 2 * QUARTER_STEP), 2);
            return _mm512_insertf32x4(v, _mm_loadu_ps(p + 3 * QUARTER_STEP), 3);
        }
#endif
#if defined(__AVX__)
        if constexpr (M == 8) {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)),
                                        _mm_loadu_ps(p + QUARTER_STEP), 1);
        }
#endif
        if constexpr (M == 4) {
            return simd::Load<simd::F4>(p);
        } else {
            return simd::Concat<M / 2>(Quarters<M / 2>(p),
                                       Quarters<M / 2>(p + (M / 8) * QUARTER_STEP));
        }
    }
    // Quarter q of v. x86 extracts it in one instruction, and the compiler
    // reuses one extraction for the stores of both halves.
    template <int QUARTER>
    static TK_FFT_INLINE simd::F4 Quarter(V v)
    {
        static_assert(QUARTER < N / 4, "a quarter of the vector");
#if defined(__AVX512F__)
        if constexpr (N == 16) {
            return _mm512_extractf32x4_ps(v, QUARTER);
        }
#endif
#if defined(__AVX__)
        if constexpr (N == 8) {
            return _mm256_extractf128_ps(v, QUARTER);
        }
#endif
        return simd::Shuffle<lanes::QuarterPick<QUARTER>, 4>(v, v);
    }
    template <std::size_t... Q>
    static TK_FFT_INLINE void StoreQuarters(float* p, V v, std::index_sequence<Q...>)
    {
        (simd::Store(p + static_cast<long>(Q) * QUARTER_STEP, Quarter<static_cast<int>(Q)>(v)),
         ...);
    }
    static TK_FFT_INLINE void StoreQuarters(float* p, V v)
    {
        StoreQuarters(p, v, std::make_index_sequence<N / 4>());
    }
    // Floats FIRST, FIRST + 1 of a quarter. x86 stores a high half in one
    // instruction (movhps), which the compiler does not form from the
    // generic shuffle.
    template <int FIRST>
    static TK_FFT_INLINE void StoreHalf(float* p, simd::F4 quarter)
    {
        if constexpr (FIRST == 0) {
            simd::Store(p, simd::HalfOf<0, 4>(quarter));
        } else {
#if defined(__SSE2__)
            _mm_storeh_pi(reinterpret_cast<__m64*>(p), quarter);
#else
            simd::Store(p, simd::HalfOf<1, 4>(quarter));
#endif
        }
    }
    // Floats FIRST, FIRST + 1 of every quarter.
    template <int FIRST, std::size_t... Q>
    static TK_FFT_INLINE void StoreHalves(float* p, V v, std::index_sequence<Q...>)
    {
        (StoreHalf<FIRST>(p + static_cast<long>(Q) * QUARTER_STEP, Quarter<static_cast<int>(Q)>(v)),
         ...);
    }
    template <int FIRST>
    static TK_FFT_INLINE void StoreHalves(float* p, V v)
    {
        StoreHalves<FIRST>(p, v, std::make_index_sequence<N / 4>());
    }
    template <bool IM>
    static TK_FFT_INLINE V FlipSigns(V a)
    {
        const simd::IntN<N> mask =
            lanes::SignMask<N, IM>(std::make_index_sequence<static_cast<std::size_t>(N)>());
        // x86 flips float signs with a float xor (xorps): the int32 xor of
        // the generic form crosses into the integer domain and back.
#if defined(__AVX512DQ__)
        if constexpr (N == 16) {
            return _mm512_xor_ps(a, reinterpret_cast<V>(mask));
        }
#endif
#if defined(__AVX__)
        if constexpr (N == 8) {
            return _mm256_xor_ps(a, reinterpret_cast<V>(mask));
        }
#endif
#if defined(__SSE2__)
        if constexpr (N == 4) {
            return _mm_xor_ps(a, reinterpret_cast<V>(mask));
        }
#endif
        return reinterpret_cast<V>(reinterpret_cast<simd::IntN<N>>(a) ^ mask);
    }
};

}  // namespace
}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_FFT_VEC_LANES_H
