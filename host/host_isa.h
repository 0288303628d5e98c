// Run-time choice of instruction set for the host's hot loops.
//
// The loops live in kernel files (host/*_kernels.cpp) that the build
// compiles once for the baseline CPU and, on x86_64, once more with -mavx2
// and once with AVX-512 (TK_HOST_ISA_AVX2 or TK_HOST_ISA_AVX512 set;
// TK_HOST_HAVE_AVX2 tells the rest of the build that both x86_64 copies
// exist). Each copy defines its functions in its own namespace,
// tkhost::base, tkhost::avx2 or tkhost::avx512, with the same operations in
// the same order and no fused multiply-add, so all give the same bits; the
// classes that use them pick one when constructed, through the dispatcher
// the FFT uses too (common/cpu_isa.h).
#ifndef TK_HOST_HOST_ISA_H
#define TK_HOST_HOST_ISA_H

#include "common/cpu_isa.h"

namespace tkhost {

using Isa = Tracking::Isa;

// The host's copies in this build (none for AVX alone: the loops' 8-lane
// integer operations need AVX2).
#if defined(TK_HOST_HAVE_AVX2)
constexpr Tracking::IsaSet HOST_COPIES =
    Tracking::IsaBit(Isa::BASE) | Tracking::IsaBit(Isa::AVX2) | Tracking::IsaBit(Isa::AVX512);
#else
constexpr Tracking::IsaSet HOST_COPIES = Tracking::IsaBit(Isa::BASE);
#endif

// The widest copy that this build has and this CPU runs.
inline Isa HostIsa()
{
    return Tracking::PickCopy(HOST_COPIES);
}

// Whether the copy of `isa` is in this build and runs on this CPU.
inline bool IsaRuns(Isa isa)
{
    return Tracking::CopyRuns(HOST_COPIES, isa);
}

}  // namespace tkhost

#endif  // TK_HOST_HOST_ISA_H
