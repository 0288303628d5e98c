// The report's plots: success curves of the generated clips and of the real
// footage, and the cost curves against pets in view and target size.
#ifndef TK_EVAL_REPORT_PLOTS_H
#define TK_EVAL_REPORT_PLOTS_H

#include <string>
#include <vector>

#include "tools/eval/report_runs.h"

namespace tkeval {

// Writes the PNGs of the run into the output folder; each only when the run
// has its sequences.
bool WritePlots(const ReportOptions& options, const ReportPlan& plan,
                const std::vector<SequenceResult>& results, std::string* error);

}  // namespace tkeval

#endif  // TK_EVAL_REPORT_PLOTS_H
