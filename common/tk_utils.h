// Box and point measures on the boundary types.
//
// Host boxes may hold any int32 values, so sums and products are formed in
// 64 bits: wherever the 32-bit arithmetic of the device would not overflow
// the results are the same, and where it would they stay defined.
#ifndef TK_COMMON_TK_UTILS_H
#define TK_COMMON_TK_UTILS_H

#include <cstdint>

#include "multitracking/tk_records.h"

namespace TkUtils {

// Intersection over union, in 0 .. 1 for boxes of non-negative size; 0 when
// the union is 0. Touching boxes do not overlap.
float GetRectIou(TKRect a, TKRect b);

// Squared Euclidean distance; saturates at INT32_MAX.
int32_t GetDistance(TKPoint p, TKPoint q);

// Right and bottom edges without 32-bit overflow.
inline int64_t Right(const TKRect& r)
{
    return static_cast<int64_t>(r.left) + r.width;
}

inline int64_t Bottom(const TKRect& r)
{
    return static_cast<int64_t>(r.top) + r.height;
}

inline int64_t Area(const TKRect& r)
{
    return static_cast<int64_t>(r.width) * r.height;
}

// Centre with the halves truncated toward zero, clamped to int32.
TKPoint Centre(const TKRect& r);

}  // namespace TkUtils

#endif  // TK_COMMON_TK_UTILS_H
