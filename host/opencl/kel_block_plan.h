// Reading a parameter block into the work of one call: which patches to
// sample (a position at one scale each), where each patch's results go, and
// whether the block must be refused. Plain C++, no OpenCL: the whole block
// is checked here before the device sees any of it.
#ifndef TK_OPENCL_KEL_BLOCK_PLAN_H
#define TK_OPENCL_KEL_BLOCK_PLAN_H

#include <cstdint>
#include <vector>

#include "multitracking/kel_block.h"
#include "multitracking/kel_executor.h"

namespace tkopencl {

// The chroma samples of a patch row, and the floats of one spectrum.
constexpr int32_t CHROMA_SIDE = KEL_PATCH_SIDE / 2;
constexpr int32_t SPECTRUM_FLOATS = KEL_PLANE_CELLS * 2;
// Patches of a block at the tracker's capacity: every position at every
// scale. More grow the device buffers.
constexpr int32_t CAPACITY_JOBS = KEL_TARGET_CAPACITY * KEL_SCALE_NUM;

// One patch: a position at one scale.
struct PatchJob {
    int32_t position = 0;
    int32_t scale = 0;   // 0: 1, 1: 0.926, 2: 1.08
    bool train = false;  // K(z, z), features and energy written
    KelCropInfo crop{};
    float ratio = 0.0f;
    float modelEnergy = 0.0f;  // E(x) of entry 5, for detection
};

struct BlockPlan {
    int32_t count = 0;
    bool uFirst = true;  // NV12
    bool takeTables = false;
    std::vector<PatchJob> jobs;
    int64_t frameBytes = 0;  // of the largest descriptor's frame
    int32_t detectPositions = 0;
};

enum class PlanResult { Run, Nothing, Refuse };

// Checks the block and, when it can be served, lists its jobs.
// `tablesTaken` says whether this executor already holds the tables; they
// are taken when refreshed or not yet held. Refuse comes with a log line.
PlanResult PlanBlock(int32_t op, const std::vector<KelParam>* params, bool tablesTaken,
                     BlockPlan* plan);

// The readable source range along one axis of a patch: lo .. hi of the
// frame's samples (see SampleAxis).
struct AxisRange {
    int32_t lo;
    int32_t hi;
};
AxisRange LumaRange(int32_t roiBegin, int32_t roiEnd, int32_t frameSide);

// The ranges sorted and those that overlap or touch joined: the rows a
// call's patches read, each row once.
std::vector<AxisRange> MergeRanges(std::vector<AxisRange> ranges);

// One sample of an axis: the two source indices and the weight of the
// second.
struct AxisSample {
    int32_t first;
    int32_t second;
    float weight;
};

// The `samples` reads of one axis starting at coordinate `start`, `step`
// apart, each clamped to `range` and split into a bilinear pair.
void SampleAxis(double start, double step, AxisRange range, int32_t samples, AxisSample* out);

}  // namespace tkopencl

#endif  // TK_OPENCL_KEL_BLOCK_PLAN_H
