// The FHOG extraction proper, compiled once per instruction set
// (host/simd.h). It calls only the C library and helpers of internal
// linkage: an inline function of external linkage compiled here with -mavx2
// could be the copy that the linker keeps for baseline callers.
#include <cstdint>
#include <cstring>

#include "host/fhog_features.h"
#include "host/simd.h"

namespace tkhost {
namespace TK_HOST_ISA {
namespace {

typedef double D4 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));

constexpr int32_t HIST_SIDE = FhogTables::HIST_SIDE;
constexpr int32_t HIST_STRIDE = FhogTables::HIST_STRIDE;
constexpr int32_t HIST_ROW = FhogTables::HIST_ROW;
constexpr int32_t BAND_BIN = FhogTables::BAND_BIN;
constexpr int32_t GRAD_COUNT = FhogTables::GRAD_COUNT;
constexpr int32_t GRAD_LANES = FhogTables::GRAD_LANES;
constexpr int32_t NORM_STRIDE = FhogTables::NORM_STRIDE;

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
// Band floats from one orientation bin of a cell to the next.
constexpr int32_t VOTE_BIN_STRIDE = 64;
// Gradient pixels of a row (1 .. 102).
constexpr int32_t GRAD_PIXELS = PATCH_SIDE - 2;
constexpr int32_t QUADRANT_DIRECTIONS = FHOG_DIRECTIONS / 2 + 1;  // 0, 20, .., 80 degrees

TK_HOST_INLINE F4 LoadF4(const float* p)
{
    F4 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

TK_HOST_INLINE void StoreF4(float* p, F4 v)
{
    memcpy(p, &v, sizeof(v));
}

// Central differences of each colour at N pixels; the colour with the
// strongest gradient wins. Writes its magnitude and the band offset of its
// orientation bin and the pixel's first cell.
//
// Colour ties: small gradients of smooth, converted patches often tie in
// magnitude while pointing apart. dlib (19.24) gives a tie to the later
// colour in its 8-lane loop over x = 1 .. 96 and to the earlier one in its
// scalar loop over the last pixels (`tail`); both are followed, so that the
// planes are dlib's.
template <bool tail, int32_t N>
TK_HOST_INLINE void GradientVector(const float* const* planes, int32_t here, int32_t lane,
                                   const float* slopes, const int32_t* cell, float* out,
                                   int32_t* offset)
{
    using F = typename Lanes<N>::F;
    using I = typename Lanes<N>::I;
    F gx[3], gy[3], len[3];
    for (int32_t c = 0; c < 3; ++c) {
        const float* p = planes[c] + here;
        gx[c] = Load<F>(p + 1) - Load<F>(p - 1);
        gy[c] = Load<F>(p + PATCH_SIDE) - Load<F>(p - PATCH_SIDE);
        len[c] = gx[c] * gx[c] + gy[c] * gy[c];
    }
    const I redWins = tail ? len[0] >= len[1] : len[0] > len[1];
    const F tx = redWins ? gx[0] : gx[1];
    const F ty = redWins ? gy[0] : gy[1];
    const F tl = redWins ? len[0] : len[1];
    const I firstWins = tail ? tl >= len[2] : tl > len[2];
    const F x = firstWins ? tx : gx[2];
    const F y = firstWins ? ty : gy[2];
    F magnitude = firstWins ? tl : len[2];
    for (int32_t k = 0; k < N; ++k) {
        magnitude[k] = __builtin_sqrtf(magnitude[k]);
    }
    if constexpr (tail) {
        // Lanes past the last gradient pixel vote nothing.
        static_assert(N == 8, "the tail is one 8-lane vector");
        const I8 inside = SplatI8(GRAD_PIXELS - lane) > I8{0, 1, 2, 3, 4, 5, 6, 7};
        magnitude = reinterpret_cast<F>(reinterpret_cast<I>(magnitude) & inside);
    }
    Store(out, magnitude);

    // Nearest of the 18 signed directions (20-degree steps). In the first
    // quadrant it is the number of boundaries y = x * slope below (|x|, |y|).
    // The quadrant then mirrors it, a zero x counted to the half-plane of its
    // y. For every gradient of 8-bit colours this is dlib's argmax of |dot|
    // over the nine unsigned directions (its sign choosing o or o + 9, ties
    // to the lower direction), checked exhaustively by the tests.
    const I noSign = Splat<I>(0x7fffffff);
    const F ax = reinterpret_cast<F>(reinterpret_cast<I>(x) & noSign);
    const F ay = reinterpret_cast<F>(reinterpret_cast<I>(y) & noSign);
    I steps = Splat<I>(0);
    for (int32_t o = 0; o < FHOG_DIRECTIONS / 2; ++o) {
        steps -= ay > ax * slopes[o];  // true is -1
    }
    // Quadrants: (+, +) steps, (-, +) 9 - steps, (-, -) 9 + steps and
    // (+, -) 18 - steps, 18 meaning 0. Gradients are whole numbers, so
    // x < 0.5 is x <= 0.
    const I negY = y < 0.0f;
    const I half = reinterpret_cast<I>(Splat<F>(0.5f)) & negY;
    const I negX = x < reinterpret_cast<F>(half);
    const I flip = negX ^ negY;
    const I base = negX ? Splat<I>(FHOG_DIRECTIONS) : (negY & FHOG_BINS);
    I bin = base + ((steps ^ flip) - flip);
    bin &= bin != FHOG_BINS;
    Store(offset, bin * VOTE_BIN_STRIDE + Load<I>(cell));
}

TK_HOST_INLINE void Gradients(FhogTables& t, const RgbPatch& patch, int32_t y)
{
    static_assert(DLIB_VECTOR_PIXELS % WIDE_LANES == 0, "whole wide vectors before the tail");
    const float* planes[3] = {patch.r, patch.g, patch.b};
    int32_t i = 0;
    for (; i < DLIB_VECTOR_PIXELS; i += WIDE_LANES) {
        GradientVector<false, WIDE_LANES>(planes, y * PATCH_SIDE + 1 + i, i, t.slope,
                                          t.voteBand + 1 + i, t.magnitude + i, t.offset + i);
    }
    for (; i < GRAD_LANES; i += LANES) {
        GradientVector<true, LANES>(planes, y * PATCH_SIDE + 1 + i, i, t.slope, t.voteBand + 1 + i,
                                    t.magnitude + i, t.offset + i);
    }
}

TK_HOST_INLINE void Vote(const FhogTables& t, int32_t y, float* band)
{
    // Pixel x of row y adds magnitude x (near x, far x) x (near y, far y) into
    // cells (c, c + 1) x (upper, lower): four neighbouring floats. The weights
    // are multiples of 1/8, their products exact. Pixels of the same phase
    // within their cell, every other cell first, share the weights, and
    // consecutive votes never add into the same floats.
    float* __restrict out = band;
    const int32_t* __restrict offset = t.offset;
    const float* __restrict magnitude = t.magnitude;
    const float nearY = t.voteNear[y];
    const float farY = t.voteFar[y];
    constexpr int32_t stride = 2 * FHOG_CELL;
    for (int32_t phase = 0; phase < stride; ++phase) {
        const float nearX = t.voteNear[phase + 1];
        const float farX = t.voteFar[phase + 1];
        const F4 weights = {nearX * nearY, nearX * farY, farX * nearY, farX * farY};
        for (int32_t k = 0; k < GRAD_LANES / stride; ++k) {
            const int32_t i = phase + k * stride;
            float* p = out + offset[i];
            StoreF4(p, LoadF4(p) + magnitude[i] * weights);
        }
    }
}

TK_HOST_INLINE void Combine(FhogTables& t, int32_t row, float* above, const float* below)
{
    // Cells c .. c + 7 of a bin are 16 floats of a band, upper and lower row
    // alternating: even lanes of the band below, odd lanes of the band above.
    // Rows 1 .. 26 are kept, with the energy of their cells: the squared sum
    // of the unsigned histogram. The ring rows only clear their band.
    const bool keep = row >= 1 && row <= FHOG_CELLS;
    float* hist = t.hist + row * HIST_ROW;
    float* norm = keep ? t.norm + row * NORM_STRIDE - 1 : t.norm;
    const F8 zero = SplatF8(0.0f);
    for (int32_t c = 0; c < HIST_STRIDE; c += LANES) {
        F8 energy = zero;
        for (int32_t o = 0; o < FHOG_DIRECTIONS; ++o) {
            F8 h[2];
            for (int32_t k = 0; k < 2; ++k) {
                const int32_t at = (o + k * FHOG_DIRECTIONS) * BAND_BIN + 2 * c;
                const F8 u0 = LoadF8(below + at);
                const F8 u1 = LoadF8(below + at + LANES);
                const F8 l0 = LoadF8(above + at);
                const F8 l1 = LoadF8(above + at + LANES);
                StoreF8(above + at, zero);
                StoreF8(above + at + LANES, zero);
                // Within 128-bit halves first: cells 0 1 4 5 | 2 3 6 7.
                const F8 sum = __builtin_shufflevector(u0, u1, 0, 2, 8, 10, 4, 6, 12, 14) +
                               __builtin_shufflevector(l0, l1, 1, 3, 9, 11, 5, 7, 13, 15);
                h[k] = __builtin_shufflevector(sum, sum, 0, 1, 4, 5, 2, 3, 6, 7);
            }
            if (keep) {
                StoreF8(hist + o * HIST_STRIDE + c, h[0]);
                StoreF8(hist + (o + FHOG_DIRECTIONS) * HIST_STRIDE + c, h[1]);
                const F8 unsignedSum = h[0] + h[1];
                energy += unsignedSum * unsignedSum;
            }
        }
        if (keep) {
            StoreF8(norm + c, energy);
        }
    }
}

// Output cells (y, x) .. (y, x + N - 1) of every plane, their squares
// added to the double sums 8 lanes at a time. Cell (y, x) of the output is
// cell (y + 1, x + 1) of the patch; its four blocks start at cells
// (y + 1, x + 1), (y, x + 1), (y + 1, x), (y, x).
template <int32_t N>
TK_HOST_INLINE void NormaliseCells(const FhogTables& t, const float* window, float* features,
                                   int32_t y, int32_t x, D4* sumLow, D4* sumHigh)
{
    using F = typename Lanes<N>::F;
    const int32_t plane = FHOG_OUT * FHOG_OUT;
    const int32_t b = y * NORM_STRIDE + x;
    const F w = Load<F>(window + y * FHOG_OUT + x);
    F squares = Splat<F>(0.0f);
    const F limit[4] = {Load<F>(t.blockLimit + b + NORM_STRIDE + 1), Load<F>(t.blockLimit + b + 1),
                        Load<F>(t.blockLimit + b + NORM_STRIDE), Load<F>(t.blockLimit + b)};
    const F scale[4] = {Load<F>(t.blockScale + b + NORM_STRIDE + 1), Load<F>(t.blockScale + b + 1),
                        Load<F>(t.blockScale + b + NORM_STRIDE), Load<F>(t.blockScale + b)};
    F energy[4] = {Splat<F>(0.0f), Splat<F>(0.0f), Splat<F>(0.0f), Splat<F>(0.0f)};
    const float* h = t.hist + (y + 2) * HIST_ROW + 2 + x;
    float* out = features + y * FHOG_OUT + x;
    for (int32_t o = 0; o < FHOG_BINS; o += 3) {
        F group[4];
        for (int32_t k = 0; k < 3; ++k) {
            F v = Load<F>(h + (o + k) * HIST_STRIDE);
            F a[4];
            for (int32_t l = 0; l < 4; ++l) {
                a[l] = (v < limit[l] ? v : limit[l]) * scale[l];
                group[l] = k == 0 ? a[l] : group[l] + a[l];
            }
            const F f = ((a[0] + a[2]) + (a[1] + a[3])) * w;
            Store(out + (o + k) * plane, f);
            squares += f * f;
        }
        for (int32_t l = 0; l < 4; ++l) {
            energy[l] += group[l];
        }
    }
    for (int32_t l = 0; l < 4; ++l) {
        const F f = energy[l] * ENERGY_SCALE * w;
        Store(out + (FHOG_BINS + l) * plane, f);
        squares += f * f;
    }
    for (int32_t g = 0; g < N; g += LANES) {
        const F8 part = Load<F8>(reinterpret_cast<const float*>(&squares) + g);
        *sumLow += __builtin_convertvector(__builtin_shufflevector(part, part, 0, 1, 2, 3), D4);
        *sumHigh += __builtin_convertvector(__builtin_shufflevector(part, part, 4, 5, 6, 7), D4);
    }
}

TK_HOST_INLINE float Normalise(FhogTables& t, const float* window, float* features)
{
    // Every 2 x 2 block of cells: truncation level 0.2 x norm and the scale
    // that turns a truncated vote into half its normalised value.
    for (int32_t r = 0; r < BLOCKS; ++r) {
        const float* top = t.norm + (r + 1) * NORM_STRIDE;
        const float* bottom = top + NORM_STRIDE;
        for (int32_t c = 0; c < NORM_STRIDE; c += LANES) {
            F8 sum =
                LoadF8(top + c) + LoadF8(top + c + 1) + LoadF8(bottom + c) + LoadF8(bottom + c + 1);
            StoreF8(t.blockLimit + r * NORM_STRIDE + c, sum + NORM_EPS);
        }
    }
    for (int32_t i = 0; i < BLOCKS * NORM_STRIDE; ++i) {
        const float limit = TRUNCATION * __builtin_sqrtf(t.blockLimit[i]);
        t.blockLimit[i] = limit;
        t.blockScale[i] = HALF_TRUNCATION / limit;
    }
    // Sum of squares: 22 terms a lane in single precision, then double, in
    // the order of 8-lane groups whatever the vector width.
    D4 sumLow = {0.0, 0.0, 0.0, 0.0};
    D4 sumHigh = sumLow;
    for (int32_t y = 0; y < FHOG_OUT; ++y) {
        int32_t x = 0;
        if constexpr (WIDE_LANES == 16) {
            NormaliseCells<16>(t, window, features, y, x, &sumLow, &sumHigh);
            x += 16;
        }
        for (; x < FHOG_OUT; x += LANES) {
            NormaliseCells<LANES>(t, window, features, y, x, &sumLow, &sumHigh);
        }
    }
    const D4 sum = sumLow + sumHigh;
    return static_cast<float>((sum[0] + sum[1]) + (sum[2] + sum[3]));
}

TK_HOST_INLINE void Histograms(FhogTables& t, const RgbPatch& patch, const float (*directions)[2])
{
    static_assert(BAND_BIN == VOTE_BIN_STRIDE, "vote offsets step bins by the band stride");
    // Step o - 1 -> o raises the dot with (x, y) when (d_o - d_o-1) . (x, y)
    // > 0; in the first quadrant the step's y component is positive.
    for (int32_t o = 1; o < QUADRANT_DIRECTIONS; ++o) {
        const float sx = directions[o][0] - directions[o - 1][0];
        const float sy = directions[o][1] - directions[o - 1][1];
        t.slope[o - 1] = -sx / sy;
    }
    // Band by band: when the pixel rows move on to the next pair of cell
    // rows, the upper cell row is complete.
    float* above = t.bands[0];
    float* below = t.bands[1];
    for (int32_t y = 1; y <= GRAD_COUNT; ++y) {
        Gradients(t, patch, y);
        Vote(t, y, below);
        if (y == GRAD_COUNT || t.voteCell[y + 1] != t.voteCell[y]) {
            Combine(t, t.voteCell[y], above, below);
            float* done = above;
            above = below;
            below = done;
        }
    }
    // The lower row of the last band (the ring) clears its band.
    Combine(t, HIST_SIDE - 1, above, below);
}

}  // namespace

float ExtractPlanes(FhogTables* tables, const RgbPatch& patch, const float (*directions)[2],
                    const float* window, float* features)
{
    Histograms(*tables, patch, directions);
    return Normalise(*tables, window, features);
}

}  // namespace TK_HOST_ISA
}  // namespace tkhost
