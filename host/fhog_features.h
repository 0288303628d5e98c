// Histogram-of-oriented-gradient features of a 104 x 104 RGB patch on
// 4-pixel cells (the Felzenszwalb variant, "FHOG"): the patch's 26 x 26 cells
// lose their border ring, leaving 24 x 24 cells with 22 planes each:
//   planes 0-17  contrast-sensitive orientation histograms (20-degree bins),
//                each cell normalised by its four 2 x 2 cell blocks and
//                truncated at 0.2;
//   planes 18-21 gradient energy of the cell under each of the four block
//                normalisations.
// These are planes 0-17 and 27-30 of dlib's extract_fhog_features on the
// same patch with cell size 4; the 9 contrast-insensitive planes are left
// out. The arithmetic follows it in single precision, only the order of some
// additions and products differing, so values agree to rounding: within
// 1e-6, and within 1e-6 of each plane's norm (tests/host/fhog_features_test.cpp).
#ifndef TK_HOST_FHOG_FEATURES_H
#define TK_HOST_FHOG_FEATURES_H

#include <cstdint>

#include "host/host_isa.h"
#include "host/kel_tables.h"
#include "host/patch_sampler.h"
#include "target/tracking_types.h"

namespace tkhost {

constexpr int32_t FHOG_CELL = 4;
constexpr int32_t FHOG_CELLS = PATCH_SIDE / FHOG_CELL;  // 26, border ring included
constexpr int32_t FHOG_BINS = 2 * FHOG_DIRECTIONS;      // 18
constexpr int32_t FHOG_PLANES = Tracking::FEATURE_CHANNELS;
constexpr int32_t FHOG_OUT = Tracking::FEATURE_CELLS;  // 24

// The extractor's working memory and the vote geometry that its
// constructor lays out.
struct FhogTables {
    // Histogram cells with one more cell on every side (28 x 28), so that the
    // bilinear votes of the outermost pixels need no bounds test. A histogram
    // row holds the 18 bins of its cells one after the other, each padded to
    // whole vectors.
    static constexpr int32_t HIST_SIDE = FHOG_CELLS + 2;
    static constexpr int32_t HIST_STRIDE = 32;
    static constexpr int32_t HIST_ROW = FHOG_BINS * HIST_STRIDE;
    // A band: the votes of the pixel rows between two cell rows' centres, by
    // bin and cell, the upper and the lower cell row side by side. So a
    // pixel's four votes (near and far cell, upper and lower row) are four
    // neighbouring floats.
    static constexpr int32_t BAND_BIN = 2 * HIST_STRIDE;
    static constexpr int32_t BAND_FLOATS = FHOG_BINS * BAND_BIN;
    // Gradient pixels of a row: 1 .. 102; vector loops run over 1 .. 104.
    static constexpr int32_t GRAD_COUNT = PATCH_SIDE - 2;
    static constexpr int32_t GRAD_LANES = 104;
    // Cell energies (by histogram cell, lanes shifted by one: cell c at lane
    // c - 1) and block terms, rows padded to whole vectors; lanes past 25 and
    // the ring rows are read by whole vectors and never used.
    static constexpr int32_t NORM_STRIDE = 32;
    static constexpr int32_t LANES_PAD = 8;

    alignas(64) float hist[HIST_SIDE * HIST_ROW];
    // The band being voted into and the one above it; both are clear between
    // patches.
    alignas(64) float bands[2][BAND_FLOATS];
    alignas(64) float norm[HIST_SIDE * NORM_STRIDE];
    // Per 2 x 2 block of cells: truncation level and scale.
    alignas(64) float blockLimit[FHOG_CELLS * NORM_STRIDE];
    alignas(64) float blockScale[FHOG_CELLS * NORM_STRIDE];
    // One row of gradient pixels (index x - 1): magnitude and the band
    // offset of the pixel's votes (orientation and first cell column).
    alignas(64) float magnitude[GRAD_LANES];
    alignas(64) int32_t offset[GRAD_LANES];
    // Orientation boundaries of the first quadrant: a gradient (x, y) turns
    // past direction o - 1 towards o when y > x * slope[o - 1], o = 1 .. 4.
    float slope[FHOG_DIRECTIONS / 2];
    // Bilinear vote geometry along a row (and, the same, down a column): the
    // first of the two cells a pixel votes for, and the two weights. Cells
    // past the row (read by whole vectors) repeat the last one.
    alignas(32) int32_t voteCell[PATCH_SIDE + LANES_PAD];
    alignas(32) float voteNear[PATCH_SIDE];
    alignas(32) float voteFar[PATCH_SIDE];
    // Band offset of the first cell's floats.
    alignas(32) int32_t voteBand[PATCH_SIDE + LANES_PAD];
};

// The extraction proper (host/fhog_kernels.cpp): histograms of `patch`,
// then the planes times `window` into `features`; returns their sum of
// squares. One copy per instruction set (host/simd.h).
namespace base {
float ExtractPlanes(FhogTables* tables, const RgbPatch& patch, const float (*directions)[2],
                    const float* window, float* features);
}  // namespace base
#if defined(TK_HOST_HAVE_AVX2)
namespace avx2 {
float ExtractPlanes(FhogTables* tables, const RgbPatch& patch, const float (*directions)[2],
                    const float* window, float* features);
}  // namespace avx2
namespace avx512 {
float ExtractPlanes(FhogTables* tables, const RgbPatch& patch, const float (*directions)[2],
                    const float* window, float* features);
}  // namespace avx512
#endif

class FhogExtractor {
public:
    // Runs the extraction of `isa` (host/simd.h), or the baseline one where
    // that does not run.
    explicit FhogExtractor(Isa isa = HostIsa());

    // Writes 22 planes of 24 x 24 cells, plane after plane, row after row.
    // `directions` are the nine orientation unit vectors (table 3).
    void Extract(const RgbPatch& patch, const float (*directions)[2], float* features);
    // The same planes multiplied by the 24 x 24 cosine window (table 4) as
    // they are written; returns the sum of squares of the windowed planes.
    float ExtractWindowed(const RgbPatch& patch, const float (*directions)[2], const float* window,
                          float* features);

private:
    Isa mIsa;
    FhogTables mTables;
    // The window of Extract: multiplying by 1 keeps the planes exact.
    alignas(32) float mUnitWindow[FHOG_OUT * FHOG_OUT];
};

}  // namespace tkhost

#endif  // TK_HOST_FHOG_FEATURES_H
