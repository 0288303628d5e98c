/*
 * Turns per-sequence outcomes into per-tracker totals and into single figures that a table can
 * rank. A filter picks the sequences, and the runs of each are folded into the entry of their
 * tracker. A run that also has a tracker box is folded a second time, with that box's score, under
 * a suffixed name. The metric functions read one run and change nothing.
 */
#include "tools/eval/report_totals.h"

#include <algorithm>

namespace tkeval {

bool OfSchedule(const std::string& name, const std::string& schedule)
{
    const std::string suffix = "-" + schedule;
    // The name must be longer than the suffix, so "-gaps" alone is not of schedule "gaps" and the
    // subtraction cannot wrap around.
    return schedule.empty() ||
           (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

std::map<std::string, Totals> TotalsWhere(const std::vector<SequenceResult>& results,
                                          const std::function<bool(const SequenceResult&)>& wanted)
{
    std::map<std::string, Totals> totals;
    for (const SequenceResult& r : results) {
        if (!wanted(r)) {
            continue;
        }
        for (const auto& [tracker, run] : r.runs) {
            totals[tracker].Add(run, r.objectFrames);
            if (run.hasTrackerBox) {
                // The copy keeps the run's timing, so both entries carry the same cost and differ
                // only in their scores.
                RunOutcome alternative = run;
                alternative.score = run.trackerBox;
                totals[tracker + TRACKER_BOX].Add(alternative, r.objectFrames);
            }
        }
    }
    return totals;
}

std::map<std::string, Totals> TotalsOf(const std::vector<SequenceResult>& results,
                                       const std::string& set, const std::string& schedule)
{
    return TotalsWhere(results, [&](const SequenceResult& r) {
        return r.set == set && OfSchedule(r.name, schedule);
    });
}

bool Selected(const std::vector<std::string>& wanted, const std::string& name)
{
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
}

double MetricAuc(const RunOutcome& r)
{
    return r.score.overlap.SuccessAuc();
}
double MetricPrecision(const RunOutcome& r)
{
    return r.score.overlap.Precision();
}
double MetricMota(const RunOutcome& r)
{
    return r.score.mot.Mota();
}
double MetricIdsw(const RunOutcome& r)
{
    return static_cast<double>(r.score.mot.idSwitches);
}
double MetricIdf1(const RunOutcome& r)
{
    return r.score.mot.Idf1();
}
double MetricCpu(const RunOutcome& r)
{
    double sum = 0.0;
    for (const FrameTiming& t : r.timing) {
        sum += t.cpuMs;
    }
    // A run without timing gives 0 instead of a division by zero.
    return r.timing.empty() ? 0.0 : sum / static_cast<double>(r.timing.size());
}
double MetricOffsetX(const RunOutcome& r)
{
    return r.score.overlap.MeanOffsetX();
}
double MetricOffsetY(const RunOutcome& r)
{
    return r.score.overlap.MeanOffsetY();
}

}  // namespace tkeval
