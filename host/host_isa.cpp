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
    }
    return false;
}

Isa HostIsa()
{
    static const Isa isa = IsaRuns(Isa::AVX2) ? Isa::AVX2 : Isa::BASE;
    return isa;
}

}  // namespace tkhost
