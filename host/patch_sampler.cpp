#include "host/patch_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tkhost {
namespace {

// Inclusive range of frame samples the descriptor lets us read along one
// axis. An empty or inverted range (window wholly outside the frame)
// collapses to the frame edge nearest to it.
void ReadableRange(int32_t roiBegin, int32_t roiEnd, int32_t frameSide, int32_t* lo, int32_t* hi)
{
    int64_t last = static_cast<int64_t>(roiEnd) - 1;
    *lo = static_cast<int32_t>(std::clamp<int64_t>(roiBegin, 0, frameSide - 1));
    *hi = static_cast<int32_t>(std::clamp<int64_t>(last, 0, frameSide - 1));
    if (*hi < *lo) {
        *hi = *lo;
    }
}

}  // namespace

void PatchSampler::MapAxis(double start, double step, int32_t lo, int32_t hi, int32_t last,
                           int32_t count, SamplerTables::Axis* axis)
{
    // Both taps stay inside the frame: the first is at most `last` (the
    // frame's second-to-last sample), the weight 1 reaching the last one.
    for (int32_t p = 0; p < count; ++p) {
        double c = std::clamp(start + step * p, static_cast<double>(lo), static_cast<double>(hi));
        int32_t i = std::min(static_cast<int32_t>(c), last);
        axis->first[p] = i;
        axis->weight[p] = static_cast<float>(c - i);
    }
    // Vector loops read whole vectors past `count`.
    for (int32_t p = count; p < PATCH_SIDE; ++p) {
        axis->first[p] = axis->first[count - 1];
        axis->weight[p] = 0.0f;
    }
}

// Plans one 16-byte load per `pixels` luma taps (8 or 4): each load starts
// at the group's first tap, or earlier where that would read past the row.
bool PatchSampler::PlanLoads(int32_t width, int32_t pixels)
{
    if (width < 16) {
        return false;
    }
    for (int32_t j = 0; j < PATCH_SIDE / pixels; ++j) {
        const int32_t* at = mTables.lumaX.first + j * pixels;
        const int32_t lo = *std::min_element(at, at + pixels);
        const int32_t hi = *std::max_element(at, at + pixels);
        const int32_t base = std::min(lo, width - 16);
        if (hi + 1 - base > 15) {
            return false;
        }
        mTables.plan.base[j] = base;
        // Two loads fill the two halves of a vector.
        uint8_t* shuffle = mTables.plan.shuffle[j];
        memset(shuffle, 0, sizeof(mTables.plan.shuffle[j]));
        const int32_t offset = (j % (8 / pixels)) * 2 * pixels;
        for (int32_t k = 0; k < pixels; ++k) {
            shuffle[offset + 2 * k] = static_cast<uint8_t>(at[k] - base);
            shuffle[offset + 2 * k + 1] = static_cast<uint8_t>(at[k] - base + 1);
        }
    }
    return true;
}

void PatchSampler::Sample(const YuvFrame& frame, const KelCropInfo& crop, float ratio,
                          RgbPatch* out)
{
    // Window origin in the frame: srcRoi placed at distRoi.
    double originX = static_cast<double>(crop.srcRoiLeft) - static_cast<double>(crop.distRoiLeft);
    double originY = static_cast<double>(crop.srcRoiTop) - static_cast<double>(crop.distRoiTop);
    double step = static_cast<double>(ratio) * PATCH_SIDE / PATCH_INNER;
    int32_t loX, hiX, loY, hiY;
    ReadableRange(crop.srcRoiLeft, crop.srcRoiRight, frame.width, &loX, &hiX);
    ReadableRange(crop.srcRoiTop, crop.srcRoiBottom, frame.height, &loY, &hiY);

    // Luma sample p (centre p + 0.5) at frame coordinate origin + (p + 0.5 -
    // 4) x step, in sample-index units (centres on integers).
    double lumaStart = (0.5 - PATCH_BORDER) * step - 0.5;
    MapAxis(originX + lumaStart, step, loX, hiX, frame.width - 2, PATCH_SIDE, &mTables.lumaX);
    MapAxis(originY + lumaStart, step, loY, hiY, frame.height - 2, PATCH_SIDE, &mTables.lumaY);
    // Chroma sample q covers patch pixels 2q, 2q + 1 (centre 2q + 1); frame
    // chroma sample j covers luma 2j, 2j + 1.
    double chromaStart = (1.0 - PATCH_BORDER) * step * 0.5 - 0.5;
    MapAxis(originX * 0.5 + chromaStart, step, loX / 2, hiX / 2, frame.width / 2 - 2,
            SamplerTables::CHROMA_SIDE, &mTables.chromaX);
    MapAxis(originY * 0.5 + chromaStart, step, loY / 2, hiY / 2, frame.height / 2 - 2,
            SamplerTables::CHROMA_SIDE, &mTables.chromaY);

    for (int32_t p = 0; p < PATCH_SIDE; ++p) {
        mTables.plan.left[p] = (1.0f - mTables.lumaX.weight[p]) * SamplerTables::Y_GAIN;
        mTables.plan.right[p] = mTables.lumaX.weight[p] * SamplerTables::Y_GAIN;
    }
    if (PlanLoads(frame.width, 8)) {
        mTables.plan.fetch = SamplerTables::Fetch::ONE_LOAD;
    } else if (PlanLoads(frame.width, 4)) {
        mTables.plan.fetch = SamplerTables::Fetch::TWO_LOADS;
    } else if (PlanLoads(frame.width, 2)) {
        mTables.plan.fetch = SamplerTables::Fetch::FOUR_LOADS;
    } else {
        mTables.plan.fetch = SamplerTables::Fetch::PAIRS;
    }
#if defined(TK_HOST_HAVE_AVX2)
    if (mIsa == Isa::AVX512) {
        avx512::SampleRows(&mTables, frame, out);
        return;
    }
    if (mIsa == Isa::AVX2) {
        avx2::SampleRows(&mTables, frame, out);
        return;
    }
#endif
    base::SampleRows(&mTables, frame, out);
}

}  // namespace tkhost
