// The report's tables in Markdown: the mean table of a set of sequences,
// one measure per sequence and tracker, and the ablation of the control file.
#ifndef TK_EVAL_REPORT_TABLES_H
#define TK_EVAL_REPORT_TABLES_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/eval/control_ablation.h"
#include "tools/eval/report_totals.h"

namespace tkeval {

// Quality, centre offsets and cost per tracker of `order`, with the rows of
// a tracker scored on its own box and without its executor's share.
void MeanTable(std::ostringstream& md, const std::vector<std::string>& order,
               const std::map<std::string, Totals>& totals);

// Which value of a row is bold.
enum class Best { HIGHER, LOWER, NEAREST_ZERO };

// One row per sequence of `set`, one column per tracker of `order`.
void PerSequenceTable(std::ostringstream& md, const std::string& title, const std::string& set,
                      const std::vector<std::string>& order,
                      const std::vector<SequenceResult>& results, Metric metric, int digits,
                      Best rank);

// The library with the default control file, with each of `variants` alone
// on it, and with the whole file of the run.
void AblationSection(std::ostringstream& md, const std::vector<AblationVariant>& variants,
                     const std::vector<SequenceResult>& results);

}  // namespace tkeval

#endif  // TK_EVAL_REPORT_TABLES_H
