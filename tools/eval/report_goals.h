// The report's goals: the library against its peers on quality and cost,
// and the goals of the control file it ran with, each with its verdict and,
// where one is missed, the sequences that decide it and what the library's
// tracks show there.
#ifndef TK_EVAL_REPORT_GOALS_H
#define TK_EVAL_REPORT_GOALS_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/eval/report_totals.h"

namespace tkeval {

// Ours against the peers over the generated set (`totals`).
void GoalsSection(std::ostringstream& md, const std::vector<std::string>& order,
                  const std::map<std::string, Totals>& totals);

// The goals of the default control file, or of the tuned one.
void ControlGoalsSection(std::ostringstream& md, const std::vector<SequenceResult>& results,
                         bool tuned);

}  // namespace tkeval

#endif  // TK_EVAL_REPORT_GOALS_H
