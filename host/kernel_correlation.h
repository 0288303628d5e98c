// Gaussian kernel correlation of two feature sets on the 24 x 24 cell grid,
// the kernel of the textbook kernelized correlation filter:
//   k(i) = exp(-max(0, |x|^2 + |z|^2 - 2 c(i)) / (N sigma^2)),
//   c(i) = sum over planes and cells t of x(t) z(t + i) (circular),
// N = 12672 values, and its spectrum K = DFT(k), the plane the tracker reads.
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

#include "target/tracking_types.h"

namespace tkhost {

// Complex planes holding the 22 feature planes in pairs.
constexpr int32_t PACKED_PLANES = Tracking::kFeatureChannels / 2;

class KernelCorrelator {
public:
    // Transforms 22 feature planes into 11 packed spectra.
    void Transform(const float* features, Tracking::Complex* spectra);

    // Kernel spectrum between x and z from their packed spectra and energies
    // (sums of squares); `sigma` is the kernel width.
    void Correlate(const Tracking::Complex* xSpectra, float xEnergy,
                   const Tracking::Complex* zSpectra, float zEnergy, float sigma,
                   Tracking::Complex* out);

private:
    // Sum of conj(X) Z over the packed planes into mWork.
    void CrossPower(const Tracking::Complex* xSpectra, const Tracking::Complex* zSpectra);
    // The kernel from the correlation in mWork2 into mWork (real plane).
    void KernelValues(float energy, float sigma);

    alignas(64) Tracking::Complex mWork[Tracking::kPlaneSize];
    alignas(64) Tracking::Complex mWork2[Tracking::kPlaneSize];
};

}  // namespace tkhost

#endif  // TK_HOST_KERNEL_CORRELATION_H
