#include "host/patch_sampler.h"

#include <algorithm>
#include <cmath>

#include "libyuv/convert_argb.h"
#include "libyuv/planar_functions.h"

namespace tkhost {
namespace {

constexpr int32_t CHROMA_SIDE = PATCH_SIDE / 2;

// Inclusive range of frame pixels the descriptor lets us read along one axis.
// An empty or inverted range (window wholly outside the frame) collapses to
// the frame edge nearest to it.
void ReadableRange(int32_t roiBegin, int32_t roiEnd, int32_t frameSide, int32_t* lo, int32_t* hi)
{
    int64_t last = static_cast<int64_t>(roiEnd) - 1;
    *lo = static_cast<int32_t>(std::clamp<int64_t>(roiBegin, 0, frameSide - 1));
    *hi = static_cast<int32_t>(std::clamp<int64_t>(last, 0, frameSide - 1));
    if (*hi < *lo) {
        *hi = *lo;
    }
}

uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w)
{
    return a * (256u - w) + b * w;
}

}  // namespace

void PatchSampler::MapAxis(double start, double step, int32_t lo, int32_t hi, int32_t count,
                           Axis* axis)
{
    for (int32_t p = 0; p < count; ++p) {
        double c = std::clamp(start + step * p, static_cast<double>(lo), static_cast<double>(hi));
        int32_t i = static_cast<int32_t>(c);
        axis->i0[p] = i;
        axis->i1[p] = std::min(i + 1, hi);
        axis->w[p] = static_cast<uint32_t>(std::lround((c - i) * 256.0));
    }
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
    // 4) x step, in pixel-index units (centres on integers).
    double lumaStart = (0.5 - PATCH_BORDER) * step - 0.5;
    MapAxis(originX + lumaStart, step, loX, hiX, PATCH_SIDE, &mLumaX);
    MapAxis(originY + lumaStart, step, loY, hiY, PATCH_SIDE, &mLumaY);
    // Chroma sample q covers patch pixels 2q, 2q + 1 (centre 2q + 1); frame
    // chroma sample j covers luma 2j, 2j + 1.
    double chromaStart = (1.0 - PATCH_BORDER) * step * 0.5 - 0.5;
    MapAxis(originX * 0.5 + chromaStart, step, loX / 2, hiX / 2, CHROMA_SIDE, &mChromaX);
    MapAxis(originY * 0.5 + chromaStart, step, loY / 2, hiY / 2, CHROMA_SIDE, &mChromaY);

    SampleLuma(frame);
    SampleChroma(frame);

    // The chroma plane keeps the frame's byte order.
    if (frame.nv12) {
        libyuv::NV12ToRAW(mY, PATCH_SIDE, mUV, PATCH_SIDE, mRgb, PATCH_SIDE * 3, PATCH_SIDE,
                          PATCH_SIDE);
    } else {
        libyuv::NV21ToRAW(mY, PATCH_SIDE, mUV, PATCH_SIDE, mRgb, PATCH_SIDE * 3, PATCH_SIDE,
                          PATCH_SIDE);
    }
    libyuv::SplitRGBPlane(mRgb, PATCH_SIDE * 3, out->r, PATCH_SIDE, out->g, PATCH_SIDE, out->b,
                          PATCH_SIDE, PATCH_SIDE, PATCH_SIDE);
}

void PatchSampler::SampleLuma(const YuvFrame& frame)
{
    const size_t stride = static_cast<size_t>(frame.width);
    for (int32_t y = 0; y < PATCH_SIDE; ++y) {
        const uint8_t* row0 = frame.data + stride * mLumaY.i0[y];
        const uint8_t* row1 = frame.data + stride * mLumaY.i1[y];
        uint32_t wy = mLumaY.w[y];
        uint8_t* dst = mY + y * PATCH_SIDE;
        for (int32_t x = 0; x < PATCH_SIDE; ++x) {
            int32_t i0 = mLumaX.i0[x];
            int32_t i1 = mLumaX.i1[x];
            uint32_t wx = mLumaX.w[x];
            uint32_t top = Lerp(row0[i0], row0[i1], wx);
            uint32_t bottom = Lerp(row1[i0], row1[i1], wx);
            dst[x] = static_cast<uint8_t>((Lerp(top, bottom, wy) + 32768u) >> 16);
        }
    }
}

void PatchSampler::SampleChroma(const YuvFrame& frame)
{
    const size_t stride = static_cast<size_t>(frame.width);
    const uint8_t* plane = frame.data + stride * static_cast<size_t>(frame.height);
    for (int32_t y = 0; y < CHROMA_SIDE; ++y) {
        const uint8_t* row0 = plane + stride * mChromaY.i0[y];
        const uint8_t* row1 = plane + stride * mChromaY.i1[y];
        uint32_t wy = mChromaY.w[y];
        uint8_t* dst = mUV + y * PATCH_SIDE;
        for (int32_t x = 0; x < CHROMA_SIDE; ++x) {
            int32_t i0 = 2 * mChromaX.i0[x];
            int32_t i1 = 2 * mChromaX.i1[x];
            uint32_t wx = mChromaX.w[x];
            for (int32_t c = 0; c < 2; ++c) {
                uint32_t top = Lerp(row0[i0 + c], row0[i1 + c], wx);
                uint32_t bottom = Lerp(row1[i0 + c], row1[i1 + c], wx);
                dst[2 * x + c] = static_cast<uint8_t>((Lerp(top, bottom, wy) + 32768u) >> 16);
            }
        }
    }
}

}  // namespace tkhost
