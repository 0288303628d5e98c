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
// the patch size, whatever the size of the window; libyuv's scalers work
// from the window's pixels (their cost grows with the target), take no
// sub-pixel origin and cannot sample outside the frame, and its converters
// were slower than the 8-lane conversion here on a 104-pixel patch. Y is
// sampled at 104 x 104 and chroma at 52 x 52 (the patch stays 4:2:0); the
// conversion is BT.601 limited range, the usual camera and video matrix,
// rounded to 8-bit values like a converter's output (tests compare it with
// libyuv's).
//
// The two passes are separate: each frame row that the patch needs is
// filtered horizontally once into a two-row cache (neighbouring patch rows of
// an upscaled window share nearly all their frame rows, the two rows of a
// downscaled one are filtered in one pass over the taps), the luma taps of 8,
// 4 or 2 neighbouring patch pixels come out of one 16-byte load each by a
// byte shuffle where they fit in it, and the vertical pass adds the chroma
// terms computed once per chroma row. Arithmetic is single precision: a value
// within a rounding error of a half may come out one off a double-precision
// sampler's.
#ifndef TK_HOST_PATCH_SAMPLER_H
#define TK_HOST_PATCH_SAMPLER_H

#include <cstddef>
#include <cstdint>

#include "host/host_isa.h"
#include "multitracking/kel_executor.h"

namespace tkhost {

constexpr int32_t PATCH_SIDE = KEL_PATCH_SIDE;
constexpr int32_t PATCH_PIXELS = PATCH_SIDE * PATCH_SIDE;
// Patch pixels outside the window on each side, and across the window.
constexpr int32_t PATCH_BORDER = 4;
constexpr int32_t PATCH_INNER = PATCH_SIDE - 2 * PATCH_BORDER;
// Smallest frame side served: the bilinear taps of chroma need two samples.
constexpr int32_t MIN_FRAME_SIDE = 4;

// A YUV 4:2:0 frame: the width x height Y plane, then height / 2 rows of
// width bytes of interleaved chroma, U first (NV12) or V first (NV21).
// Width and height are even and at least MIN_FRAME_SIDE.
struct YuvFrame {
    const uint8_t* data;
    int32_t width;
    int32_t height;
    bool nv12;
};

// The patch, one plane per colour, row after row, each value an 8-bit
// colour value held as a float. Planes are padded so that 8-lane loops may
// read one vector past the last pixel.
struct RgbPatch {
    static constexpr int32_t PAD = 16;
    alignas(64) float r[PATCH_PIXELS + PAD];
    alignas(64) float g[PATCH_PIXELS + PAD];
    alignas(64) float b[PATCH_PIXELS + PAD];
};

// What the row pass works from and in: the sample positions and tap plan
// that PatchSampler::Sample makes for one window, and the row caches.
struct SamplerTables {
    static constexpr int32_t CHROMA_SIDE = PATCH_SIDE / 2;
    // Chroma rows are computed in whole vectors.
    static constexpr int32_t CHROMA_ROW = 56;
    static constexpr int32_t LUMA_GROUPS = PATCH_SIDE / 8;
    // Luma gain of the BT.601 limited-range conversion.
    static constexpr float Y_GAIN = 1.164383f;

    // Sample positions along one axis: the first of two neighbouring frame
    // samples and the weight of the second.
    struct Axis {
        alignas(32) int32_t first[PATCH_SIDE];
        alignas(32) float weight[PATCH_SIDE];
    };

    // How the luma taps of a patch row are fetched: when the taps of 8, 4
    // or 2 neighbouring patch pixels lie within 16 frame bytes, one, two or
    // four 16-byte loads and byte shuffles collect 8 pixels' taps; otherwise
    // pair by pair.
    enum class Fetch { ONE_LOAD, TWO_LOADS, FOUR_LOADS, PAIRS };
    struct LumaPlan {
        Fetch fetch;
        // Tap weights times the luma gain.
        alignas(32) float left[PATCH_SIDE];
        alignas(32) float right[PATCH_SIDE];
        int32_t base[4 * LUMA_GROUPS];
        alignas(16) uint8_t shuffle[4 * LUMA_GROUPS][16];
    };

    // Frame rows filtered horizontally, kept while the patch rows below
    // still need them: slot (row & 1) holds frame row `row`.
    struct LumaCache {
        int32_t row[2];
        alignas(32) float value[2][PATCH_SIDE];
    };
    struct ChromaCache {
        int32_t row[2];
        alignas(32) float first[2][CHROMA_ROW];   // U (NV12) or V (NV21)
        alignas(32) float second[2][CHROMA_ROW];  // the other one
    };
    // What the chroma row shared by two patch rows adds to their luma, per
    // colour and patch column.
    struct ChromaTerms {
        alignas(32) float r[PATCH_SIDE];
        alignas(32) float g[PATCH_SIDE];
        alignas(32) float b[PATCH_SIDE];
    };

    Axis lumaX;
    Axis lumaY;
    Axis chromaX;
    Axis chromaY;
    LumaPlan plan;
    LumaCache luma;
    ChromaCache chroma;
    ChromaTerms terms;
};

// The row pass (host/patch_sampler_kernels.cpp): filters the frame rows at
// the planned positions and converts them into `out`. One copy per
// instruction set (host/simd.h).
namespace base {
void SampleRows(SamplerTables* tables, const YuvFrame& frame, RgbPatch* out);
}  // namespace base
#if defined(TK_HOST_HAVE_AVX2)
namespace avx2 {
void SampleRows(SamplerTables* tables, const YuvFrame& frame, RgbPatch* out);
}  // namespace avx2
namespace avx512 {
void SampleRows(SamplerTables* tables, const YuvFrame& frame, RgbPatch* out);
}  // namespace avx512
#endif

class PatchSampler {
public:
    // Runs the row pass of `isa` (host/simd.h), or the baseline one where
    // that does not run.
    explicit PatchSampler(Isa isa = HostIsa()) : mIsa(IsaRuns(isa) ? isa : Isa::BASE) {}

    // Samples the window of `crop` (whose src size must be the frame's) with
    // window side ratio x 104 into `out`. Reads only frame bytes; ratio must
    // be finite and not negative.
    void Sample(const YuvFrame& frame, const KelCropInfo& crop, float ratio, RgbPatch* out);

private:
    static void MapAxis(double start, double step, int32_t lo, int32_t hi, int32_t last,
                        int32_t count, SamplerTables::Axis* axis);
    bool PlanLoads(int32_t width, int32_t pixels);

    Isa mIsa;
    SamplerTables mTables;
};

}  // namespace tkhost

#endif  // TK_HOST_PATCH_SAMPLER_H
