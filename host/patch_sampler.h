// Crop, resize and colour conversion of one search window into the
// 104 x 104 RGB patch that the features are computed on.
//
// Geometry: the window is S x S frame pixels (S = ratio x 104, the ratio
// entry holding window width / 104) with its top-left corner where the
// descriptor puts it (srcRoi placed at distRoi). The patch's inner 96 x 96
// pixels cover the window exactly and its 4-pixel border looks one cell
// beyond it: patch pixel p sits at window coordinate (p - 4) x S / 96, so the
// 24 x 24 inner feature cells of 4 patch pixels are the window, and one cell
// of response offset is 4 x S / 96 frame pixels.
//
// Resampling is direct bilinear sampling at the patch's own pixel centres,
// coordinates clamped to the frame part that the descriptor names (srcRoi
// within the frame): what lies outside it replicates its edge, and a window
// wholly outside the frame gives the nearest frame edge. The cost is fixed by
// the patch size, whatever the size of the window; a scaler working from the
// window's pixels (libyuv's) would grow with the target and could not sample
// outside the frame. Y is sampled at 104 x 104 and chroma at 52 x 52, keeping
// the patch in 4:2:0, and libyuv converts it to RGB (BT.601, limited range,
// the usual camera and video matrix) and splits it into planes.
#ifndef TK_HOST_PATCH_SAMPLER_H
#define TK_HOST_PATCH_SAMPLER_H

#include <cstdint>

#include "multitracking/kel_executor.h"

namespace tkhost {

constexpr int32_t PATCH_SIDE = 104;
constexpr int32_t PATCH_PIXELS = PATCH_SIDE * PATCH_SIDE;
// Patch pixels outside the window on each side, and across the window.
constexpr int32_t PATCH_BORDER = 4;
constexpr int32_t PATCH_INNER = PATCH_SIDE - 2 * PATCH_BORDER;

// A YUV 4:2:0 frame: the width x height Y plane, then height / 2 rows of
// width bytes of interleaved chroma, U first (NV12) or V first (NV21).
// Width and height are even and at least 2.
struct YuvFrame {
    const uint8_t* data;
    int32_t width;
    int32_t height;
    bool nv12;
};

// The patch, one plane per colour, row after row.
struct RgbPatch {
    alignas(64) uint8_t r[PATCH_PIXELS];
    alignas(64) uint8_t g[PATCH_PIXELS];
    alignas(64) uint8_t b[PATCH_PIXELS];
};

class PatchSampler {
public:
    // Samples the window of `crop` (whose src size must be the frame's) with
    // window side ratio x 104 into `out`. Reads only frame bytes; ratio must
    // be finite and not negative.
    void Sample(const YuvFrame& frame, const KelCropInfo& crop, float ratio, RgbPatch* out);

private:
    struct Axis {
        int32_t i0[PATCH_SIDE];
        int32_t i1[PATCH_SIDE];
        uint32_t w[PATCH_SIDE];  // weight of i1, of 256
    };

    static void MapAxis(double start, double step, int32_t lo, int32_t hi, int32_t count,
                        Axis* axis);
    void SampleLuma(const YuvFrame& frame);
    void SampleChroma(const YuvFrame& frame);

    Axis mLumaX;
    Axis mLumaY;
    Axis mChromaX;
    Axis mChromaY;
    alignas(64) uint8_t mY[PATCH_PIXELS];
    alignas(64) uint8_t mUV[PATCH_PIXELS / 2];
    alignas(64) uint8_t mRgb[PATCH_PIXELS * 3];
};

}  // namespace tkhost

#endif  // TK_HOST_PATCH_SAMPLER_H
