/*
 * Turns the scored results into up to four PNGs. WritePlots gets totals of the generated clips and
 * of the footage from TotalsOf for the success curves, while the two cost plots read the timing
 * clips' results directly through PlotSweep. Series follow the plan's order, which holds the
 * trackers but not the ablation runs, and a tracker takes its colour from its place there, so it
 * keeps that colour from plot to plot. The first plot that cannot be saved ends the work and
 * leaves its reason in the error.
 */
#include "tools/eval/report_plots.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/eval/eval_plot.h"
#include "tools/eval/scorer.h"

namespace tkeval {
namespace {

bool PlotSuccess(const std::string& path, const std::string& title,
                 const std::vector<std::string>& order, const std::map<std::string, Totals>& totals,
                 std::string* error)
{
    PlotLayout layout;
    layout.title = title;
    layout.xLabel = "IoU threshold";
    layout.yLabel = "success rate (share of object-frames)";
    std::vector<PlotSeries> series;
    for (size_t i = 0; i < order.size(); ++i) {
        auto found = totals.find(order[i]);
        if (found == totals.end()) {
            continue;
        }
        const Totals& t = found->second;
        PlotSeries s;
        s.name = order[i] + " " + Fixed(t.Mean(t.aucSum), 3);
        s.colour = SeriesColour(static_cast<int>(i));
        for (int k = 0; k < SUCCESS_STEPS; ++k) {
            // The thresholds run evenly from 0 at the first step to 1 at the last, so curveSum
            // must have been filled on the same grid.
            s.x.push_back(static_cast<double>(k) / (SUCCESS_STEPS - 1));
            s.y.push_back(t.Mean(t.curveSum[static_cast<size_t>(k)]));
        }
        series.push_back(s);
    }
    return SavePlot(path, layout, series, error);
}

// Widens the positive values to whole decades for the log axis: 0.3 to 12 ms gives 0.1 to 100.
// Zeros are left out because they have no logarithm.
void LogRange(const std::vector<PlotSeries>& series, double* low, double* high)
{
    *low = 1e300;
    *high = 0.0;
    for (const PlotSeries& s : series) {
        for (double y : s.y) {
            if (y > 0) {
                *low = std::min(*low, y);
                *high = std::max(*high, y);
            }
        }
    }
    // With no positive value at all, low would still be 1e300, so a fixed range of two decades
    // stands in.
    if (*high <= 0) {
        *low = 0.01;
        *high = 1.0;
    }
    *low = std::pow(10.0, std::floor(std::log10(*low)));
    *high = std::pow(10.0, std::ceil(std::log10(*high)));
}

// Mean CPU ms per frame of each tracker over the timing clips whose name
// starts with `prefix`, against the clip's value.
bool PlotSweep(const std::string& path, const std::string& prefix, const PlotLayout& base,
               const std::vector<std::string>& order, const std::vector<SequenceResult>& results,
               std::string* error)
{
    std::vector<PlotSeries> series;
    double low = 1e300;
    double high = 0.0;
    for (size_t i = 0; i < order.size(); ++i) {
        PlotSeries s;
        s.name = order[i];
        s.colour = SeriesColour(static_cast<int>(i));
        for (const SequenceResult& r : results) {
            auto run = r.runs.find(order[i]);
            if (r.set != "timing" || r.name.rfind(prefix, 0) != 0 || run == r.runs.end()) {
                continue;
            }
            s.x.push_back(r.sweepValue);
            s.y.push_back(MetricCpu(run->second));
            low = std::min(low, static_cast<double>(r.sweepValue));
            high = std::max(high, static_cast<double>(r.sweepValue));
        }
        series.push_back(s);
    }
    PlotLayout layout = base;
    layout.logY = true;
    LogRange(series, &layout.yMin, &layout.yMax);
    // A linear axis starts at zero and ends at the largest clip value; a log axis cannot show zero
    // and keeps the limits its caller set, such as 20 to 400 for the target sizes.
    if (high > 0 && !layout.logX) {
        layout.xMin = 0;
        layout.xMax = high;
    }
    return SavePlot(path, layout, series, error);
}

// The prefixes must match how the timing clips are named, since PlotSweep picks its points by name
// alone within the timing set.
bool PlotCosts(const std::string& folder, const std::vector<std::string>& order,
               const std::vector<SequenceResult>& results, std::string* error)
{
    PlotLayout counts;
    counts.title = "CPU time per frame against pets in view (64 px pets, detector every 3rd frame)";
    counts.xLabel = "pets in the frame";
    counts.yLabel = "mean CPU ms per frame (log)";
    counts.xStep = 1;
    PlotLayout sizes;
    sizes.title = "CPU time per frame against target size (one pet, detector every 3rd frame)";
    sizes.xLabel = "target width in pixels (log)";
    sizes.yLabel = "mean CPU ms per frame (log)";
    sizes.logX = true;
    sizes.xMin = 20;
    sizes.xMax = 400;
    return PlotSweep(folder + "/latency_targets.png", "count-", counts, order, results, error) &&
           PlotSweep(folder + "/latency_size.png", "size-", sizes, order, results, error);
}

}  // namespace

bool WritePlots(const ReportOptions& options, const ReportPlan& plan,
                const std::vector<SequenceResult>& results, std::string* error)
{
    std::map<std::string, Totals> generated = TotalsOf(results, "generated");
    std::map<std::string, Totals> real = TotalsOf(results, "footage");
    // Empty totals mean the run had no such sequences, which is no failure.
    if (!generated.empty() &&
        !PlotSuccess(options.outFolder + "/success_generated.png",
                     "Success curves, generated clips (mean over sequences; legend: AUC)",
                     plan.order, generated, error)) {
        return false;
    }
    if (!plan.timingClips.empty() && !PlotCosts(options.outFolder, plan.order, results, error)) {
        return false;
    }
    return real.empty() ||
           PlotSuccess(options.outFolder + "/success_footage.png",
                       "Success curves, real footage (mean over sequences; legend: AUC)",
                       plan.order, real, error);
}

}  // namespace tkeval
