/*
 * Renders a line-and-marker chart into an image with OpenCV and writes it to disk. DrawPlot copies
 * the requested layout, mends its ranges and only then builds the helper that maps data values to
 * pixels, because that helper keeps a reference to the layout and divides by its ranges. Grid,
 * frame, texts and series are painted one over the other, so what is drawn later covers what was
 * drawn earlier. SavePlot wraps this and turns a failed write into a message.
 */
#include "tools/eval/eval_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace tkeval {
namespace {

// Margins around the plot area in pixels. With the default 900 x 560 image they leave 580 x 440
// pixels starting at (90, 50).
constexpr int LEFT = 90;
constexpr int RIGHT = 230;  // room for the legend
constexpr int TOP = 50;
constexpr int BOTTOM = 70;
const cv::Scalar INK(40, 40, 40);
const cv::Scalar GRID(225, 225, 225);

// Converts between data values and pixels. It holds the layout by reference, so the layout must
// outlive it, and the ranges must be mended first: an empty range would make Pixel divide by zero,
// and a bound of 0 on a log axis would map to minus infinity.
class Axes {
public:
    explicit Axes(const PlotLayout& layout)
        : mLayout(layout),
          mPlot(LEFT, TOP, layout.width - LEFT - RIGHT, layout.height - TOP - BOTTOM),
          mX0(Map(layout.xMin, layout.logX)),
          mX1(Map(layout.xMax, layout.logX)),
          mY0(Map(layout.yMin, layout.logY)),
          mY1(Map(layout.yMax, layout.logY))
    {
    }

    bool Inside(double x, double y) const
    {
        // Values not above 0 are refused before Map could take their logarithm; NaN and infinities
        // would have no pixel either.
        if ((mLayout.logX && x <= 0) || (mLayout.logY && y <= 0) || !std::isfinite(x) ||
            !std::isfinite(y)) {
            return false;
        }
        double u = Map(x, mLayout.logX);
        double v = Map(y, mLayout.logY);
        // Compared in mapped units. The small tolerance keeps points on the border that rounding
        // in log10 pushed just outside.
        return u >= std::min(mX0, mX1) - 1e-9 && u <= std::max(mX0, mX1) + 1e-9 &&
               v >= std::min(mY0, mY1) - 1e-9 && v <= std::max(mY0, mY1) + 1e-9;
    }

    cv::Point Pixel(double x, double y) const
    {
        // Interpolates in mapped units. On a log axis from 20 to 400 the value 100 gives (2 -
        // 1.301) / (2.602 - 1.301) = 0.537, which is pixel 90 + 312 = 402 in a 580 pixel wide
        // area.
        double u = (Map(x, mLayout.logX) - mX0) / (mX1 - mX0);
        double v = (Map(y, mLayout.logY) - mY0) / (mY1 - mY0);
        return {mPlot.x + static_cast<int>(std::lround(u * mPlot.width)),
                mPlot.y + mPlot.height - static_cast<int>(std::lround(v * mPlot.height))};
    }

    const cv::Rect& Area() const { return mPlot; }

