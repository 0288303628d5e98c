// Reading a parameter block into the work of one call: which patches to
// sample (a position at one scale each), where each patch's results go, and
// whether the block must be refused. Plain C++, no OpenCL: the whole block
// is checked here before the device sees any of it.
#ifndef TK_OPENCL_KEL_BLOCK_PLAN_H
#define TK_OPENCL_KEL_BLOCK_PLAN_H

#include <cstdint>
#include <vector>

#include "multitracking/kel_executor.h"

namespace tkopencl {

// Sizes of the block, its entries and the patch geometry.
constexpr int32_t BLOCK_ENTRIES = 21;
constexpr int32_t PATCH_SIDE = 104;
constexpr int32_t CHROMA_SIDE = PATCH_SIDE / 2;
constexpr int32_t GRID_SIDE = 24;
constexpr int32_t PLANE_CELLS = GRID_SIDE * GRID_SIDE;
constexpr int32_t FEATURE_PLANES = 22;
constexpr int32_t FEATURE_FLOATS = FEATURE_PLANES * PLANE_CELLS;
constexpr int32_t FEATURE_BYTES = FEATURE_FLOATS * 4;
constexpr int32_t SPECTRUM_FLOATS = PLANE_CELLS * 2;
constexpr int32_t SPECTRUM_BYTES = SPECTRUM_FLOATS * 4;
constexpr int32_t SCALES = 3;
// Positions the library's buffers hold; more grow the device buffers.
constexpr int32_t CAPACITY_POSITIONS = 6;
constexpr int32_t KEL_CAPACITY_JOBS = CAPACITY_POSITIONS * SCALES;
constexpr int32_t FEATURE_TABLE_BYTES = 256;
constexpr int32_t WINDOW_TABLE_BYTES = PLANE_CELLS * 4;

// Entry numbers.
enum BlockEntry : int32_t {
    ENTRY_MODEL = 0,
    ENTRY_FEATURE_TABLE = 3,
    ENTRY_WINDOW_TABLE = 4,
    ENTRY_MODEL_ENERGY = 5,
    ENTRY_MODE = 6,
    ENTRY_FRAME = 7,
    ENTRY_COUNT = 8,
    ENTRY_STREAM_FLAG = 9,
    ENTRY_CROP = 10,      // 10, 12, 14: scale s at ENTRY_CROP + 2 s
    ENTRY_RATIO = 11,     // 11, 13, 15
    ENTRY_SPECTRUM = 16,  // 16, 17, 18: scale s at ENTRY_SPECTRUM + s
    ENTRY_FEATURES = 19,
    ENTRY_ENERGY = 20,
};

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
