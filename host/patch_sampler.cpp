#include "host/patch_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/simd.h"

namespace tkhost {
namespace {

typedef float F4 __attribute__((vector_size(16)));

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

// An 8-bit colour value: clamped, rounded to nearest.
TK_HOST_INLINE F8 ToByte(F8 v)
{
    return ToF8(ToI8(Min(Max(v, SplatF8(0.0f)), SplatF8(255.0f)) + 0.5f));
}

// Two neighbouring samples for each of 8 taps, in the lanes: luma bytes at
// row + at[k] and row + at[k] + 1 (in the low 16 bits), or the two chroma
// pairs at row + 2 at[k] (all 32 bits). A gather through memory would stall
// on store forwarding, so the lanes are filled directly; AVX2's gather
// instruction was slower still (AMD Zen 3).
struct Taps {
    template <typename T, int32_t size>
    static TK_HOST_INLINE I8 Fetch(const uint8_t* row, const int32_t* at)
    {
        T v[LANES];
        for (int32_t k = 0; k < LANES; ++k) {
            memcpy(&v[k], row + size * at[k], sizeof(T));
        }
        return I8{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                  static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]),
                  static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5]),
                  static_cast<int32_t>(v[6]), static_cast<int32_t>(v[7])};
    }
    static TK_HOST_INLINE I8 Neighbours(const uint8_t* row, const int32_t* at)
    {
        return Fetch<uint16_t, 1>(row, at);
    }
    static TK_HOST_INLINE I8 Pairs(const uint8_t* row, const int32_t* at)
    {
        return Fetch<uint32_t, 2>(row, at);
    }
};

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

    SampleChroma(frame);
    SampleRows(frame, out);
}

TK_HOST_CLONES void PatchSampler::SampleChroma(const YuvFrame& frame)
{
    const size_t stride = static_cast<size_t>(frame.width);
    const uint8_t* plane = frame.data + stride * static_cast<size_t>(frame.height);
    for (int32_t y = 0; y < CHROMA_SIDE; ++y) {
        // Two neighbouring chroma pairs per tap: bytes first0, second0,
        // first1, second1.
        const uint8_t* row0 = plane + stride * static_cast<size_t>(mChromaY.first[y]);
        const uint8_t* row1 = row0 + stride;
        const F8 wy = SplatF8(mChromaY.weight[y]);
        float* first = mFirst + y * CHROMA_SIDE;
        float* second = mSecond + y * CHROMA_SIDE;
        for (int32_t x = 0; x < CHROMA_SIDE; x += LANES) {
            const int32_t* at = mChromaX.first + x;
            I8 top = Taps::Pairs(row0, at);
            I8 bottom = Taps::Pairs(row1, at);
            F8 wx = LoadF8(mChromaX.weight + x);
            F8 a = Lerp(Lerp(Byte(top, 0), Byte(top, 16), wx),
                        Lerp(Byte(bottom, 0), Byte(bottom, 16), wx), wy);
            F8 b = Lerp(Lerp(Byte(top, 8), Byte(top, 24), wx),
                        Lerp(Byte(bottom, 8), Byte(bottom, 24), wx), wy);
            // The last vector spills into the next row, written after.
            StoreF8(first + x, a);
            StoreF8(second + x, b);
        }
    }
}

TK_HOST_CLONES void PatchSampler::SampleRows(const YuvFrame& frame, RgbPatch* out)
{
    const size_t stride = static_cast<size_t>(frame.width);
    const float* uPlane = frame.nv12 ? mFirst : mSecond;
    const float* vPlane = frame.nv12 ? mSecond : mFirst;
    for (int32_t y = 0; y < PATCH_SIDE; ++y) {
        const uint8_t* row0 = frame.data + stride * static_cast<size_t>(mLumaY.first[y]);
        const uint8_t* row1 = row0 + stride;
        const F8 wy = SplatF8(mLumaY.weight[y]);
        const float* u = uPlane + (y / 2) * CHROMA_SIDE;
        const float* v = vPlane + (y / 2) * CHROMA_SIDE;
        const int32_t offset = y * PATCH_SIDE;
        for (int32_t x = 0; x < PATCH_SIDE; x += LANES) {
            const int32_t* at = mLumaX.first + x;
            I8 top = Taps::Neighbours(row0, at);
            I8 bottom = Taps::Neighbours(row1, at);
            F8 wx = LoadF8(mLumaX.weight + x);
            F8 luma = Lerp(Lerp(Byte(top, 0), Byte(top, 8), wx),
                           Lerp(Byte(bottom, 0), Byte(bottom, 8), wx), wy);
            F8 cu = Repeat2(u + x / 2) - 128.0f;
            F8 cv = Repeat2(v + x / 2) - 128.0f;
            F8 yy = (luma - 16.0f) * Y_GAIN;
            StoreF8(out->r + offset + x, ToByte(yy + cv * V_TO_R));
            StoreF8(out->g + offset + x, ToByte(yy - cu * U_TO_G - cv * V_TO_G));
            StoreF8(out->b + offset + x, ToByte(yy + cu * U_TO_B));
        }
    }
}

}  // namespace tkhost
