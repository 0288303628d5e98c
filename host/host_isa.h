// Run-time choice of instruction set for the host's hot loops.
//
// The loops live in kernel files (host/*_kernels.cpp) that the build
// compiles once for the baseline CPU and, on x86_64, once more with -mavx2
// (TK_HOST_ISA_AVX2 set, TK_HOST_HAVE_AVX2 telling the rest of the build).
// Each copy defines its functions in its own namespace, tkhost::base or
// tkhost::avx2; the classes that use them pick one when constructed. No
// ifunc resolver (target_clones), which clang and the thread sanitizer do
// not accept.
#ifndef TK_HOST_HOST_ISA_H
#define TK_HOST_HOST_ISA_H

namespace tkhost {

enum class Isa { BASE, AVX2 };

// The best copy this CPU runs: AVX2 when the build has it and the CPU too.
Isa HostIsa();

// Whether the copy of `isa` is in this build and runs on this CPU.
bool IsaRuns(Isa isa);

}  // namespace tkhost

#endif  // TK_HOST_HOST_ISA_H
