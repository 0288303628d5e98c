// Internals of the 2-D FFT: twiddle tables and the copies of FFTApply2d's
// plans that the library carries, one per instruction set, so that tests
// and benchmarks can run each one whatever the CPU would pick. The plans
// use the build's vector backend (fft/fft_vec.h: the vectors of
// fft/fft_vec_lanes.h, or scalar when forced). The
// scalar reference copy and the standalone kernels are test code
// (test_support/fft_copies.h).
#ifndef TK_FFT_FFT_KERNELS_H
#define TK_FFT_FFT_KERNELS_H

// x86_64 builds also carry a copy for CPUs with AVX (fft_kernels_vex.cpp)
// and one whose side-24 passes run on 512-bit vectors
// (fft_kernels_avx512.cpp), each compiled by the build for its
// instruction set.
#if defined(__x86_64__) && !(defined(TK_FFT_FORCE_SCALAR) && TK_FFT_FORCE_SCALAR)
#define TK_FFT_HAVE_VEX 1
#define TK_FFT_HAVE_AVX512 1
#else
#define TK_FFT_HAVE_VEX 0
#define TK_FFT_HAVE_AVX512 0
#endif

#include "common/cpu_isa.h"

namespace Tracking {

// Twiddle tables. One entry per pair of butterfly columns (m, m + 1) and
// per butterfly input k = 1 .. R-1, four floats: cos theta(m, k),
// cos theta(m + 1, k), sin theta(m, k), sin theta(m + 1, k); entries of a
// pair consecutive, k ascending, pairs ascending. The values are the
// six-decimal roundings of the cosines and sines (all angles are multiples
// of 15 degrees).
extern const float TWIDDLE_24X8[56];  // radix-8 row stage: theta = 2 pi m k / 24, m 0..3, k 1..7
extern const float TWIDDLE_24[24];    // last radix-2 column stage: 2 pi m / 24, m 0..11
extern const float TWIDDLE_12[12];    // square radix-2 column stage: 2 pi m / 12, m 0..5

namespace fft_detail {

// Name of the vector backend behind FFTApply2d: "avx512", "sse2-vex",
// "sse2", "neon" or "scalar".
const char* FFTSimdBackendName();

// The copies of the plans in this build: the baseline one, the VEX one
// (level AVX) and the AVX-512 one. FFTApply2d runs PickCopy(FFT_COPIES).
constexpr IsaSet FFT_COPIES = IsaBit(Isa::BASE) | (TK_FFT_HAVE_VEX ? IsaBit(Isa::AVX) : 0u) |
                              (TK_FFT_HAVE_AVX512 ? IsaBit(Isa::AVX512) : 0u);

// Whether the copy of `isa` is in this build and runs on this CPU.
bool FFTCopyRuns(Isa isa);

// FFTApply2d with the build's vector backend as compiled for the baseline
// CPU, whatever the CPU it runs on.
void FFTApply2dBaseline(float* ri, float* ii, float* ro, float* io, int n, int sign);

#if TK_FFT_HAVE_VEX
// The 128-bit plans in VEX encoding with 256-bit side-24 passes; only for
// CPUs with AVX.
void FFTApply2dVex(float* ri, float* ii, float* ro, float* io, int n, int sign);
#endif

#if TK_FFT_HAVE_AVX512
// The AVX copy with a 512-bit column pass; only for CPUs with AVX-512 F and
// DQ.
void FFTApply2dAvx512(float* ri, float* ii, float* ro, float* io, int n, int sign);
#endif

}  // namespace fft_detail
}  // namespace Tracking

#endif  // TK_FFT_FFT_KERNELS_H
