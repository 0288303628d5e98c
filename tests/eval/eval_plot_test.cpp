// Built only when the evaluation library is part of the build (host tools on).
#if defined(MULTITRACK_HAVE_EVAL)
#include "tools/eval/eval_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tkeval {
namespace {

int PixelsOf(const cv::Mat& image, const cv::Scalar& colour)
{
    cv::Mat mask;
    cv::inRange(image, colour, colour, mask);
    return cv::countNonZero(mask);
}

TEST(EvalPlot, DrawsSeriesAndSurvivesDegenerateRanges)
{
    PlotSeries line;
    line.name = "ours";
    line.colour = cv::Scalar(10, 200, 30);
    line.x = {1, 2, 3, std::numeric_limits<double>::quiet_NaN()};
    line.y = {0.5, 2, 0.0, 1};  // 0 and NaN cannot be drawn on a log axis

    PlotLayout layout;
    layout.width = 400;
    layout.height = 300;
    layout.xMin = 1;
    layout.xMax = 3;
    layout.yMin = 0.1;
    layout.yMax = 10;
    layout.logY = true;
    cv::Mat image = DrawPlot(layout, {line});
    EXPECT_EQ(image.size(), cv::Size(400, 300));
    int drawn = PixelsOf(image, line.colour);
    EXPECT_GT(drawn, 0);

    // Empty and reversed ranges, a log axis starting at 0: still a picture.
    PlotLayout odd = layout;
    odd.xMin = 2;
    odd.xMax = 2;
    odd.yMin = 0;
    odd.yMax = 0;
    EXPECT_EQ(DrawPlot(odd, {line}).size(), cv::Size(400, 300));
    odd.logY = false;
    odd.yMin = 5;
    odd.yMax = 1;
    EXPECT_EQ(DrawPlot(odd, {line}).size(), cv::Size(400, 300));

    // The same series with no drawable point leaves only its legend mark.
    PlotSeries hidden = line;
    hidden.y = {0, -1, 0, 0};
    EXPECT_LT(PixelsOf(DrawPlot(layout, {hidden}), line.colour), drawn);
}

}  // namespace
}  // namespace tkeval

#endif  // MULTITRACK_HAVE_EVAL
