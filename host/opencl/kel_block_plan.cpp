/*
 * Validates an accelerator parameter block and turns it into a list of patch jobs, and works out
 * which pixels along an axis a crop reads. PlanBlock checks the count, stream flag and tables,
 * then goes through the positions, each adding one job per scale. An entry's address and size are
 * checked before its memory is read, so the order of the checks matters. The first failure logs a
 * line and refuses the whole block. The range and sampling functions at the end are separate
 * helpers that work on plain numbers. Nothing is kept between calls.
 */
#include "host/opencl/kel_block_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/host_log.h"

namespace tkopencl {

namespace {

const KelParam& Entry(const std::vector<KelParam>& params, int32_t entry)
{
    return params[static_cast<size_t>(entry)];
}

// Copies element `index` out with memcpy, so the address needs no alignment for T. There is no
// bounds check: Holds must first have succeeded for at least index + 1 positions.
template <typename T>
T Read(const KelParam& param, int32_t index)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(param.addr) + index * sizeof(T),
                sizeof(T));
    return value;
}

// The entry is at a non-null address and holds `bytes`.
bool HoldsBytes(const std::vector<KelParam>& params, int32_t entry, int64_t bytes)
{
    const KelParam& param = Entry(params, entry);
    if (param.addr == 0 || param.size < 0 || param.size < bytes) {
        tkhost::LogLine("opencl executor: refused: entry %d at %s holds %d bytes, %lld needed",
                        entry, param.addr == 0 ? "null" : "its address", param.size,
                        static_cast<long long>(bytes));
        return false;
    }
    return true;
}

// The entry holds `positions` target positions (a fixed entry: its bytes).
bool Holds(const std::vector<KelParam>& params, int32_t entry, int64_t positions = 1)
{
    return HoldsBytes(params, entry, positions * KelPositionBytes(entry) + KelFixedBytes(entry));
}

// Sizes come first because the tag is read from the feature table's own memory. The window table
// is checked by size alone.
bool TablesFilled(const std::vector<KelParam>& params)
{
    if (!Holds(params, KEL_ENTRY_FEATURE_TABLE) || !Holds(params, KEL_ENTRY_WINDOW_TABLE)) {
        return false;
    }
    const uint32_t tag = Read<uint32_t>(Entry(params, KEL_ENTRY_FEATURE_TABLE), 0);
    if (tag != KEL_FEATURE_TABLE_TAG) {
        tkhost::LogLine(
            "opencl executor: refused: table 3 carries tag 0x%08x, not its own (never "
            "filled?)",
            tag);
        return false;
    }
    return true;
}

// On success `frameBytes` grows to the largest frame accepted so far, so after the last position
// it covers the frame of each job. On refusal it is left as it was.
bool CropServable(const KelCropInfo& crop, float ratio, const KelParam& frame, int32_t position,
                  int64_t* frameBytes)
{
    // NV21 and NV12 store one chroma pair for each 2 x 2 block of luma, so an odd side would cut a
    // block in half.
    const bool sidesOk = crop.srcWidth >= 4 && crop.srcHeight >= 4 && crop.srcWidth % 2 == 0 &&
                         crop.srcHeight % 2 == 0;
    if (!sidesOk) {
        tkhost::LogLine(
            "opencl executor: refused: position %d: frame %d x %d is not of even sides "
            "of at least 4",
            position, crop.srcWidth, crop.srcHeight);
        return false;
    }
    const int64_t bytes = KelFrameBytes(crop.srcWidth, crop.srcHeight);
    if (bytes > frame.size) {
        tkhost::LogLine(
            "opencl executor: refused: position %d: a %d x %d frame needs %lld bytes, "
            "entry 7 holds %d",
            position, crop.srcWidth, crop.srcHeight, static_cast<long long>(bytes), frame.size);
        return false;
    }
    if (crop.dstWidth != KEL_PATCH_SIDE || crop.dstHeight != KEL_PATCH_SIDE) {
        tkhost::LogLine("opencl executor: refused: position %d: patch %d x %d, not %d x %d",
                        position, crop.dstWidth, crop.dstHeight, KEL_PATCH_SIDE, KEL_PATCH_SIDE);
        return false;
    }
    // NaN compares false with 0, so isfinite has to catch it. A ratio of exactly 0 passes.
    if (!std::isfinite(ratio) || ratio < 0.0f) {
        tkhost::LogLine("opencl executor: refused: position %d: resize ratio %g", position,
                        static_cast<double>(ratio));
        return false;
    }
    *frameBytes = std::max(*frameBytes, bytes);
    return true;
}

