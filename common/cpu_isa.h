// The one run-time choice of instruction set for the code compiled more
// than once: the FFT's plans (fft/fft_kernels.h) and the host's pixel loops
// (host/host_isa.h). Each keeps its own set of copies and asks PickCopy for
// the widest one this CPU runs.
//
// The levels are ordered: a CPU that runs a level runs every level before
// it. BASE is the build's baseline (SSE2 on x86_64, NEON on aarch64, or the
// portable code when forced); the others are x86_64 levels, so on other
// machines the CPU runs BASE only.
#ifndef TK_COMMON_CPU_ISA_H
#define TK_COMMON_CPU_ISA_H

namespace Tracking {

enum class Isa {
    BASE,
    AVX,     // AVX (VEX encoding, 256-bit float vectors)
    AVX2,    // AVX and AVX2
    AVX512,  // AVX2 and AVX-512 F, VL, BW and DQ
};

// A set of copies: the bits IsaBit(isa) of the levels a component has.
using IsaSet = unsigned;

constexpr IsaSet IsaBit(Isa isa)
{
    return 1u << static_cast<unsigned>(isa);
}

// The widest level this CPU runs, read once.
Isa CpuIsa();

// Whether this CPU runs code compiled for `isa`.
inline bool CpuRuns(Isa isa)
{
    return isa <= CpuIsa();
}

// Whether `copies` holds a copy for `isa` and this CPU runs it.
inline bool CopyRuns(IsaSet copies, Isa isa)
{
    return (copies & IsaBit(isa)) != 0 && CpuRuns(isa);
}

// The widest level in `copies` at or below `runs`; BASE when there is none
// (every component has a baseline copy).
Isa WidestCopy(IsaSet copies, Isa runs);

// The copy of `copies` that this CPU should run: WidestCopy(copies, CpuIsa()).
inline Isa PickCopy(IsaSet copies)
{
    return WidestCopy(copies, CpuIsa());
}

}  // namespace Tracking

#endif  // TK_COMMON_CPU_ISA_H
