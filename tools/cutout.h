// Soft elliptic cut-outs of pet photographs, shared by the sample clip and
// the evaluation clips.
#ifndef TK_TOOLS_CUTOUT_H
#define TK_TOOLS_CUTOUT_H

#include <opencv2/core.hpp>

namespace tktools {

// Width of the soft edge of a cut-out, as a fraction of its ellipse radius.
constexpr double CUTOUT_FEATHER = 0.08;
// Pixels with at least half coverage count as the visible pet.
constexpr double CUTOUT_VISIBLE_RADIUS = 1.0 - CUTOUT_FEATHER / 2.0;

// Coverage (CV_32F, 0 to 1) of an ellipse with a feathered edge over a cut of
// `size`, centre and half-axes in cut pixels.
cv::Mat EllipseAlpha(cv::Size size, cv::Point2d centre, cv::Point2d axes);

// The part of the cut that counts as visible pet: the ellipse at half
// coverage, clipped to the cut.
cv::Rect2d VisibleEllipse(cv::Size size, cv::Point2d centre, cv::Point2d axes);

}  // namespace tktools

#endif  // TK_TOOLS_CUTOUT_H
