#include "host/kernel_correlation.h"

#include <algorithm>
#include <cmath>

#include "fft/fft2d.h"

namespace tkhost {
namespace {

using Tracking::Complex;
using Tracking::kPlaneSize;

constexpr int32_t SIDE = Tracking::kFeatureCells;

void Forward(Complex* in, Complex* out)
{
    float* i = &in[0].re;
    float* o = &out[0].re;
    Tracking::FFTApply2d(i, i + 1, o, o + 1, SIDE, -1);
}

void Inverse(Complex* in, Complex* out)
{
    float* i = &in[0].re;
    float* o = &out[0].re;
    Tracking::FFTApply2d(i + 1, i, o + 1, o, SIDE, 1);
}

}  // namespace

void KernelCorrelator::Transform(const float* features, Complex* spectra)
{
    for (int32_t j = 0; j < PACKED_PLANES; ++j) {
        const float* re = features + 2 * j * kPlaneSize;
        const float* im = re + kPlaneSize;
        for (int32_t i = 0; i < kPlaneSize; ++i) {
            mWork[i].re = re[i];
            mWork[i].im = im[i];
        }
        Forward(mWork, spectra + j * kPlaneSize);
    }
}

void KernelCorrelator::Correlate(const Complex* xSpectra, float xEnergy, const Complex* zSpectra,
                                 float zEnergy, float sigma, Complex* out)
{
    // Cross-power spectrum conj(X) Z summed over the packed planes.
    float* __restrict re = &mWork[0].re;
    for (int32_t i = 0; i < kPlaneSize; ++i) {
        mWork[i] = {0.0f, 0.0f};
    }
    for (int32_t j = 0; j < PACKED_PLANES; ++j) {
        const float* __restrict x = &xSpectra[j * kPlaneSize].re;
        const float* __restrict z = &zSpectra[j * kPlaneSize].re;
        for (int32_t i = 0; i < 2 * kPlaneSize; i += 2) {
            re[i] += x[i] * z[i] + x[i + 1] * z[i + 1];
            re[i + 1] += x[i] * z[i + 1] - x[i + 1] * z[i];
        }
    }
    Inverse(mWork, mWork2);
    // The inverse is unnormalised: divide by the plane size for c(i).
    const float energy = xEnergy + zEnergy;
    const float toCorrelation = 2.0f / static_cast<float>(kPlaneSize);
    const float gain = -1.0f / (sigma * sigma * static_cast<float>(Tracking::kFeatureSetFloats));
    for (int32_t i = 0; i < kPlaneSize; ++i) {
        float distance = std::max(energy - mWork2[i].re * toCorrelation, 0.0f);
        mWork[i] = {std::exp(distance * gain), 0.0f};
    }
    Forward(mWork, out);
}

}  // namespace tkhost
