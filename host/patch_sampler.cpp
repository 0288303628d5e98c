#include "host/patch_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/simd.h"

namespace tkhost {
namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));

// BT.601, limited range.
constexpr float Y_GAIN = 1.164383f;
constexpr float V_TO_R = 1.596027f;
constexpr float U_TO_G = 0.391762f;
constexpr float V_TO_G = 0.812968f;
constexpr float U_TO_B = 2.017232f;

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

TK_HOST_INLINE F8 Byte(I8 packed, int32_t shift)
{
    return ToF8((packed >> shift) & 255);
}

TK_HOST_INLINE F8 Lerp(F8 a, F8 b, F8 w)
{
    return a + (b - a) * w;
}

// An 8-bit colour value from one that already holds the 0.5 of rounding
// to nearest.
TK_HOST_INLINE F8 ToByte(F8 v)
{
    const I8 zero = SplatI8(0);
    const I8 top = SplatI8(255);
    I8 i = ToI8(v);
    // Spelt so that the compiler finds its min and max instructions.
    i = i < zero ? zero : i;
    i = i < top ? i : top;
    return ToF8(i);
}

TK_HOST_INLINE U8x16 Load16(const uint8_t* p)
{
    U8x16 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// The two taps of 8 luma pixels, a sample and its right neighbour in the
// low and high byte of a lane, from 16 bytes at row + base moved by a byte
// shuffle.
TK_HOST_INLINE U16x8 Shuffled(const uint8_t* row, int32_t base, U8x16 shuffle)
{
    return reinterpret_cast<U16x8>(__builtin_shuffle(Load16(row + base), shuffle));
}

// The same taps fetched pair by pair: a gather through memory would stall on
// store forwarding and AVX2's gather instruction was slower (AMD Zen 3).
TK_HOST_INLINE U16x8 Pairs(const uint8_t* row, const int32_t* at)
{
    uint16_t v[8];
    for (int32_t k = 0; k < 8; ++k) {
        memcpy(&v[k], row + at[k], sizeof(v[k]));
    }
    return U16x8{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

TK_HOST_INLINE F8 WeighPairs(U16x8 pairs, const float* left, const float* right)
{
    I8 wide = __builtin_convertvector(pairs, I8);
    return ToF8(wide & 255) * LoadF8(left) + ToF8(wide >> 8) * LoadF8(right);
}

// Two neighbouring chroma pairs (bytes first0, second0, first1, second1) for
// each of 8 taps at row + 2 at[k].
TK_HOST_INLINE I8 ChromaPairs(const uint8_t* row, const int32_t* at)
{
    uint32_t v[8];
    for (int32_t k = 0; k < 8; ++k) {
        memcpy(&v[k], row + 2 * at[k], sizeof(v[k]));
    }
    return I8{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
              static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5]),
              static_cast<int32_t>(v[6]), static_cast<int32_t>(v[7])};
}

// Chroma of 4 patch columns, each repeated for the 2 pixels it covers.
TK_HOST_INLINE F8 Repeat2(const float* p)
{
    F4 v;
    memcpy(&v, p, sizeof(v));
    return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
}

}  // namespace

