// Gaussian kernel correlation of two feature sets on the feature grid,
// the kernel of the textbook kernelized correlation filter:
//   k(i) = exp(-max(0, |x|^2 + |z|^2 - 2 c(i)) / (N sigma^2)),
//   c(i) = sum over planes and cells t of x(t) z(t + i) (circular),
// N = KEL_FEATURE_FLOATS values, and its spectrum K = DFT(k), the plane the
// tracker reads.
//
// Sign convention: c is the correlation IDFT(conj(X) Z), so when z is x moved
// by d cells (right and down) c, k and the tracker's response IDFT(alpha K)
// (alpha trained on a label centred at cell (12, 12)) peak at (12, 12) + d.
//
// Transforms are the library's own 2-D FFT of side 24; two real planes share
// one complex transform (a = x1 + i x2). The packed spectra need no
// unpacking: Re IDFT(sum conj(A) B) is exactly the sum of the plane
// correlations, the imaginary part collecting the cross terms.
#ifndef TK_HOST_KERNEL_CORRELATION_H
#define TK_HOST_KERNEL_CORRELATION_H

#include <cstdint>

#include "host/host_isa.h"
#include "target/tracking_types.h"

namespace tkhost {

// Complex planes holding the 22 feature planes in pairs.
constexpr int32_t PACKED_PLANES = Tracking::FEATURE_CHANNELS / 2;

// The element-wise loops of the correlation (host/correlation_kernels.cpp),
// one copy per instruction set (host/simd.h):
//   PackPlanes    interleaves two real planes into one complex plane;
//   CrossPower    sum of conj(X) Z over the 11 packed spectra;
//   KernelValues  the kernel plane from the unnormalised inverse transform
//                 of the cross power, `energy` = |x|^2 + |z|^2.
#define TK_HOST_CORRELATION_KERNELS                                                       \
    void PackPlanes(const float* re, const float* im, Tracking::Complex* packed);         \
    void CrossPower(const Tracking::Complex* xSpectra, const Tracking::Complex* zSpectra, \
                    Tracking::Complex* out);                                              \
    void KernelValues(const Tracking::Complex* correlation, float energy, float sigma,    \
                      Tracking::Complex* kernel);
namespace base {
TK_HOST_CORRELATION_KERNELS
}  // namespace base
#if defined(TK_HOST_HAVE_AVX2)
namespace avx2 {
TK_HOST_CORRELATION_KERNELS
}  // namespace avx2
namespace avx512 {
TK_HOST_CORRELATION_KERNELS
}  // namespace avx512
#endif
#undef TK_HOST_CORRELATION_KERNELS

class KernelCorrelator {
public:
    // Runs the loops of `isa` (host/simd.h), or the baseline ones where
    // that does not run.
    explicit KernelCorrelator(Isa isa = HostIsa());

    // Transforms 22 feature planes into 11 packed spectra.
    void Transform(const float* features, Tracking::Complex* spectra);

    // Kernel spectrum between x and z from their packed spectra and energies
    // (sums of squares); `sigma` is the kernel width.
    void Correlate(const Tracking::Complex* xSpectra, float xEnergy,
                   const Tracking::Complex* zSpectra, float zEnergy, float sigma,
                   Tracking::Complex* out);

private:
    // The copies of the loops that run.
    decltype(&base::PackPlanes) mPack = base::PackPlanes;
    decltype(&base::CrossPower) mCrossPower = base::CrossPower;
    decltype(&base::KernelValues) mKernelValues = base::KernelValues;
    alignas(64) Tracking::Complex mWork[Tracking::PLANE_SIZE];
    alignas(64) Tracking::Complex mWork2[Tracking::PLANE_SIZE];
};

}  // namespace tkhost

#endif  // TK_HOST_KERNEL_CORRELATION_H
