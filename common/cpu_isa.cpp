#include "common/cpu_isa.h"

namespace Tracking {

namespace {

// No ifunc resolver (target_clones), which clang and the thread sanitizer
// do not accept: the CPU is asked once and the callers branch.
Isa ReadCpuIsa()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx") == 0) {
        return Isa::BASE;
    }
    if (__builtin_cpu_supports("avx2") == 0) {
        return Isa::AVX;
    }
    const bool avx512 =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
        __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512dq") != 0;
    return avx512 ? Isa::AVX512 : Isa::AVX2;
#else
    return Isa::BASE;
#endif
}

}  // namespace

Isa CpuIsa()
{
    static const Isa isa = ReadCpuIsa();
    return isa;
}

Isa WidestCopy(IsaSet copies, Isa runs)
{
    for (int level = static_cast<int>(runs); level > 0; --level) {
        const Isa isa = static_cast<Isa>(level);
        if ((copies & IsaBit(isa)) != 0) {
            return isa;
        }
    }
    return Isa::BASE;
}

}  // namespace Tracking