void PatchSampler::MapAxis(double start, double step, int32_t lo, int32_t hi, int32_t last,
                           int32_t count, Axis* axis)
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
        const int32_t* at = mLumaX.first + j * pixels;
        const int32_t lo = *std::min_element(at, at + pixels);
        const int32_t hi = *std::max_element(at, at + pixels);
        const int32_t base = std::min(lo, width - 16);
        if (hi + 1 - base > 15) {
            return false;
        }
        mPlan.base[j] = base;
        // Two loads fill the two halves of a vector.
        uint8_t* shuffle = mPlan.shuffle[j];
        memset(shuffle, 0, sizeof(mPlan.shuffle[j]));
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
    MapAxis(originX + lumaStart, step, loX, hiX, frame.width - 2, PATCH_SIDE, &mLumaX);
    MapAxis(originY + lumaStart, step, loY, hiY, frame.height - 2, PATCH_SIDE, &mLumaY);
    // Chroma sample q covers patch pixels 2q, 2q + 1 (centre 2q + 1); frame
    // chroma sample j covers luma 2j, 2j + 1.
    double chromaStart = (1.0 - PATCH_BORDER) * step * 0.5 - 0.5;
    MapAxis(originX * 0.5 + chromaStart, step, loX / 2, hiX / 2, frame.width / 2 - 2, CHROMA_SIDE,
            &mChromaX);
    MapAxis(originY * 0.5 + chromaStart, step, loY / 2, hiY / 2, frame.height / 2 - 2, CHROMA_SIDE,
            &mChromaY);

    for (int32_t p = 0; p < PATCH_SIDE; ++p) {
        mPlan.left[p] = (1.0f - mLumaX.weight[p]) * Y_GAIN;
        mPlan.right[p] = mLumaX.weight[p] * Y_GAIN;
    }
    if (PlanLoads(frame.width, 8)) {
        mPlan.fetch = Fetch::ONE_LOAD;
    } else if (PlanLoads(frame.width, 4)) {
        mPlan.fetch = Fetch::TWO_LOADS;
    } else if (PlanLoads(frame.width, 2)) {
        mPlan.fetch = Fetch::FOUR_LOADS;
    } else {
        mPlan.fetch = Fetch::PAIRS;
    }
    SampleRows(frame, out);
}

// ROWS frame rows of luma from `row` on, filtered at the patch's columns
// (times Y_GAIN) into out[0], out[1]: the rows share the taps' plan.
template <int32_t ROWS>
TK_HOST_INLINE void PatchSampler::FilterLuma(const uint8_t* row, size_t stride,
                                             float* const* out) const
{
    const float* left = mPlan.left;
    const float* right = mPlan.right;
    const int32_t* base = mPlan.base;
    const uint8_t(*shuffle)[16] = mPlan.shuffle;
    switch (mPlan.fetch) {
        // The shuffles and bases are read before the rows' stores, which
        // (through a byte type) the compiler must assume may change them.
        case Fetch::ONE_LOAD:
            for (int32_t j = 0; j < LUMA_GROUPS; ++j) {
                const U8x16 m = Load16(shuffle[j]);
                const int32_t b = base[j];
                for (int32_t r = 0; r < ROWS; ++r) {
                    const uint8_t* at = row + stride * r;
                    U16x8 pairs = Shuffled(at, b, m);
                    StoreF8(out[r] + 8 * j, WeighPairs(pairs, left + 8 * j, right + 8 * j));
                }
            }
            break;
        case Fetch::TWO_LOADS:
            for (int32_t j = 0; j < LUMA_GROUPS; ++j) {
                const U8x16 m0 = Load16(shuffle[2 * j]);
                const U8x16 m1 = Load16(shuffle[2 * j + 1]);
                const int32_t b0 = base[2 * j];
                const int32_t b1 = base[2 * j + 1];
                for (int32_t r = 0; r < ROWS; ++r) {
                    const uint8_t* at = row + stride * r;
                    U16x8 s0 = Shuffled(at, b0, m0);
                    U16x8 s1 = Shuffled(at, b1, m1);
                    U16x8 pairs = __builtin_shufflevector(s0, s1, 0, 1, 2, 3, 12, 13, 14, 15);
                    StoreF8(out[r] + 8 * j, WeighPairs(pairs, left + 8 * j, right + 8 * j));
                }
            }
            break;
        case Fetch::FOUR_LOADS:
            for (int32_t j = 0; j < LUMA_GROUPS; ++j) {
                const int32_t g = 4 * j;
                const U8x16 m[4] = {Load16(shuffle[g]), Load16(shuffle[g + 1]),
                                    Load16(shuffle[g + 2]), Load16(shuffle[g + 3])};
                const int32_t b[4] = {base[g], base[g + 1], base[g + 2], base[g + 3]};
                for (int32_t r = 0; r < ROWS; ++r) {
                    const uint8_t* at = row + stride * r;
                    U16x8 s0 = Shuffled(at, b[0], m[0]);
                    U16x8 s1 = Shuffled(at, b[1], m[1]);
                    U16x8 s2 = Shuffled(at, b[2], m[2]);
                    U16x8 s3 = Shuffled(at, b[3], m[3]);
                    U16x8 low = __builtin_shufflevector(s0, s1, 0, 1, 10, 11, 4, 5, 6, 7);
                    U16x8 high = __builtin_shufflevector(s2, s3, 0, 1, 2, 3, 4, 5, 14, 15);
                    U16x8 pairs = __builtin_shufflevector(low, high, 0, 1, 2, 3, 12, 13, 14, 15);
                    StoreF8(out[r] + 8 * j, WeighPairs(pairs, left + 8 * j, right + 8 * j));
                }
            }
            break;
        case Fetch::PAIRS:
            for (int32_t j = 0; j < LUMA_GROUPS; ++j) {
                for (int32_t r = 0; r < ROWS; ++r) {
                    U16x8 pairs = Pairs(row + stride * r, mLumaX.first + 8 * j);
                    StoreF8(out[r] + 8 * j, WeighPairs(pairs, left + 8 * j, right + 8 * j));
                }
            }
            break;
    }
}

