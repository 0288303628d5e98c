// Small numeric helpers shared by the tracker's stages.
#ifndef TK_TRACKER_TRACKER_MATH_H
#define TK_TRACKER_TRACKER_MATH_H

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <limits>

namespace Tracking {

// Single-precision machine epsilon: below it a divisor counts as zero.
constexpr float TRACKER_EPS = FLT_EPSILON;

// int64 -> int32, saturating at the limits.
inline int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(value, std::numeric_limits<int32_t>::min()),
                          std::numeric_limits<int32_t>::max()));
}

// True when a float converts to int32 by truncation without saturating;
// false for NaN and the infinities.
inline bool FitsInt32(float value)
{
    return value >= -2147483648.0f && value < 2147483648.0f;
}

}  // namespace Tracking

#endif  // TK_TRACKER_TRACKER_MATH_H
