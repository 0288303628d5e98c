// Integer helpers that keep host-controlled values free of undefined
// behaviour: conversions saturate the way the 64-bit ARM conversion
// instruction does, and sums are formed wide and wrapped where the 32-bit
// result is what the rules ask for.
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

// Two's-complement wrap of a 64-bit value to 32 bits: what a 32-bit
// machine sum gives, without the undefined behaviour of a signed overflow.
inline int32_t WrapToInt32(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

}  // namespace Tracking

#endif  // TK_COMMON_NUMERIC_H