// One frame row of chroma, filtered at the patch's chroma columns.
TK_HOST_INLINE void PatchSampler::FilterChroma(const uint8_t* row, float* first,
                                               float* second) const
{
    for (int32_t x = 0; x < CHROMA_ROW; x += LANES) {
        I8 packed = ChromaPairs(row, mChromaX.first + x);
        F8 w = LoadF8(mChromaX.weight + x);
        StoreF8(first + x, Lerp(Byte(packed, 0), Byte(packed, 16), w));
        StoreF8(second + x, Lerp(Byte(packed, 8), Byte(packed, 24), w));
    }
}

// Makes sure that the slots hold frame rows `top` and, if `both`, top + 1.
TK_HOST_INLINE void PatchSampler::LumaRows(const YuvFrame& frame, int32_t top, bool both)
{
    const size_t stride = static_cast<size_t>(frame.width);
    const uint8_t* row = frame.data + stride * static_cast<size_t>(top);
    float* slot[2] = {mLuma.value[top & 1], mLuma.value[(top + 1) & 1]};
    const bool needTop = mLuma.row[top & 1] != top;
    const bool needBottom = both && mLuma.row[(top + 1) & 1] != top + 1;
    if (needTop && needBottom) {
        FilterLuma<2>(row, stride, slot);
    } else if (needTop) {
        FilterLuma<1>(row, stride, slot);
    } else if (needBottom) {
        FilterLuma<1>(row + stride, stride, slot + 1);
    }
    mLuma.row[top & 1] = top;
    if (both) {
        mLuma.row[(top + 1) & 1] = top + 1;
    }
}

TK_HOST_INLINE void PatchSampler::ChromaRow(const uint8_t* plane, size_t stride, int32_t row)
{
    const int32_t slot = row & 1;
    if (mChroma.row[slot] != row) {
        FilterChroma(plane + stride * static_cast<size_t>(row), mChroma.first[slot],
                     mChroma.second[slot]);
        mChroma.row[slot] = row;
    }
}

