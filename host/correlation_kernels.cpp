// The correlation's element-wise loops, compiled once per instruction set
// (host/simd.h). They call only the C library and helpers of internal
// linkage: an inline function of external linkage compiled here with
// -mavx2 could be the copy that the linker keeps for baseline callers.
#include <cstdint>
#include <cstring>

#include "host/kernel_correlation.h"
#include "host/simd.h"

namespace tkhost {
namespace TK_HOST_ISA {
namespace {

using Tracking::Complex;
using Tracking::PLANE_SIZE;

// exp(x) for x <= 0 to single precision (Cephes' expf: x = n ln 2 + r,
// |r| <= ln 2 / 2, a degree-6 polynomial, 2^n in the exponent bits); below
// -87 the result is the smallest normal float instead of 0.
TK_HOST_INLINE F8 ExpNonPositive(F8 x)
{
    x = Max(x, SplatF8(-87.0f));
    const I8 n = ToI8(x * 1.44269504088896341f - 0.5f);  // round half away, x <= 0
    const F8 fn = ToF8(n);
    F8 r = x - fn * 0.693359375f;
    r = r - fn * -2.12194440e-4f;
    F8 p = r * 1.9875691500e-4f + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * (r * r) + r + 1.0f;
    const I8 bits = (n + 127) << 23;
    F8 scale;
    memcpy(&scale, &bits, sizeof(scale));
    return p * scale;
}

}  // namespace

void PackPlanes(const float* re, const float* im, Complex* packed)
{
    float* out = &packed[0].re;
    for (int32_t i = 0; i < PLANE_SIZE; i += LANES) {
        F8 a = LoadF8(re + i);
        F8 b = LoadF8(im + i);
        StoreF8(out + 2 * i, __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11));
        StoreF8(out + 2 * i + LANES, __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15));
    }
}

void CrossPower(const Complex* xSpectra, const Complex* zSpectra, Complex* out)
{
    // conj(X) Z summed over the packed planes, element by element: with X =
    // a + ib and Z = c + id, re = ac + bd and im = ad - bc. The lanes hold
    // (re, im) pairs; `direct` sums (ac, bd) and `crossed` (ad, bc).
    float* work = &out[0].re;
    for (int32_t i = 0; i < 2 * PLANE_SIZE; i += LANES) {
        F8 direct = SplatF8(0.0f);
        F8 crossed = SplatF8(0.0f);
        for (int32_t j = 0; j < PACKED_PLANES; ++j) {
            F8 x = LoadF8(&xSpectra[j * PLANE_SIZE].re + i);
            F8 z = LoadF8(&zSpectra[j * PLANE_SIZE].re + i);
            direct += x * z;
            crossed += x * __builtin_shufflevector(z, z, 1, 0, 3, 2, 5, 4, 7, 6);
        }
        F8 sum = __builtin_shufflevector(direct, direct, 1, 0, 3, 2, 5, 4, 7, 6);
        F8 difference = __builtin_shufflevector(crossed, crossed, 1, 0, 3, 2, 5, 4, 7, 6);
        // The even lanes of both: ac + bd and ad - bc.
        F8 re = direct + sum;
        F8 im = crossed - difference;
        StoreF8(work + i, __builtin_shufflevector(re, im, 0, 8, 2, 10, 4, 12, 6, 14));
    }
}

void KernelValues(const Complex* correlation, float energy, float sigma, Complex* kernel)
{
    // The inverse is unnormalised: 2 c(i) = 2 re / 576.
    const float toCorrelation = 2.0f / static_cast<float>(PLANE_SIZE);
    const float gain = -1.0f / (sigma * sigma * static_cast<float>(Tracking::FEATURE_SET_FLOATS));
    const float* in = &correlation[0].re;
    float* out = &kernel[0].re;
    const F8 zero = SplatF8(0.0f);
    for (int32_t i = 0; i < 2 * PLANE_SIZE; i += 2 * LANES) {
        // Only the real parts (even lanes) are kernel values: eight of them
        // from two vectors, so that exp runs on no lane it throws away. The
        // imaginary parts become 0.
        const F8 low = LoadF8(in + i);
        const F8 high = LoadF8(in + i + LANES);
        const F8 c = __builtin_shufflevector(low, high, 0, 2, 4, 6, 8, 10, 12, 14);
        const F8 distance = Max(energy - c * toCorrelation, zero);
        const F8 k = ExpNonPositive(distance * gain);
        StoreF8(out + i, __builtin_shufflevector(k, zero, 0, 8, 1, 9, 2, 10, 3, 11));
        StoreF8(out + i + LANES, __builtin_shufflevector(k, zero, 4, 12, 5, 13, 6, 14, 7, 15));
    }
}

}  // namespace TK_HOST_ISA
}  // namespace tkhost
