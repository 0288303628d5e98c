// Compiled with AVX-512 F and DQ (tests/CMakeLists.txt): the probes of
// VecAvx512 and VecAvx512Rows.
#include "fft/fft_vec_avx512.h"
#include "fft/fft_vec_wide_probe.h"
#include "fft/fft_vec_wide_probe.inc"

namespace tktest {

void ProbeVecAvx512(WideProbe* probe)
{
    LaneWise<Tracking::fft_detail::VecAvx512>(probe);
}

void ProbeVecAvx512Rows(WideProbe* probe)
{
    RowOps<Tracking::fft_detail::VecAvx512Rows>(probe);
}

}  // namespace tktest
