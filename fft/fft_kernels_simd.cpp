// The FFT plans with the build's vector backend, and FFTApply2d, which
// picks the widest copy this CPU runs.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "fft/fft2d.h"
#include "fft/fft_kernels.h"
#include "fft/fft_vec.h"

namespace Tracking {

namespace {
using FftVec = fft_detail::VecSimd;
}  // namespace

#include "fft/fft_plans.inc"

namespace fft_detail {

bool FFTCopyRuns(Isa isa)
{
    return CopyRuns(FFT_COPIES, isa);
}

void FFTApply2dBaseline(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
    ApplyPlan(ri, ii, ro, io, n, sign);
}

// Makes the same PickCopy(FFT_COPIES) choice as FFTApply2d, so the name matches the copy that runs
// only while both pass the same set.
const char* FFTSimdBackendName()
{
    switch (PickCopy(FFT_COPIES)) {
        case Isa::AVX512:
            return "avx512";
        case Isa::AVX:
            return "sse2-vex";
        default:
            // The baseline copy is named by its vector type, since that varies with the build.
            return VecSimd::NAME;
    }
}

}  // namespace fft_detail

void FFTApply2d(float* ri, float* ii, float* ro, float* io, int n, int sign)
{
    // Picked on the first call and kept for the process; the language runs this initialisation
    // once even when first calls race.
    static const Isa copy = PickCopy(fft_detail::FFT_COPIES);
#if TK_FFT_HAVE_AVX512
    if (copy == Isa::AVX512) {
        fft_detail::FFTApply2dAvx512(ri, ii, ro, io, n, sign);
        return;
    }
#endif
#if TK_FFT_HAVE_VEX
    if (copy == Isa::AVX) {
        fft_detail::FFTApply2dVex(ri, ii, ro, io, n, sign);
        return;
    }
#endif
    // Without the two x86_64 copies both tests above are compiled out, and this cast keeps copy
    // from being reported as unused.
    static_cast<void>(copy);
    ApplyPlan(ri, ii, ro, io, n, sign);
}

}  // namespace Tracking
