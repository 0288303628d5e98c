#include "host/fhog_features.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/simd.h"

namespace tkhost {
namespace {

typedef float F2 __attribute__((vector_size(8)));

// Block normalisation constants of FHOG: votes are truncated at 0.2 of the
// block's norm; the 0.5 that sums four normalisations into one feature is
// folded into the scale (0.1 / (0.2 x norm)).
constexpr float NORM_EPS = 0.0001f;
constexpr float TRUNCATION = 0.2f;
constexpr float HALF_TRUNCATION = 0.1f;
// Energy planes: 2 x 0.2357 (1 / sqrt(18), times 2 for the folded 0.5).
constexpr float ENERGY_SCALE = static_cast<float>(2 * 0.2357);

constexpr int32_t BLOCKS = FHOG_CELLS - 1;
// Pixels 1 .. 96 of a 104-pixel row, the ones dlib's 8-lane loop covers.
constexpr int32_t DLIB_VECTOR_PIXELS = 96;
constexpr int32_t QUADRANT_DIRECTIONS = FHOG_DIRECTIONS / 2 + 1;  // 0, 20, .., 80 degrees

// Row phase within its band: the index of its vertical weights.
constexpr int32_t PhaseOf(int32_t y)
{
    return (y + 2) % FHOG_CELL;
}

TK_HOST_INLINE F2 LoadPair(const float* p)
{
    F2 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

TK_HOST_INLINE void AddPair(float* p, F2 v)
{
    F2 sum;
    memcpy(&sum, p, sizeof(sum));
    sum += v;
    memcpy(p, &sum, sizeof(sum));
}

}  // namespace

TK_HOST_CLONES float WindowFeatures(const float* window, float* features)
{
    constexpr int32_t plane = Tracking::kPlaneSize;
    double energy = 0.0;
    for (int32_t c = 0; c < FHOG_PLANES; ++c) {
        float* f = features + c * plane;
        F8 sum = SplatF8(0.0f);
        for (int32_t i = 0; i < plane; i += LANES) {
            F8 v = LoadF8(f + i) * LoadF8(window + i);
            StoreF8(f + i, v);
            sum += v * v;
        }
        for (int32_t k = 0; k < LANES; ++k) {
            energy += sum[k];
        }
    }
    return static_cast<float>(energy);
}

FhogExtractor::FhogExtractor()
{
    // Pixel x votes for the cells whose centres surround it: cell centres
    // sit at 4c + 2, so x lies between cells floor((x + 0.5) / 4 - 0.5) and
    // the next one (histogram index + 1 for the padding ring).
    for (int32_t x = 0; x < PATCH_SIDE; ++x) {
        float position = (static_cast<float>(x) + 0.5f) / static_cast<float>(FHOG_CELL) - 0.5f;
        float cell = std::floor(position);
        float far = position - cell;
        mVoteCell[x] = static_cast<int32_t>(cell) + 1;
        mVoteNear[x] = 1.0f - far;
        mVoteFar[x] = far;
    }
    for (int32_t y = 0; y < BAND_ROWS; ++y) {
        mBandNear[PhaseOf(y)] = mVoteNear[y];
        mBandFar[PhaseOf(y)] = mVoteFar[y];
    }
    memset(mStep, 0, sizeof(mStep));
    memset(mBand, 0, sizeof(mBand));
}

void FhogExtractor::Extract(const RgbPatch& patch, const float (*directions)[2], float* features)
{
    for (int32_t o = 1; o < QUADRANT_DIRECTIONS; ++o) {
        mStep[o - 1][0] = directions[o][0] - directions[o - 1][0];
        mStep[o - 1][1] = directions[o][1] - directions[o - 1][1];
    }
    for (int32_t y = 1; y <= GRAD_COUNT; ++y) {
        Gradients(patch, y);
        Weights();
        Vote(y);
        if (y == GRAD_COUNT || mVoteCell[y + 1] != mVoteCell[y]) {
            Fold(mVoteCell[y], y == 1);
        }
    }
    Normalise(features);
}

TK_HOST_CLONES void FhogExtractor::Gradients(const RgbPatch& patch, int32_t y)
{
    const float* planes[3] = {patch.r, patch.g, patch.b};
    for (int32_t i = 0; i < GRAD_LANES; i += LANES) {
        // Central differences of each colour at pixels x = i + 1 ..; the
        // colour with the strongest gradient wins.
        const int32_t here = y * PATCH_SIDE + 1 + i;
        F8 gx[3], gy[3], len[3];
        for (int32_t c = 0; c < 3; ++c) {
            const float* p = planes[c] + here;
            gx[c] = LoadF8(p + 1) - LoadF8(p - 1);
            gy[c] = LoadF8(p + PATCH_SIDE) - LoadF8(p - PATCH_SIDE);
            len[c] = gx[c] * gx[c] + gy[c] * gy[c];
        }
        // Colour ties: small gradients of smooth, converted patches often
        // tie in magnitude while pointing apart. dlib (19.24) gives a tie to
        // the later colour in its 8-lane loop over x = 1 .. 96 and to the
        // earlier one in its scalar loop over the last pixels; both are
        // followed, so that the planes are dlib's.
        const bool early = i >= DLIB_VECTOR_PIXELS;
        I8 redWins = early ? len[0] >= len[1] : len[0] > len[1];
        F8 tx = redWins ? gx[0] : gx[1];
        F8 ty = redWins ? gy[0] : gy[1];
        F8 tl = redWins ? len[0] : len[1];
        I8 firstWins = early ? tl >= len[2] : tl > len[2];
        F8 x = firstWins ? tx : gx[2];
        F8 yv = firstWins ? ty : gy[2];
        StoreF8(mSquared + i, firstWins ? tl : len[2]);

        // Nearest of the 18 signed directions (20-degree steps). In the
        // first quadrant it is the largest of the dots with directions 0-4:
        // count the steps o - 1 -> o that increase the dot, (d_o - d_o-1) . g
        // > 0. The quadrant then mirrors it, a zero x counted to the
        // half-plane of its y. For every gradient of 8-bit colours this is the
        // argmax of |dot| over the nine unsigned directions (its sign choosing
        // o or o + 9, ties to the lower direction), checked exhaustively.
        F8 ax = Abs(x);
        F8 ay = Abs(yv);
        I8 steps = SplatI8(0);
        for (int32_t o = 1; o < QUADRANT_DIRECTIONS; ++o) {
            steps -= (ax * mStep[o - 1][0] + ay * mStep[o - 1][1]) > 0.0f;  // true is -1
        }
        // Quadrants: (+, +) steps, (-, +) 9 - steps, (-, -) 9 + steps and
        // (+, -) 18 - steps, 18 meaning 0.
        const I8 negY = yv < 0.0f;
        const I8 negX = (x < 0.0f) | ((x == 0.0f) & negY);
        const I8 flip = negX ^ negY;
        I8 bin = (negX & FHOG_DIRECTIONS) + (~negX & negY & FHOG_BINS) + ((steps ^ flip) - flip);
        bin &= bin != FHOG_BINS;
        StoreI8(mOffset + i, bin * HIST_STRIDE + LoadI8(mVoteCell + 1 + i));
    }
}

TK_HOST_CLONES void FhogExtractor::Weights()
{
    for (int32_t i = 0; i < GRAD_LANES; ++i) {
        mMagnitude[i] = std::sqrt(mSquared[i]);
    }
    // Horizontal votes of pixel x: (near x, far x) x magnitude.
    for (int32_t i = 0; i < GRAD_LANES; i += LANES) {
        F8 v = LoadF8(mMagnitude + i);
        F8 nearX = LoadF8(mVoteNear + 1 + i) * v;
        F8 farX = LoadF8(mVoteFar + 1 + i) * v;
        StoreF8(mPair + 2 * i, __builtin_shufflevector(nearX, farX, 0, 8, 1, 9, 2, 10, 3, 11));
        StoreF8(mPair + 2 * i + LANES,
                __builtin_shufflevector(nearX, farX, 4, 12, 5, 13, 6, 14, 7, 15));
    }
}

void FhogExtractor::Vote(int32_t y)
{
    // Cells c and c + 1 of a row are neighbours in memory: one pair per
    // pixel. Pixels of the same phase within their cell, every other cell
    // first: consecutive votes never add into the same pair.
    float* __restrict band = mBand + PhaseOf(y) * FHOG_BINS * HIST_STRIDE;
    const int32_t* __restrict offset = mOffset;
    const float* __restrict pair = mPair;
    constexpr int32_t stride = 2 * FHOG_CELL;
    for (int32_t phase = 0; phase < stride; ++phase) {
        for (int32_t i = phase; i < GRAD_COUNT; i += stride) {
            AddPair(band + offset[i], LoadPair(pair + 2 * i));
        }
    }
}

TK_HOST_CLONES void FhogExtractor::Fold(int32_t row, bool first)
{
    constexpr int32_t phaseStride = FHOG_BINS * HIST_STRIDE;
    for (int32_t o = 0; o < FHOG_BINS; ++o) {
        float* upper = mHist + o * HIST_PLANE + row * HIST_STRIDE;
        float* lower = upper + HIST_STRIDE;
        float* band = mBand + o * HIST_STRIDE;
        for (int32_t c = 0; c < HIST_STRIDE; c += LANES) {
            F8 nearSum = SplatF8(0.0f);
            F8 farSum = SplatF8(0.0f);
            for (int32_t j = 0; j < BAND_ROWS; ++j) {
                F8 votes = LoadF8(band + j * phaseStride + c);
                nearSum += mBandNear[j] * votes;
                farSum += mBandFar[j] * votes;
                StoreF8(band + j * phaseStride + c, SplatF8(0.0f));
            }
            StoreF8(upper + c, first ? nearSum : LoadF8(upper + c) + nearSum);
            StoreF8(lower + c, farSum);
        }
    }
}

TK_HOST_CLONES void FhogExtractor::Normalise(float* features)
{
    // Energy of every cell: squared sum of its unsigned histogram.
    for (int32_t r = 0; r < FHOG_CELLS; ++r) {
        float* norm = mNorm + r * FHOG_CELLS;
        const int32_t offset = (r + 1) * HIST_STRIDE + 1;
        for (int32_t c = 0; c < FHOG_CELLS; ++c) {
            norm[c] = 0.0f;
        }
        for (int32_t o = 0; o < FHOG_DIRECTIONS; ++o) {
            const float* a = mHist + o * HIST_PLANE + offset;
            const float* b = mHist + (o + FHOG_DIRECTIONS) * HIST_PLANE + offset;
            for (int32_t c = 0; c < FHOG_CELLS; ++c) {
                float s = a[c] + b[c];
                norm[c] += s * s;
            }
        }
    }
    // Every 2 x 2 block of cells: truncation level 0.2 x norm and the scale
    // that turns a truncated vote into half its normalised value.
    for (int32_t r = 0; r < BLOCKS; ++r) {
        const float* top = mNorm + r * FHOG_CELLS;
        const float* bottom = top + FHOG_CELLS;
        for (int32_t c = 0; c < BLOCKS; ++c) {
            float sum = top[c] + top[c + 1] + bottom[c] + bottom[c + 1];
            float limit = TRUNCATION * std::sqrt(sum + NORM_EPS);
            mBlockLimit[r * BLOCKS + c] = limit;
            mBlockScale[r * BLOCKS + c] = HALF_TRUNCATION / limit;
        }
    }
    // Cell (y, x) of the output is cell (y + 1, x + 1) of the patch; its four
    // blocks start at cells (y + 1, x + 1), (y, x + 1), (y + 1, x), (y, x).
    const int32_t plane = FHOG_OUT * FHOG_OUT;
    for (int32_t y = 0; y < FHOG_OUT; ++y) {
        for (int32_t x = 0; x < FHOG_OUT; x += LANES) {
            const int32_t b = y * BLOCKS + x;
            const F8 limit[4] = {LoadF8(mBlockLimit + b + BLOCKS + 1), LoadF8(mBlockLimit + b + 1),
                                 LoadF8(mBlockLimit + b + BLOCKS), LoadF8(mBlockLimit + b)};
            const F8 scale[4] = {LoadF8(mBlockScale + b + BLOCKS + 1), LoadF8(mBlockScale + b + 1),
                                 LoadF8(mBlockScale + b + BLOCKS), LoadF8(mBlockScale + b)};
            F8 energy[4] = {SplatF8(0.0f), SplatF8(0.0f), SplatF8(0.0f), SplatF8(0.0f)};
            const float* h = mHist + (y + 2) * HIST_STRIDE + 2 + x;
            float* out = features + y * FHOG_OUT + x;
            for (int32_t o = 0; o < FHOG_BINS; o += 3) {
                F8 group[4];
                for (int32_t k = 0; k < 3; ++k) {
                    F8 v = LoadF8(h + (o + k) * HIST_PLANE);
                    F8 a[4];
                    for (int32_t l = 0; l < 4; ++l) {
                        a[l] = Min(v, limit[l]) * scale[l];
                        group[l] = k == 0 ? a[l] : group[l] + a[l];
                    }
                    StoreF8(out + (o + k) * plane, (a[0] + a[2]) + (a[1] + a[3]));
                }
                for (int32_t l = 0; l < 4; ++l) {
                    energy[l] += group[l];
                }
            }
            for (int32_t l = 0; l < 4; ++l) {
                StoreF8(out + (FHOG_BINS + l) * plane, energy[l] * ENERGY_SCALE);
            }
        }
    }
}

}  // namespace tkhost