// The entries one position reads and writes hold it, and its descriptors
// can be served; its jobs are appended.
bool PlanPosition(const std::vector<KelParam>& params, int32_t position, int32_t mode,
                  BlockPlan* plan)
{
    // Per-position entries are arrays, so using index 2 needs room for 3 elements.
    const int64_t n = position + 1;
    const bool train = mode == KEL_MODE_TRAIN;
    const int32_t scales = mode == KEL_MODE_DETECT_MULTISCALE ? KEL_SCALE_NUM : 1;
    // A training position needs the feature pair, a detection position the model pair; the other
    // pair is not looked at for this position.
    if (train
            ? !(Holds(params, KEL_ENTRY_FEATURES, n) && Holds(params, KEL_ENTRY_FEATURE_ENERGY, n))
            : !(Holds(params, KEL_ENTRY_MODEL, n) && Holds(params, KEL_ENTRY_MODEL_ENERGY, n))) {
        return false;
    }
    for (int32_t s = 0; s < scales; ++s) {
        if (!Holds(params, KelCropEntry(s), n) || !Holds(params, KelRatioEntry(s), n) ||
            !Holds(params, KelSpectrumEntry(s), n)) {
            return false;
        }
        PatchJob job;
        job.position = position;
        job.scale = s;
        job.train = train;
        job.crop = Read<KelCropInfo>(Entry(params, KelCropEntry(s)), position);
        job.ratio = Read<float>(Entry(params, KelRatioEntry(s)), position);
        // For a training position the model energy entry has not been checked, so it must not be
        // read.
        job.modelEnergy =
            train ? 0.0f : Read<float>(Entry(params, KEL_ENTRY_MODEL_ENERGY), position);
        if (!CropServable(job.crop, job.ratio, Entry(params, KEL_ENTRY_FRAME), position,
                          &plan->frameBytes)) {
            return false;
        }
        plan->jobs.push_back(job);
    }
    // Counts positions, not jobs: a multiscale position adds KEL_SCALE_NUM jobs but only 1 here.
    plan->detectPositions += train ? 0 : 1;
    return true;
}

