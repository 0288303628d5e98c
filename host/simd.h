// The vector vocabulary (common/simd_vec.h) for the pixel loops of the
// kernel files (host/host_isa.h): 8-lane vectors, one AVX2 register in
// their AVX2 and AVX-512 copies, two SSE2 or NEON registers otherwise, and
// 16 lanes for the loops that the AVX-512 copy runs in whole registers.
// Only the kernel files include this.
#ifndef TK_HOST_SIMD_H
#define TK_HOST_SIMD_H

#include <cstdint>
#include <cstring>

#include "common/simd_vec.h"
#include "host/host_isa.h"

#if defined(TK_HOST_ISA_AVX512)
#define TK_HOST_ISA avx512
#elif defined(TK_HOST_ISA_AVX2)
#define TK_HOST_ISA avx2
#else
#define TK_HOST_ISA base
#endif

#define TK_HOST_INLINE TK_SIMD_INLINE

namespace tkhost {

using Tracking::simd::Abs;
using Tracking::simd::F16;
using Tracking::simd::F8;
using Tracking::simd::I16;
using Tracking::simd::I8;
using Tracking::simd::Load;
using Tracking::simd::Max;
using Tracking::simd::Min;
using Tracking::simd::Splat;
using Tracking::simd::Store;

constexpr int32_t LANES = 8;

// Lanes the AVX-512 copy's wide loops take at a time; 8 in the others.
#if defined(TK_HOST_ISA_AVX512)
constexpr int32_t WIDE_LANES = 16;
#else
constexpr int32_t WIDE_LANES = 8;
#endif

// The float and int32 vector types of N lanes.
template <int32_t N>
struct Lanes {
    using F = Tracking::simd::FloatN<N>;
    using I = Tracking::simd::IntN<N>;
};

namespace {

TK_HOST_INLINE F8 LoadF8(const float* p)
{
    return Load<F8>(p);
}

TK_HOST_INLINE I8 LoadI8(const int32_t* p)
{
    return Load<I8>(p);
}

TK_HOST_INLINE void StoreF8(float* p, F8 v)
{
    Store(p, v);
}

TK_HOST_INLINE void StoreI8(int32_t* p, I8 v)
{
    Store(p, v);
}

TK_HOST_INLINE F8 SplatF8(float x)
{
    return Splat<F8>(x);
}

TK_HOST_INLINE I8 SplatI8(int32_t x)
{
    return Splat<I8>(x);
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

}  // namespace
}  // namespace tkhost

#endif  // TK_HOST_SIMD_H
