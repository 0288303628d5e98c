// Compares a plugin's results of one case with the CPU executor's, entry by
// entry, against the tolerances of docs/executor-contract.md.
#ifndef TK_CONFORMANCE_CASE_COMPARE_H
#define TK_CONFORMANCE_CASE_COMPARE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/conformance/case_set.h"

namespace tkconformance {

// Largest error of an output entry over its positions, divided by the
// largest magnitude of the reference's values at that position (for the
// energy: by the reference energy). Derived in docs/executor-contract.md
// from what the tracker's boxes and confidences tolerate.
constexpr double TOLERANCE_SPECTRUM = 1e-6;
constexpr double TOLERANCE_FEATURES = 1e-2;
constexpr double TOLERANCE_ENERGY = 1e-2;

double ToleranceOf(int32_t entry);
// "16 spectrum, scale 1" and so on.
std::string EntryName(int32_t entry);

// One line of the report: an output entry, or a rule of the contract
// (result, inputs kept, nothing written).
struct EntryCheck {
    std::string entry;
    bool measured = false;  // an output compared with the reference
    double maxAbs = 0.0;
    double maxRel = 0.0;
    double tolerance = 0.0;
    int32_t worstStep = 0;
    int32_t worstPosition = 0;
    bool ok = true;
    std::string note;
};

struct CaseVerdict {
    std::string name;
    bool ok = true;
    std::string failure;  // crash, hang, load failure: no entry compared
    std::vector<EntryCheck> checks;
};

// `reference` from the CPU executor in this process, `plugin` from the
// child process.
CaseVerdict CompareCase(const Case& c, const std::vector<StepResult>& reference,
                        const std::vector<StepResult>& plugin);

}  // namespace tkconformance

#endif  // TK_CONFORMANCE_CASE_COMPARE_H