    // Tick values: powers of ten (and 2, 5 between) on a log axis, about
    // eight round steps on a linear one.
    static std::vector<double> Ticks(double low, double high, bool log, double fixedStep = 0.0)
    {
        std::vector<double> ticks;
        if (log) {
            // Tries 1, 2 and 5 in every decade the range touches. For 20 to 400 the decades run
            // from 10 to 1000, and 20, 50, 100 and 200 are kept.
            for (int e = static_cast<int>(std::floor(std::log10(low)));
                 e <= static_cast<int>(std::ceil(std::log10(high))); ++e) {
                for (double m : {1.0, 2.0, 5.0}) {
                    double v = m * std::pow(10.0, e);
                    if (v >= low * 0.999 && v <= high * 1.001) {
                        ticks.push_back(v);
                    }
                }
            }
            return ticks;
        }
        double raw = (high - low) / 8.0;
        double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        double step = magnitude;
        // Takes the first round step that is not below an eighth of the range. For 0 to 1 the raw
        // step is 0.125 and the magnitude 0.1, so 0.1 is too small and 0.2 is taken.
        for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
            if (m * magnitude >= raw) {
                step = m * magnitude;
                break;
            }
        }
        if (fixedStep > 0) {
            step = fixedStep;
        }
        // Starts at the first multiple of the step inside the range; the slack keeps the last tick
        // when repeated addition lands just above the upper bound.
        for (double v = std::ceil(low / step) * step; v <= high + step * 1e-6; v += step) {
            // A residue of the additions near zero would otherwise be labelled as a tiny power of
            // ten.
            ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
        }
        return ticks;
    }

private:
    static double Map(double v, bool log) { return log ? std::log10(v) : v; }

    const PlotLayout& mLayout;
    cv::Rect mPlot;
    double mX0;
    double mX1;
    double mY0;
    double mY1;
};

std::string TickText(double v)
{
    char text[32];
    if (v != 0 && (std::abs(v) >= 100000 || std::abs(v) < 0.001)) {
        std::snprintf(text, sizeof(text), "%.0e", v);
    } else {
        std::snprintf(text, sizeof(text), "%g", v);
    }
    return text;
}

// The point is the left end of the baseline; with `centre` it is the middle, and only x is
// shifted.
void Text(cv::Mat* image, const std::string& text, cv::Point at, double scale, int thickness = 1,
          bool centre = false)
{
    int baseline = 0;
    cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
    if (centre) {
        at.x -= size.width / 2;
    }
    cv::putText(*image, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, INK, thickness, cv::LINE_AA);
}

// A range that can be drawn: ordered, not empty, above 0 on a log axis.
void MendRange(double* low, double* high, bool log)
{
    if (log) {
        *low = *low > 0 ? *low : 1e-3;
        *high = *high > *low ? *high : *low * 10.0;
    } else if (!(*high > *low)) {
        *high = *low + 1.0;
    }
}

}  // namespace

// The palette has eight BGR entries and then repeats, so series 8 gets the colour of series 0.
cv::Scalar SeriesColour(int index)
{
    static const cv::Scalar COLOURS[] = {
        {40, 40, 220},  {200, 120, 30}, {60, 160, 60},   {180, 60, 160},
        {30, 150, 220}, {140, 140, 40}, {100, 100, 100}, {200, 60, 60},
    };
    return COLOURS[static_cast<size_t>(index) % (sizeof(COLOURS) / sizeof(COLOURS[0]))];
}

