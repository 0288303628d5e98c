// Running the report's trackers: what one run measures (clips, schedules,
// footage, trackers and the ablation's library runs), and every tracker on
// every sequence, timed, scored and written to the work folder.
#ifndef TK_EVAL_REPORT_RUNS_H
#define TK_EVAL_REPORT_RUNS_H

#include <memory>
#include <string>
#include <vector>

#include "tools/eval/control_ablation.h"
#include "tools/eval/eval_clips.h"
#include "tools/eval/eval_report.h"
#include "tools/eval/report_footage.h"
#include "tools/eval/report_totals.h"

namespace tkeval {

struct ReportPlan {
    ClipPhotos photos;
    std::vector<ClipScript> clips;
    std::vector<DetectorSchedule> schedules;
    std::vector<ClipScript> timingClips;  // the cost curves' clips
    Footage footage;                      // no frames when left out
    std::vector<std::unique_ptr<EvalTracker>> trackers;
    std::vector<std::string> order;  // the trackers' names, as the tables list them
    // The library with the default control file, then with each changed
    // item of the given one; empty without a control file.
    std::vector<std::unique_ptr<EvalTracker>> ablation;
    std::vector<AblationVariant> variants;
    bool ablate = false;
};

// Everything the options ask for, ready to run. False with the reason when
// an input cannot be had: the photos, the control file, the real footage
// (unless left out on purpose), or no tracker selected.
bool PlanReport(const ReportOptions& options, ReportPlan* plan, std::string* error);

// Builds the sequences one at a time (a clip's frames stay in memory only
// while its trackers run), runs every tracker on each and prints a progress
// line per sequence from `startedMs` on, unless quiet.
bool RunSequences(const ReportOptions& options, const ReportPlan& plan, double startedMs,
                  std::vector<SequenceResult>* results, std::string* error);

// Milliseconds of a steady clock.
double WallMs();

}  // namespace tkeval

#endif  // TK_EVAL_REPORT_RUNS_H
