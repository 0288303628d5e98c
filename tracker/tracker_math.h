// Small numeric helpers shared by the tracker's stages.
#ifndef TK_TRACKER_TRACKER_MATH_H
#define TK_TRACKER_TRACKER_MATH_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/tk_numeric.h"

namespace Tracking {

// Single-precision machine epsilon: below it a divisor counts as zero.
constexpr float TRACKER_EPS = FLT_EPSILON;

// True when a float converts to int32 by truncation without saturating;
// false for NaN and the infinities.
inline bool FitsInt32(float value)
{
    return value >= -2147483648.0f && value < 2147483648.0f;
}

// A box side as int32 pixels can hold it: NaN gives 0, larger values the
// int32 limits.
inline float SaturateSide(float value)
{
    if (std::isnan(value)) {
        return 0.0f;
    }
    return std::min(std::max(value, -2147483648.0f), 2147483520.0f);
}

// num / den with the IEEE result for a zero divisor (an infinity, or NaN
// for 0 / 0), without dividing by zero.
inline float QuotientOrInfinity(float num, float den)
{
    if (den != 0.0f) {
        return num / den;
    }
    if (num == 0.0f || std::isnan(num)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const bool negative = std::signbit(num) != std::signbit(den);
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
}

}  // namespace Tracking

#endif  // TK_TRACKER_TRACKER_MATH_H