// The colour terms of one chroma row of the patch, between the filtered
// frame chroma rows `top` and `bottom`.
TK_HOST_INLINE void PatchSampler::MakeTerms(int32_t top, int32_t bottom, float weight, bool nv12)
{
    alignas(32) float u[CHROMA_ROW];
    alignas(32) float v[CHROMA_ROW];
    const F8 wy = SplatF8(weight);
    const float* first0 = mChroma.first[top & 1];
    const float* first1 = mChroma.first[bottom & 1];
    const float* second0 = mChroma.second[top & 1];
    const float* second1 = mChroma.second[bottom & 1];
    float* firstOut = nv12 ? u : v;
    float* secondOut = nv12 ? v : u;
    for (int32_t x = 0; x < CHROMA_ROW; x += LANES) {
        StoreF8(firstOut + x, Lerp(LoadF8(first0 + x), LoadF8(first1 + x), wy));
        StoreF8(secondOut + x, Lerp(LoadF8(second0 + x), LoadF8(second1 + x), wy));
    }
    // The luma offset and the 0.5 of rounding go with them.
    const float offset = 0.5f - 16.0f * Y_GAIN;
    for (int32_t x = 0; x < PATCH_SIDE; x += LANES) {
        F8 cu = Repeat2(u + x / 2) - 128.0f;
        F8 cv = Repeat2(v + x / 2) - 128.0f;
        StoreF8(mTerms.r + x, cv * V_TO_R + offset);
        StoreF8(mTerms.g + x, offset - cu * U_TO_G - cv * V_TO_G);
        StoreF8(mTerms.b + x, cu * U_TO_B + offset);
    }
}

// Asks for the cache lines of a frame row span that a later patch row reads:
// the rows of a downscaled window are far apart and each is read sparsely.
TK_HOST_INLINE void Prefetch(const uint8_t* row, int32_t begin, int32_t end)
{
    for (int32_t x = begin & ~63; x < end; x += 64) {
        __builtin_prefetch(row + x);
    }
}

TK_HOST_CLONES void PatchSampler::SampleRows(const YuvFrame& frame, RgbPatch* out)
{
    const size_t stride = static_cast<size_t>(frame.width);
    const uint8_t* chroma = frame.data + stride * static_cast<size_t>(frame.height);
    mLuma.row[0] = mLuma.row[1] = -1;
    mChroma.row[0] = mChroma.row[1] = -1;
    for (int32_t q = 0; q < CHROMA_SIDE; ++q) {
        // A zero weight leaves the second row unread (edges, step 0).
        const int32_t top = mChromaY.first[q];
        const float weight = mChromaY.weight[q];
        const int32_t bottom = weight != 0.0f ? top + 1 : top;
        ChromaRow(chroma, stride, top);
        ChromaRow(chroma, stride, bottom);
        MakeTerms(top, bottom, weight, frame.nv12);
        if (q + 1 < CHROMA_SIDE) {
            const int32_t next = mChromaY.first[q + 1];
            const int32_t begin = 2 * mChromaX.first[0];
            const int32_t end = 2 * mChromaX.first[CHROMA_SIDE - 1] + 4;
            Prefetch(chroma + stride * static_cast<size_t>(next), begin, end);
            Prefetch(chroma + stride * static_cast<size_t>(next + 1), begin, end);
        }
        for (int32_t y = 2 * q; y < 2 * q + 2; ++y) {
            if (y + 2 < PATCH_SIDE) {
                const int32_t next = mLumaY.first[y + 2];
                const int32_t begin = mLumaX.first[0];
                const int32_t end = mLumaX.first[PATCH_SIDE - 1] + 2;
                Prefetch(frame.data + stride * static_cast<size_t>(next), begin, end);
                Prefetch(frame.data + stride * static_cast<size_t>(next + 1), begin, end);
            }
            const int32_t first = mLumaY.first[y];
            const bool both = mLumaY.weight[y] != 0.0f;
            LumaRows(frame, first, both);
            const float* row0 = mLuma.value[first & 1];
            const float* row1 = both ? mLuma.value[(first + 1) & 1] : row0;
            const F8 wy = SplatF8(mLumaY.weight[y]);
            const int32_t offset = y * PATCH_SIDE;
            for (int32_t x = 0; x < PATCH_SIDE; x += LANES) {
                F8 luma = Lerp(LoadF8(row0 + x), LoadF8(row1 + x), wy);
                StoreF8(out->r + offset + x, ToByte(luma + LoadF8(mTerms.r + x)));
                StoreF8(out->g + offset + x, ToByte(luma + LoadF8(mTerms.g + x)));
                StoreF8(out->b + offset + x, ToByte(luma + LoadF8(mTerms.b + x)));
            }
        }
    }
}

}  // namespace tkhost
