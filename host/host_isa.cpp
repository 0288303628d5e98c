/*
 * Tells which copies of the kernels can run, from the build macro and the CPU's feature bits, and
 * picks the widest of them.
 */
#include "host/host_isa.h"

namespace tkhost {

bool IsaRuns(Isa isa)
{
    switch (isa) {
        case Isa::BASE:
            return true;
        case Isa::AVX2:
#if defined(TK_HOST_HAVE_AVX2)
            return __builtin_cpu_supports("avx2") != 0;
#else
            return false;
#endif
        case Isa::AVX512:
#if defined(TK_HOST_HAVE_AVX2)
            return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("avx512f") != 0 &&
                   __builtin_cpu_supports("avx512vl") != 0 &&
                   __builtin_cpu_supports("avx512bw") != 0 &&
                   __builtin_cpu_supports("avx512dq") != 0;
#else
            return false;
#endif
    }
    return false;
}

Isa HostIsa()
{
    // Initialised at the first call and kept, so the CPU is queried once and later callers get the
    // same answer.
    static const Isa isa =
        IsaRuns(Isa::AVX512) ? Isa::AVX512 : (IsaRuns(Isa::AVX2) ? Isa::AVX2 : Isa::BASE);
    return isa;
}

}  // namespace tkhost
