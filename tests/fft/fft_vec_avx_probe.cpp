// Compiled with -mavx (tests/CMakeLists.txt): the probes of VecAvx and
// VecAvxRows.
#include "fft/fft_vec_avx.h"
#include "fft/fft_vec_wide_probe.h"
#include "fft/fft_vec_wide_probe.inc"

namespace tktest {

void ProbeVecAvx(WideProbe* probe)
{
    LaneWise<Tracking::fft_detail::VecAvx>(probe);
}

void ProbeVecAvxRows(WideProbe* probe)
{
    RowOps<Tracking::fft_detail::VecAvxRows>(probe);
}

}  // namespace tktest
