// What the report adds up: every tracker's outcome on every sequence, the
// totals over a set of sequences, and the per-sequence measures that the
// tables and the goals rank trackers by.
#ifndef TK_EVAL_REPORT_TOTALS_H
#define TK_EVAL_REPORT_TOTALS_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/eval/eval_report.h"

namespace tkeval {

// The runs the tables and the goals name.
inline constexpr const char* OURS = "ours";
inline constexpr const char* HOLD = "detector-hold";
inline constexpr const char* KCF_RESTART = "kcf-restart";
inline constexpr const char* CSRT_RESTART = "csrt-restart";
inline constexpr const char* SORT = "sort";
// The ablation's runs of the library: the default control file, and each
// changed item of the tuned one alone on top of it.
inline constexpr const char* ABLATION_DEFAULTS = "ours-defaults";
inline constexpr const char* ABLATION_PREFIX = "ours+";
// Suffix of the totals of a tracker scored on its tracker box.
inline constexpr const char* TRACKER_BOX = "#rect";

struct SequenceResult {
    std::string name;
    std::string set;
    std::string what;
    int32_t sweepValue = 0;  // pets of a count-N clip, side of a size-S clip
    int32_t frames = 0;
    int64_t objectFrames = 0;
    std::map<std::string, RunOutcome> runs;  // by tracker
};

struct Totals {
    int sequences = 0;
    double aucSum = 0.0;
    double precisionSum = 0.0;
    double motaSum = 0.0;
    double idf1Sum = 0.0;
    MotTally mot;
    OverlapTally overlap;
    std::vector<double> curveSum = std::vector<double>(SUCCESS_STEPS, 0.0);
    int64_t frames = 0;
    int64_t objectFrames = 0;
    double cpuMs = 0.0;
    double wallMs = 0.0;
    double acceleratorMs = 0.0;

    void Add(const RunOutcome& run, int64_t sequenceObjectFrames)
    {
        ++sequences;
        aucSum += run.score.overlap.SuccessAuc();
        precisionSum += run.score.overlap.Precision();
        motaSum += run.score.mot.Mota();
        idf1Sum += run.score.mot.Idf1();
        mot.Merge(run.score.mot);
        overlap.Merge(run.score.overlap);
        std::vector<double> curve = run.score.overlap.SuccessCurve();
        for (int i = 0; i < SUCCESS_STEPS; ++i) {
            curveSum[static_cast<size_t>(i)] += curve[static_cast<size_t>(i)];
        }
        frames += static_cast<int64_t>(run.timing.size());
        objectFrames += sequenceObjectFrames;
        for (const FrameTiming& t : run.timing) {
            cpuMs += t.cpuMs;
            wallMs += t.wallMs;
            acceleratorMs += t.acceleratorMs;
        }
    }
    double Mean(double sum) const { return sequences > 0 ? sum / sequences : 0.0; }
    double CpuPerFrame() const { return frames > 0 ? cpuMs / static_cast<double>(frames) : 0.0; }
    double WallPerFrame() const { return frames > 0 ? wallMs / static_cast<double>(frames) : 0.0; }
    // Microseconds of CPU per visible object and frame.
    double CpuPerObjectFrameUs() const
    {
        return objectFrames > 0 ? 1e3 * cpuMs / static_cast<double>(objectFrames) : 0.0;
    }
    // The same without the accelerator's share.
    Totals WithoutAccelerator() const
    {
        Totals t = *this;
        t.cpuMs -= acceleratorMs;
        t.wallMs -= acceleratorMs;
        t.acceleratorMs = 0.0;
        return t;
    }
};

// A sequence of the schedule ("every", "third", "gaps"; "" for any): its
// name ends in "-" and the schedule.
bool OfSchedule(const std::string& name, const std::string& schedule);

// Totals per tracker (and per tracker scored on its tracker box) over the
// sequences `wanted` takes.
std::map<std::string, Totals> TotalsWhere(const std::vector<SequenceResult>& results,
                                          const std::function<bool(const SequenceResult&)>& wanted);

// The same over one set ("generated", "timing", "footage") and schedule.
std::map<std::string, Totals> TotalsOf(const std::vector<SequenceResult>& results,
                                       const std::string& set, const std::string& schedule = "");

// `name` is among `wanted`, or `wanted` is empty (the user chose nothing).
bool Selected(const std::vector<std::string>& wanted, const std::string& name);

// A measure of one run on one sequence.
using Metric = double (*)(const RunOutcome&);
double MetricAuc(const RunOutcome& r);
double MetricPrecision(const RunOutcome& r);
double MetricMota(const RunOutcome& r);
double MetricIdsw(const RunOutcome& r);
double MetricIdf1(const RunOutcome& r);
double MetricCpu(const RunOutcome& r);  // mean CPU ms per frame
double MetricOffsetX(const RunOutcome& r);
double MetricOffsetY(const RunOutcome& r);

}  // namespace tkeval

#endif  // TK_EVAL_REPORT_TOTALS_H
