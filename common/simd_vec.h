// Vectors of 2 to 16 float or int32 lanes (GCC / Clang vector extensions):
// the one vector vocabulary of the code compiled once per instruction set,
// the FFT's plans (fft/fft_vec_lanes.h builds the complex-pair operations
// on it) and the host's pixel loops (host/simd.h). The compiler maps a
// vector onto the registers of the instruction set the including code is
// compiled for: 8 lanes are one AVX register, two SSE2 or NEON registers.
// The helpers have internal linkage, so that no copy compiled for a wider
// CPU can stand in for baseline code at link time.
#ifndef TK_COMMON_SIMD_VEC_H
#define TK_COMMON_SIMD_VEC_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#define TK_SIMD_INLINE inline __attribute__((always_inline))

namespace Tracking {
namespace simd {

template <typename T, int N>
struct VectorOf {
    typedef T Type __attribute__((vector_size(N * sizeof(T))));
};

// N lanes of float or int32.
template <int N>
using FloatN = typename VectorOf<float, N>::Type;
template <int N>
using IntN = typename VectorOf<int32_t, N>::Type;

typedef float F2 __attribute__((vector_size(8)));
typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef int32_t I16 __attribute__((vector_size(64)));

// Lanes of a vector type.
template <typename V>
constexpr int LANES_OF = static_cast<int>(sizeof(V) / sizeof(float));

namespace {

// No alignment beyond the lane type's is assumed.
template <typename V>
TK_SIMD_INLINE V Load(const void* p)
{
    V v;
    memcpy(&v, p, sizeof(v));
    return v;
}

template <typename V>
TK_SIMD_INLINE void Store(void* p, V v)
{
    memcpy(p, &v, sizeof(v));
}

// x in every lane, -0.0f too (x - 0 is x for every x, so no arithmetic is
// left; x + 0 would turn -0.0f into +0.0f).
template <typename V, typename S>
TK_SIMD_INLINE V Splat(S x)
{
    return x - V{};
}

template <typename V>
TK_SIMD_INLINE V Min(V a, V b)
{
    return a < b ? a : b;
}

template <typename V>
TK_SIMD_INLINE V Max(V a, V b)
{
    return a > b ? a : b;
}

template <typename V>
TK_SIMD_INLINE V Abs(V a)
{
    return a < 0.0f ? -a : a;
}

// The lanes Pick::At(0), Pick::At(1), .. of a and b, lane i of b numbered
// LANES_OF<V> + i: one vector of as many lanes as `Lanes` holds indices.
template <class Pick, typename V, std::size_t... Lanes>
TK_SIMD_INLINE auto Shuffle(V a, V b, std::index_sequence<Lanes...>)
{
    return __builtin_shufflevector(a, b, Pick::At(static_cast<int>(Lanes))...);
}

template <class Pick, int Out, typename V>
TK_SIMD_INLINE FloatN<Out> Shuffle(V a, V b)
{
    return Shuffle<Pick>(a, b, std::make_index_sequence<Out>());
}

// Lanes of a, then lanes of b: a vector of twice the lanes.
struct ConcatPick {
    static constexpr int At(int i) { return i; }
};

template <int N>
TK_SIMD_INLINE FloatN<2 * N> Concat(FloatN<N> a, FloatN<N> b)
{
    return Shuffle<ConcatPick, 2 * N>(a, b);
}

// The lower or the upper half of a.
template <int N, int Half>
struct HalfPick {
    static constexpr int At(int i) { return Half * N / 2 + i; }
};

template <int Half, int N>
TK_SIMD_INLINE FloatN<N / 2> HalfOf(FloatN<N> a)
{
    return Shuffle<HalfPick<N, Half>, N / 2>(a, a);
}

}  // namespace
}  // namespace simd
}  // namespace Tracking

#endif  // TK_COMMON_SIMD_VEC_H