bool PlanPositions(const std::vector<KelParam>& params, BlockPlan* plan)
{
    // Checking the mode entry for the full count covers each read in the loop. The frame needs
    // just 1 byte at this point; CropServable later compares its size with the dimensions each
    // crop names.
    if (!Holds(params, KEL_ENTRY_MODE, plan->count) || !HoldsBytes(params, KEL_ENTRY_FRAME, 1)) {
        return false;
    }
    for (int32_t k = 0; k < plan->count; ++k) {
        const int32_t mode = Read<int32_t>(Entry(params, KEL_ENTRY_MODE), k);
        if (mode != KEL_MODE_TRAIN && mode != KEL_MODE_DETECT &&
            mode != KEL_MODE_DETECT_MULTISCALE) {
            tkhost::LogLine("opencl executor: refused: position %d has mode %d", k, mode);
            return false;
        }
        if (!PlanPosition(params, k, mode, plan)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Checks go from the block to its parts, since later ones rely on values read earlier. After
// Refuse the plan may be partly filled, for example with the jobs of position 0 when position 1
// fails, so its jobs count only with Run.
PlanResult PlanBlock(int32_t op, const std::vector<KelParam>* params, bool tablesTaken,
                     BlockPlan* plan)
{
    *plan = BlockPlan();
    if (op != KEL_OP_MULTI_TRACK) {
        tkhost::LogLine("opencl executor: refused: operation %d", op);
        return PlanResult::Refuse;
    }
    if (params == nullptr || params->size() != static_cast<size_t>(KEL_ENTRY_NUM)) {
        tkhost::LogLine("opencl executor: refused: a block of %zu entries, not %d",
                        params == nullptr ? size_t{0} : params->size(), KEL_ENTRY_NUM);
        return PlanResult::Refuse;
    }
    if (!Holds(*params, KEL_ENTRY_COUNT)) {
        return PlanResult::Refuse;
    }
    plan->count = Read<int32_t>(Entry(*params, KEL_ENTRY_COUNT), 0);
    if (plan->count < 0) {
        tkhost::LogLine("opencl executor: refused: count %d", plan->count);
        return PlanResult::Refuse;
    }
    // A block without positions ends here, before the stream flag, tables or frame are looked at.
    if (plan->count == 0) {
        return PlanResult::Nothing;
    }
    if (!Holds(*params, KEL_ENTRY_STREAM)) {
        return PlanResult::Refuse;
    }
    const int32_t flag = Read<int32_t>(Entry(*params, KEL_ENTRY_STREAM), 0);
    if (flag != KEL_STREAM_FLAG_NV21 && flag != KEL_STREAM_FLAG_NV12) {
        tkhost::LogLine("opencl executor: refused: stream flag %d", flag);
        return PlanResult::Refuse;
    }
    plan->uFirst = flag == KEL_STREAM_FLAG_NV12;
    // Until a copy has been taken the tables are needed whatever their refresh flags say. After
    // that, one flag set on either table is enough to have both checked and taken.
    plan->takeTables = !tablesTaken || Entry(*params, KEL_ENTRY_FEATURE_TABLE).refresh == 1 ||
                       Entry(*params, KEL_ENTRY_WINDOW_TABLE).refresh == 1;
    if (plan->takeTables && !TablesFilled(*params)) {
        return PlanResult::Refuse;
    }
    if (!PlanPositions(*params, plan)) {
        return PlanResult::Refuse;
    }
    return PlanResult::Run;
}

// Turns a half-open range into inclusive pixel indices inside the frame. With a side of 100, -10
// to 5 gives 0 to 4, and 120 to 150 gives 99 to 99. `frameSide` must be at least 1, or the clamp
// has no valid bounds.
AxisRange LumaRange(int32_t roiBegin, int32_t roiEnd, int32_t frameSide)
{
    const int64_t last = frameSide - 1;
    const int32_t lo = static_cast<int32_t>(std::clamp<int64_t>(roiBegin, 0, last));
    const int32_t hi = static_cast<int32_t>(std::clamp<int64_t>(int64_t{roiEnd} - 1, 0, last));
    if (lo <= hi) {
        return {lo, hi};
    }
    // An inverted range inside the frame: the edge nearer to it.
    const int32_t edge = int64_t{roiBegin} + roiEnd < frameSide ? 0 : static_cast<int32_t>(last);
    // With a side of 100, 50 to 20 sums to 70 and gives pixel 0, while 80 to 60 sums to 140 and
    // gives 99. An empty range such as 30 to 30 also ends up here.
    return {edge, edge};
}

std::vector<AxisRange> MergeRanges(std::vector<AxisRange> ranges)
{
    // Once sorted by `lo`, a range can only join the last merged one, so a single pass is enough.
    std::sort(ranges.begin(), ranges.end(),
              [](const AxisRange& a, const AxisRange& b) { return a.lo < b.lo; });
    std::vector<AxisRange> merged;
    for (const AxisRange& range : ranges) {
        // The + 1 joins neighbours as well as overlaps: 0 to 3 and 4 to 9 become 0 to 9, but 0 to
        // 3 and 5 to 9 stay apart. The 64-bit sum cannot overflow.
        if (!merged.empty() && int64_t{range.lo} <= int64_t{merged.back().hi} + 1) {
            merged.back().hi = std::max(merged.back().hi, range.hi);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

// Gives each sample two neighbouring pixels and the weight of the second, for linear
// interpolation. With start 2.5, step 2 and range 0 to 5, sample 0 is pixels 2 and 3 at weight
// 0.5, and sample 2, at 6.5, is clamped to 5 and becomes pixel 5 twice at weight 0. `out` must
// have room for `samples` elements, and `lo` must not exceed `hi`.
void SampleAxis(double start, double step, AxisRange range, int32_t samples, AxisSample* out)
{
    for (int32_t i = 0; i < samples; ++i) {
        const double at = std::clamp(start + i * step, static_cast<double>(range.lo),
                                     static_cast<double>(range.hi));
        const double first = std::floor(at);
        out[i].first = static_cast<int32_t>(first);
        out[i].second = std::min(out[i].first + 1, range.hi);
        out[i].weight = static_cast<float>(at - first);
    }
}

}  // namespace tkopencl
