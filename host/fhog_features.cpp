#include "host/fhog_features.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tkhost {
namespace {

// Block normalisation constants of FHOG: votes are truncated at 0.2 of the
// block's norm; the 0.5 that sums four normalisations into one feature is
// folded into the scale (0.1 / (0.2 x norm)).
constexpr float NORM_EPS = 0.0001f;
constexpr float TRUNCATION = 0.2f;
constexpr float HALF_TRUNCATION = 0.1f;
// Energy planes: 2 x 0.2357 (1 / sqrt(18), times 2 for the folded 0.5).
constexpr float ENERGY_SCALE = static_cast<float>(2 * 0.2357);

constexpr int32_t BLOCKS = FHOG_CELLS - 1;

}  // namespace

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
    // Pixels of the same phase within their cell, every other cell first.
    int32_t n = 0;
    for (int32_t phase = 0; phase < 2 * FHOG_CELL; ++phase) {
        for (int32_t x = 1 + phase; x <= GRAD_COUNT; x += 2 * FHOG_CELL) {
            mVoteOrder[n++] = x;
        }
    }
}

void FhogExtractor::Extract(const RgbPatch& patch, const float (*directions)[2], float* features)
{
    memset(mHist, 0, sizeof(mHist));
    for (int32_t y = 1; y <= GRAD_COUNT; ++y) {
        Gradients(patch, y, directions);
        Vote(y);
    }
    Normalise(features);
}

void FhogExtractor::Gradients(const RgbPatch& patch, int32_t y, const float (*directions)[2])
{
    const int32_t above = (y - 1) * PATCH_SIDE + 1;
    const int32_t here = y * PATCH_SIDE + 1;
    const int32_t below = (y + 1) * PATCH_SIDE + 1;
    const uint8_t* __restrict r = patch.r;
    const uint8_t* __restrict g = patch.g;
    const uint8_t* __restrict b = patch.b;
    float gradX[GRAD_COUNT];
    float gradY[GRAD_COUNT];
    for (int32_t i = 0; i < GRAD_COUNT; ++i) {
        // Central differences of each colour; the colour with the strongest
        // gradient wins (ties go to the later colour).
        int32_t rx = r[here + i + 1] - r[here + i - 1];
        int32_t ry = r[below + i] - r[above + i];
        int32_t gx = g[here + i + 1] - g[here + i - 1];
        int32_t gy = g[below + i] - g[above + i];
        int32_t bx = b[here + i + 1] - b[here + i - 1];
        int32_t by = b[below + i] - b[above + i];
        int32_t rl = rx * rx + ry * ry;
        int32_t gl = gx * gx + gy * gy;
        int32_t bl = bx * bx + by * by;
        bool redWins = rl > gl;
        int32_t tx = redWins ? rx : gx;
        int32_t ty = redWins ? ry : gy;
        int32_t tl = redWins ? rl : gl;
        bool firstWins = tl > bl;
        gradX[i] = static_cast<float>(firstWins ? tx : bx);
        gradY[i] = static_cast<float>(firstWins ? ty : by);
        mMagnitude[i] = std::sqrt(static_cast<float>(firstWins ? tl : bl));
    }
    float dx[FHOG_DIRECTIONS];
    float dy[FHOG_DIRECTIONS];
    for (int32_t o = 0; o < FHOG_DIRECTIONS; ++o) {
        dx[o] = directions[o][0];
        dy[o] = directions[o][1];
    }
    // Snap to the nearest of 18 signed directions: the largest |dot| among
    // the nine unsigned ones, its sign choosing o or o + 9.
    for (int32_t i = 0; i < GRAD_COUNT; ++i) {
        float best = 0.0f;
        int32_t bin = 0;
        for (int32_t o = 0; o < FHOG_DIRECTIONS; ++o) {
            float dot = gradX[i] * dx[o] + gradY[i] * dy[o];
            bin = dot > best ? o : bin;
            best = dot > best ? dot : best;
            dot = -dot;
            bin = dot > best ? o + FHOG_DIRECTIONS : bin;
            best = dot > best ? dot : best;
        }
        mBin[i] = bin;
    }
}

void FhogExtractor::Vote(int32_t y)
{
    const int32_t row = mVoteCell[y] * HIST_SIDE;
    const float nearY = mVoteNear[y];
    const float farY = mVoteFar[y];
    float* __restrict hist = mHist;
    for (int32_t n = 0; n < GRAD_COUNT; ++n) {
        int32_t x = mVoteOrder[n];
        float v = mMagnitude[x - 1];
        float nearX = mVoteNear[x] * v;
        float farX = mVoteFar[x] * v;
        float* cell = hist + mBin[x - 1] * HIST_PLANE + row + mVoteCell[x];
        cell[0] += nearY * nearX;
        cell[HIST_SIDE] += farY * nearX;
        cell[1] += nearY * farX;
        cell[HIST_SIDE + 1] += farY * farX;
    }
}

void FhogExtractor::Normalise(float* features)
{
    // Energy of every cell: squared sum of its unsigned histogram.
    for (int32_t r = 0; r < FHOG_CELLS; ++r) {
        float* norm = mNorm + r * FHOG_CELLS;
        const int32_t offset = (r + 1) * HIST_SIDE + 1;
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
        const float* limit0 = mBlockLimit + (y + 1) * BLOCKS + 1;
        const float* limit1 = mBlockLimit + y * BLOCKS + 1;
        const float* limit2 = mBlockLimit + (y + 1) * BLOCKS;
        const float* limit3 = mBlockLimit + y * BLOCKS;
        const float* scale0 = mBlockScale + (y + 1) * BLOCKS + 1;
        const float* scale1 = mBlockScale + y * BLOCKS + 1;
        const float* scale2 = mBlockScale + (y + 1) * BLOCKS;
        const float* scale3 = mBlockScale + y * BLOCKS;
        float energy[4][FHOG_OUT] = {};
        for (int32_t o = 0; o < FHOG_BINS; o += 3) {
            float* out[3];
            const float* h[3];
            for (int32_t k = 0; k < 3; ++k) {
                out[k] = features + (o + k) * plane + y * FHOG_OUT;
                h[k] = mHist + (o + k) * HIST_PLANE + (y + 2) * HIST_SIDE + 2;
            }
            for (int32_t x = 0; x < FHOG_OUT; ++x) {
                float lane[4][3];
                for (int32_t k = 0; k < 3; ++k) {
                    float v = h[k][x];
                    lane[0][k] = std::min(v, limit0[x]) * scale0[x];
                    lane[1][k] = std::min(v, limit1[x]) * scale1[x];
                    lane[2][k] = std::min(v, limit2[x]) * scale2[x];
                    lane[3][k] = std::min(v, limit3[x]) * scale3[x];
                    out[k][x] = (lane[0][k] + lane[2][k]) + (lane[1][k] + lane[3][k]);
                }
                for (int32_t l = 0; l < 4; ++l) {
                    energy[l][x] += lane[l][0] + lane[l][1] + lane[l][2];
                }
            }
        }
        for (int32_t l = 0; l < 4; ++l) {
            float* out = features + (FHOG_BINS + l) * plane + y * FHOG_OUT;
            for (int32_t x = 0; x < FHOG_OUT; ++x) {
                out[x] = energy[l][x] * ENERGY_SCALE;
            }
        }
    }
}

}  // namespace tkhost
