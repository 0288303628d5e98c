#include "common/tk_utils.h"

#include <algorithm>
#include <limits>

#include "common/tk_numeric.h"

namespace TkUtils {

float GetRectIou(TKRect a, TKRect b)
{
    // A positive overlap is at most the smaller width (height), so the
    // intersection stays below 2^62; only the union can leave int64, and only
    // for boxes of negative size, so it is formed in double.
    int64_t overlapW = std::min(Right(a), Right(b)) - std::max<int64_t>(a.left, b.left);
    int64_t overlapH = std::min(Bottom(a), Bottom(b)) - std::max<int64_t>(a.top, b.top);
    overlapW = std::max<int64_t>(overlapW, 0);
    overlapH = std::max<int64_t>(overlapH, 0);
    int64_t intersection = overlapW * overlapH;
    double unionArea = static_cast<double>(Area(a)) + static_cast<double>(Area(b)) -
                       static_cast<double>(intersection);
    if (unionArea == 0.0) {
        return 0.0f;
    }
    return static_cast<float>(intersection) / static_cast<float>(unionArea);
}

int32_t GetDistance(TKPoint p, TKPoint q)
{
    constexpr int64_t LIMIT = std::numeric_limits<int32_t>::max();
    int64_t dx = static_cast<int64_t>(p.x) - q.x;
    int64_t dy = static_cast<int64_t>(p.y) - q.y;
    // Beyond 46341 one square alone exceeds INT32_MAX.
    if (dx > 46341 || dx < -46341 || dy > 46341 || dy < -46341) {
        return static_cast<int32_t>(LIMIT);
    }
    return static_cast<int32_t>(std::min(dx * dx + dy * dy, LIMIT));
}

TKPoint Centre(const TKRect& r)
{
    return {Tracking::ClampToInt32(static_cast<int64_t>(r.left) + r.width / 2),
            Tracking::ClampToInt32(static_cast<int64_t>(r.top) + r.height / 2)};
}

}  // namespace TkUtils
