/*
 * Computes the kernel spectrum of two feature sets: Transform turns each set into packed spectra,
 * and Correlate combines two such results. Both methods use mWork as scratch, so one object serves
 * one call at a time.
 */
#include "host/kernel_correlation.h"

#include "fft/fft2d.h"

namespace tkhost {
namespace {

using Tracking::Complex;
using Tracking::PLANE_SIZE;

constexpr int32_t SIDE = Tracking::FEATURE_CELLS;

void Forward(Complex* in, Complex* out)
{
    float* i = &in[0].re;
    float* o = &out[0].re;
    Tracking::FFTApply2d(i, i + 1, o, o + 1, SIDE, -1);
}

// Real and imaginary pointers trade places on input and output, together with the changed sign
// argument. The result stays unnormalised, as KernelValues expects.
void Inverse(Complex* in, Complex* out)
{
    float* i = &in[0].re;
    float* o = &out[0].re;
    Tracking::FFTApply2d(i + 1, i, o + 1, o, SIDE, 1);
}

}  // namespace

KernelCorrelator::KernelCorrelator(Isa isa)
{
#if defined(TK_HOST_HAVE_AVX2)
    // An instruction set that does not run leaves the baseline loops in place: AVX512 requested on
    // an AVX2-only CPU gives base, not avx2.
    if (!IsaRuns(isa)) {
        return;
    }
    if (isa == Isa::AVX512) {
        mPack = avx512::PackPlanes;
        mCrossPower = avx512::CrossPower;
        mKernelValues = avx512::KernelValues;
    } else if (isa == Isa::AVX2) {
        mPack = avx2::PackPlanes;
        mCrossPower = avx2::CrossPower;
        mKernelValues = avx2::KernelValues;
    }
#else
    (void)isa;
#endif
}

void KernelCorrelator::Transform(const float* features, Complex* spectra)
{
    for (int32_t j = 0; j < PACKED_PLANES; ++j) {
        // Pair j is planes 2j and 2j + 1: j = 3 packs planes 6 and 7 into spectrum 3.
        const float* re = features + 2 * j * PLANE_SIZE;
        mPack(re, re + PLANE_SIZE, mWork);
        Forward(mWork, spectra + j * PLANE_SIZE);
    }
}

void KernelCorrelator::Correlate(const Complex* xSpectra, float xEnergy, const Complex* zSpectra,
                                 float zEnergy, float sigma, Complex* out)
{
    mCrossPower(xSpectra, zSpectra, mWork);
    Inverse(mWork, mWork2);
    mKernelValues(mWork2, xEnergy + zEnergy, sigma, mWork);
    Forward(mWork, out);
}

}  // namespace tkhost
