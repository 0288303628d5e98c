// Compiled with AVX-512 F and DQ (tests/CMakeLists.txt): the probes of the
// 512-bit vectors, VecLanes<16> in both layouts.
#include "fft/fft_vec_lanes.h"
#include "fft/fft_vec_wide_probe.h"
#include "fft/fft_vec_wide_probe.inc"

namespace tktest {

void ProbeLanes16(WideProbe* probe)
{
    LaneWise<Tracking::fft_detail::VecLanes<16>>(probe);
}

void ProbeLanes16Rows(WideProbe* probe)
{
    RowOps<Tracking::fft_detail::VecLanes<16, PROBE_ROW>>(probe);
}

}  // namespace tktest