cv::Mat DrawPlot(const PlotLayout& request, const std::vector<PlotSeries>& series)
{
    PlotLayout layout = request;
    MendRange(&layout.xMin, &layout.xMax, layout.logX);
    MendRange(&layout.yMin, &layout.yMax, layout.logY);
    cv::Mat image(layout.height, layout.width, CV_8UC3, cv::Scalar(255, 255, 255));
    Axes axes(layout);
    const cv::Rect& area = axes.Area();
    for (double t : Axes::Ticks(layout.xMin, layout.xMax, layout.logX, layout.xStep)) {
        cv::Point p = axes.Pixel(t, layout.logY ? layout.yMin : layout.yMin);
        cv::line(image, {p.x, area.y}, {p.x, area.y + area.height}, GRID, 1);
        Text(&image, TickText(t), {p.x, area.y + area.height + 20}, 0.45, 1, true);
    }
    for (double t : Axes::Ticks(layout.yMin, layout.yMax, layout.logY)) {
        cv::Point p = axes.Pixel(layout.xMin, t);
        cv::line(image, {area.x, p.y}, {area.x + area.width, p.y}, GRID, 1);
        std::string text = TickText(t);
        int baseline = 0;
        cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.45, 1, &baseline);
        Text(&image, text, {area.x - size.width - 8, p.y + 5}, 0.45);
    }
    cv::rectangle(image, area, INK, 1);
    // The title, centred over the chart and shrunk until it fits.
    {
        double scale = 0.65;
        int baseline = 0;
        while (scale > 0.3 &&
               cv::getTextSize(layout.title, cv::FONT_HERSHEY_SIMPLEX, scale, 2, &baseline).width >
                   layout.width - 20) {
            scale -= 0.05;
        }
        int width =
            cv::getTextSize(layout.title, cv::FONT_HERSHEY_SIMPLEX, scale, 2, &baseline).width;
        int x = std::clamp(area.x + area.width / 2 - width / 2, 10, layout.width - 10 - width);
        Text(&image, layout.title, {x, 30}, scale, 2);
    }
    Text(&image, layout.xLabel, {area.x + area.width / 2, layout.height - 22}, 0.55, 1, true);
    // The y label stands upright: drawn on its side, then turned.
    {
        int baseline = 0;
        cv::Size size =
            cv::getTextSize(layout.yLabel, cv::FONT_HERSHEY_SIMPLEX, 0.55, 1, &baseline);
        // Three pixels of margin on each side, plus the baseline's depth for letters that hang
        // below the line.
        cv::Mat label(size.height + baseline + 6, size.width + 6, CV_8UC3,
                      cv::Scalar(255, 255, 255));
        cv::putText(label, layout.yLabel, {3, size.height + 3}, cv::FONT_HERSHEY_SIMPLEX, 0.55, INK,
                    1, cv::LINE_AA);
        cv::Mat turned;
        cv::rotate(label, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
        int x = 8;
        int y = area.y + area.height / 2 - turned.rows / 2;
        cv::Rect where(x, std::max(0, y), turned.cols, turned.rows);
        where &= cv::Rect(0, 0, image.cols, image.rows);
        // The target was clipped to the image, and the source is cut to the same size, as copyTo
        // into a region needs equal sizes.
        turned(cv::Rect(0, 0, where.width, where.height)).copyTo(image(where));
    }
    for (size_t s = 0; s < series.size(); ++s) {
        const PlotSeries& line = series[s];
        cv::Point previous;
        bool havePrevious = false;
        for (size_t i = 0; i < line.x.size() && i < line.y.size(); ++i) {
            if (!axes.Inside(line.x[i], line.y[i])) {
                // A point that cannot be drawn breaks the line, so the chart shows a gap instead
                // of a segment bridging it.
                havePrevious = false;
                continue;
            }
            cv::Point p = axes.Pixel(line.x[i], line.y[i]);
            if (line.line && havePrevious) {
                cv::line(image, previous, p, line.colour, 2, cv::LINE_AA);
            }
            cv::circle(image, p, 4, line.colour, cv::FILLED, cv::LINE_AA);
            previous = p;
            havePrevious = true;
        }
        // One legend row per 24 pixels, also for a series without a drawable point.
        int y = area.y + 14 + static_cast<int>(s) * 24;
        int x = area.x + area.width + 16;
        cv::line(image, {x, y - 5}, {x + 26, y - 5}, line.colour, 3, cv::LINE_AA);
        cv::circle(image, {x + 13, y - 5}, 4, line.colour, cv::FILLED, cv::LINE_AA);
        Text(&image, line.name, {x + 34, y}, 0.45);
    }
    return image;
}

bool SavePlot(const std::string& path, const PlotLayout& layout,
              const std::vector<PlotSeries>& series, std::string* error)
{
    cv::Mat image = DrawPlot(layout, series);
    bool ok = false;
    // imwrite throws for an extension it has no encoder for and returns false on other failures;
    // both end in the same message.
    try {
        ok = cv::imwrite(path, image);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok) {
        *error = path + ": cannot write the PNG";
    }
    return ok;
}

}  // namespace tkeval
