// Integer helpers that keep host-controlled values free of undefined
// behaviour: conversions saturate the way the 64-bit ARM conversion
// instruction does, and wide sums narrow to int32 by saturating.
#ifndef TK_COMMON_NUMERIC_H
#define TK_COMMON_NUMERIC_H

#include <cmath>
#include <cstdint>
#include <limits>

namespace Tracking {

// float -> int32 truncating toward zero; NaN gives 0, out-of-range values
// saturate at the int32 limits.
inline int32_t SaturateToInt32(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

inline int32_t SaturateToInt32(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// float -> int32 to the nearest integer, halves away from zero; NaN gives 0,
// out-of-range values saturate at the int32 limits.
inline int32_t RoundToInt32(float value)
{
    return SaturateToInt32(std::round(value));
}

// int64 -> int32, saturating at the limits.
inline int32_t ClampToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

}  // namespace Tracking

#endif  // TK_COMMON_NUMERIC_H
