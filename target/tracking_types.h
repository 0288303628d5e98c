// Value types shared by the target record and the tracker.
#ifndef TK_TARGET_TRACKING_TYPES_H
#define TK_TARGET_TRACKING_TYPES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/tk_numeric.h"
#include "multitracking/kel_block.h"
#include "multitracking/tk_labels.h"
#include "multitracking/tk_records.h"

namespace Tracking {

// Detection and track labels: multitracking/tk_labels.h.
constexpr bool IsHeadLabel(int32_t label)
{
    return TkIsHeadLabel(label);
}

constexpr bool IsBodyLabel(int32_t label)
{
    return TkIsBodyLabel(label);
}

// Two labels of the same part: both heads or both bodies.
constexpr bool SamePart(int32_t a, int32_t b)
{
    return (IsHeadLabel(a) && IsHeadLabel(b)) || (IsBodyLabel(a) && IsBodyLabel(b));
}

// A box in floats, frame pixels.
struct TrackingRoi {
    float x;
    float y;
    float width;
    float height;
};

inline TrackingRoi BoxOf(const TKRect& r)
{
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.width),
            static_cast<float>(r.height)};
}

// The whole-pixel box nearest to `b`: each edge rounded, so that a box kept
// in fractions reports no bias toward the origin.
inline TKRect RoundedRect(const TrackingRoi& b)
{
    const int32_t left = RoundToInt32(b.x);
    const int32_t top = RoundToInt32(b.y);
    const int32_t right = RoundToInt32(b.x + b.width);
    const int32_t bottom = RoundToInt32(b.y + b.height);
    return {left, top, ClampToInt32(static_cast<int64_t>(right) - left),
            ClampToInt32(static_cast<int64_t>(bottom) - top)};
}

inline float CentreDistance(const TrackingRoi& a, const TrackingRoi& b)
{
    const float dx = a.x + a.width * 0.5f - (b.x + b.width * 0.5f);
    const float dy = a.y + a.height * 0.5f - (b.y + b.height * 0.5f);
    return std::sqrt(dx * dx + dy * dy);
}

// The square of side min(width, height) about the box's centre.
inline TrackingRoi SquareOf(const TrackingRoi& b)
{
    const float side = std::min(b.width, b.height);
    return {b.x + (b.width - side) * 0.5f, b.y + (b.height - side) * 0.5f, side, side};
}

// Intersection over union of two float boxes; 0 when the union is not positive.
inline float BoxIou(const TrackingRoi& a, const TrackingRoi& b)
{
    const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    const float inter = w > 0.0f && h > 0.0f ? w * h : 0.0f;
    const float uni = a.width * a.height + b.width * b.height - inter;
    return uni > 0.0f ? inter / uni : 0.0f;
}

// Feature grid of the tracker: that of the executor's block.
constexpr int32_t FEATURE_CELLS = KEL_FEATURE_CELLS;
constexpr int32_t FEATURE_CHANNELS = KEL_FEATURE_CHANNELS;
constexpr int32_t PLANE_SIZE = KEL_PLANE_CELLS;
constexpr int32_t FEATURE_SET_FLOATS = KEL_FEATURE_FLOATS;

// One complex value of a spectrum: real part, then imaginary part.
using Complex = KelComplex;

// Bytes of one complex plane and of one feature set.
constexpr size_t PLANE_BYTES = KEL_SPECTRUM_BYTES;
constexpr size_t FEATURE_BYTES = KEL_FEATURE_BYTES;

}  // namespace Tracking

#endif  // TK_TARGET_TRACKING_TYPES_H
