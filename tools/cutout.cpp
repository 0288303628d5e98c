/*
 * Computes the soft mask of an elliptic cut-out and the box of the pet inside it, both from the
 * same ellipse so that picture and box agree.
 */
#include "tools/cutout.h"

#include <algorithm>
#include <cmath>

namespace tktools {

cv::Mat EllipseAlpha(cv::Size size, cv::Point2d centre, cv::Point2d axes)
{
    cv::Mat alpha(size.height, size.width, CV_32F);
    for (int y = 0; y < size.height; ++y) {
        float* row = alpha.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            double dx = (x + 0.5 - centre.x) / axes.x;
            double dy = (y + 0.5 - centre.y) / axes.y;
            double r = std::sqrt(dx * dx + dy * dy);
            // Coverage is 1 up to r = 0.92, 0.5 at 0.96 and 0 from 1 on; r = 0.98 gives 0.02 /
            // 0.08 = 0.25.
            row[x] = static_cast<float>(std::clamp((1.0 - r) / CUTOUT_FEATHER, 0.0, 1.0));
        }
    }
    return alpha;
}

cv::Rect2d VisibleEllipse(cv::Size size, cv::Point2d centre, cv::Point2d axes)
{
    cv::Rect2d ellipse(centre.x - CUTOUT_VISIBLE_RADIUS * axes.x,
                       centre.y - CUTOUT_VISIBLE_RADIUS * axes.y,
                       2 * CUTOUT_VISIBLE_RADIUS * axes.x, 2 * CUTOUT_VISIBLE_RADIUS * axes.y);
    return ellipse & cv::Rect2d(0, 0, size.width, size.height);
}

}  // namespace tktools
