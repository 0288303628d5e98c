// Run-time choice of instruction set for the host's hot loops.
//
// The loops live in kernel files (host/*_kernels.cpp) that the build
// compiles once for the baseline CPU and, on x86_64, once more with -mavx2
// and once with AVX-512 (TK_HOST_ISA_AVX2 or TK_HOST_ISA_AVX512 set;
// TK_HOST_HAVE_AVX2 tells the rest of the build that both x86_64 copies
// exist). Each copy defines its functions in its own namespace,
// tkhost::base, tkhost::avx2 or tkhost::avx512, with the same operations in
// the same order and no fused multiply-add, so all give the same bits; the
// classes that use them pick one when constructed. No
// ifunc resolver (target_clones), which clang and the thread sanitizer do
// not accept.
#ifndef TK_HOST_HOST_ISA_H
#define TK_HOST_HOST_ISA_H

namespace tkhost {

enum class Isa { BASE, AVX2, AVX512 };

// The widest copy that this build has and this CPU runs.
Isa HostIsa();

// Whether the copy of `isa` is in this build and runs on this CPU.
bool IsaRuns(Isa isa);

}  // namespace tkhost

#endif  // TK_HOST_HOST_ISA_H
