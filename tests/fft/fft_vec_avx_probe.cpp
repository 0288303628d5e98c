// Compiled with -mavx (tests/CMakeLists.txt): the probes of the 256-bit
// vectors, VecLanes<8> in both layouts.
#include "fft/fft_vec_lanes.h"
#include "fft/fft_vec_wide_probe.h"
#include "fft/fft_vec_wide_probe.inc"

namespace tktest {

void ProbeLanes8(WideProbe* probe)
{
    LaneWise<Tracking::fft_detail::VecLanes<8>>(probe);
}

void ProbeLanes8Rows(WideProbe* probe)
{
    RowOps<Tracking::fft_detail::VecLanes<8, PROBE_ROW>>(probe);
}

}  // namespace tktest
