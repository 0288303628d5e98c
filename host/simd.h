// A small vocabulary of 8-lane vectors (GCC / Clang vector extensions) for
// the pixel loops of the kernel files (host/host_isa.h): one AVX2 register
// in their AVX2 and AVX-512 copies, two SSE2 or NEON registers otherwise. The helpers have
// internal linkage, so that no copy compiled for a wider CPU can stand in for
// baseline code at link time. Only the kernel files include this.
#ifndef TK_HOST_SIMD_H
#define TK_HOST_SIMD_H

#include <cstdint>
#include <cstring>

#include "host/host_isa.h"

#if defined(TK_HOST_ISA_AVX512)
#define TK_HOST_ISA avx512
#elif defined(TK_HOST_ISA_AVX2)
#define TK_HOST_ISA avx2
#else
#define TK_HOST_ISA base
#endif

#define TK_HOST_INLINE inline __attribute__((always_inline))

namespace tkhost {

typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));

constexpr int32_t LANES = 8;

// 16 lanes, for the loops that the AVX-512 copy runs in whole registers.
typedef float F16 __attribute__((vector_size(64)));
typedef int32_t I16 __attribute__((vector_size(64)));

// Lanes the AVX-512 copy's wide loops take at a time; 8 in the others.
#if defined(TK_HOST_ISA_AVX512)
constexpr int32_t WIDE_LANES = 16;
#else
constexpr int32_t WIDE_LANES = 8;
#endif

// The float and int32 vector types of N lanes.
template <int32_t N>
struct Lanes;
template <>
struct Lanes<8> {
    using F = F8;
    using I = I8;
};
template <>
struct Lanes<16> {
    using F = F16;
    using I = I16;
};

namespace {

TK_HOST_INLINE F8 LoadF8(const float* p)
{
    F8 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

TK_HOST_INLINE I8 LoadI8(const int32_t* p)
{
    I8 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

TK_HOST_INLINE void StoreF8(float* p, F8 v)
{
    memcpy(p, &v, sizeof(v));
}

TK_HOST_INLINE void StoreI8(int32_t* p, I8 v)
{
    memcpy(p, &v, sizeof(v));
}

TK_HOST_INLINE F8 SplatF8(float x)
{
    return F8{x, x, x, x, x, x, x, x};
}

TK_HOST_INLINE I8 SplatI8(int32_t x)
{
    return I8{x, x, x, x, x, x, x, x};
}

TK_HOST_INLINE F8 ToF8(I8 v)
{
    return __builtin_convertvector(v, F8);
}

// Truncation toward zero.
TK_HOST_INLINE I8 ToI8(F8 v)
{
    return __builtin_convertvector(v, I8);
}

template <typename V>
TK_HOST_INLINE V Load(const void* p)
{
    V v;
    memcpy(&v, p, sizeof(v));
    return v;
}

template <typename V>
TK_HOST_INLINE void Store(void* p, V v)
{
    memcpy(p, &v, sizeof(v));
}

template <typename V, typename S>
TK_HOST_INLINE V Splat(S x)
{
    return V{} + x;
}

TK_HOST_INLINE F8 Min(F8 a, F8 b)
{
    return a < b ? a : b;
}

TK_HOST_INLINE F8 Max(F8 a, F8 b)
{
    return a > b ? a : b;
}

TK_HOST_INLINE F8 Abs(F8 a)
{
    return a < 0.0f ? -a : a;
}

}  // namespace
}  // namespace tkhost

#endif  // TK_HOST_SIMD_H
