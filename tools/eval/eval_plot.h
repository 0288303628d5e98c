// A small line-and-marker chart drawn with OpenCV and saved as PNG: linear
// or logarithmic axes, a grid with labelled ticks, a legend.
#ifndef TK_EVAL_EVAL_PLOT_H
#define TK_EVAL_EVAL_PLOT_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace tkeval {

struct PlotSeries {
    std::string name;
    std::vector<double> x;
    std::vector<double> y;
    cv::Scalar colour;
    bool line = true;  // join the points; markers are always drawn
};

// One chart's titles, axis ranges and ticks, and image size.
struct PlotLayout {
    std::string title;
    std::string xLabel;
    std::string yLabel;
    double xMin = 0.0;
    double xMax = 1.0;
    double yMin = 0.0;
    double yMax = 1.0;
    double xStep = 0.0;  // tick step of a linear x axis; 0 picks one
    bool logX = false;
    bool logY = false;
    int width = 900;
    int height = 560;
};

// A distinct colour for series `index`.
cv::Scalar SeriesColour(int index);

// Draws the chart; points outside the ranges (or not above 0 on a log axis)
// are left out. An empty or reversed range is widened to one that draws.
cv::Mat DrawPlot(const PlotLayout& layout, const std::vector<PlotSeries>& series);

// DrawPlot, then writes the PNG; false with a message when it cannot.
bool SavePlot(const std::string& path, const PlotLayout& layout,
              const std::vector<PlotSeries>& series, std::string* error);

}  // namespace tkeval

#endif  // TK_EVAL_EVAL_PLOT_H
