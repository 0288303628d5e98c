/*
 * Turns two lists of per-call results, one from the reference executor and one from the plugin,
 * into a verdict on one case. CompareCase walks both lists in step and sorts what it finds into
 * measured errors, one record per output entry, and pass-or-fail rules, then folds both into
 * report lines. A measured error is relative to the reference's own magnitude and keeps its worst
 * call and position, while a rule keeps its first failure. HeapRule looks across calls rather than
 * at one, so it needs more than one round of the case's steps.
 */
#include "tools/conformance/case_compare.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace tkconformance {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

size_t PositionBytes(int32_t entry)
{
    return static_cast<size_t>(KelPositionBytes(entry));
}

// Tells CompareCase which outputs carry a result in a given mode: the first spectrum in each mode,
// the two other scales in multiscale detection, features and energy in training. Outputs outside
// the mode are not compared.
bool UsedBy(int32_t entry, int32_t mode)
{
    switch (entry) {
        case KelSpectrumEntry(0):
            return true;
        case KelSpectrumEntry(1):
        case KelSpectrumEntry(2):
            return mode == KEL_MODE_DETECT_MULTISCALE;
        default:
            return mode == KEL_MODE_TRAIN;
    }
}

// Largest absolute difference and largest reference magnitude of the floats
// of one position; a value that is not finite counts as an infinite error.
void Difference(const uint8_t* a, const uint8_t* r, size_t bytes, double* maxAbs, double* scale)
{
    *maxAbs = 0.0;
    *scale = 0.0;
    for (size_t i = 0; i + sizeof(float) <= bytes; i += sizeof(float)) {
        float va;
        float vr;
        memcpy(&va, a + i, sizeof(va));
        memcpy(&vr, r + i, sizeof(vr));
        // The infinite error makes a NaN in the plugin's output fail; std::max would otherwise
        // drop the NaN and leave the error at 0.
        const double d = std::isfinite(va) ? std::fabs(static_cast<double>(va) - vr) : INF;
        *maxAbs = std::max(*maxAbs, d);
        *scale = std::max(*scale, std::fabs(static_cast<double>(vr)));
    }
}

// Looks for the 0xFF fill that Workspace::ClearOutputs leaves before each call; one differing byte
// proves a write.
bool AllSentinel(const std::vector<uint8_t>& out)
{
    for (uint8_t b : out) {
        if (b != 0xFF) {
            return false;
        }
    }
    return true;
}

EntryCheck Rule(const std::string& name, bool ok, const std::string& note, int32_t step)
{
    EntryCheck check;
    check.entry = name;
    check.ok = ok;
    check.note = note;
    check.worstStep = step;
    return check;
}

// Heap the plugin kept over the calls after the first round: a cache filled
// once stays within the first round, a leak grows with every call.
EntryCheck HeapRule(const std::vector<StepResult>& plugin, size_t steps)
{
    // With 2 steps and 8 calls the sum runs over calls 3 to 8. Growth can be negative, so memory
    // freed in a later call offsets what an earlier one took.
    int64_t kept = 0;
    for (size_t s = steps; s < plugin.size(); ++s) {
        kept += plugin[s].heapGrowth;
    }
    const bool ok = kept <= HEAP_KEPT_LIMIT;
    const std::string calls =
        "calls " + std::to_string(steps + 1) + "-" + std::to_string(plugin.size());
    return Rule("heap", ok,
                ok ? std::to_string(kept) + " bytes kept over " + calls
                   : std::to_string(kept) + " bytes kept over " + calls + " (limit " +
                         std::to_string(HEAP_KEPT_LIMIT) + "): the plugin leaks",
                static_cast<int32_t>(plugin.size()));
}

}  // namespace

double ToleranceOf(int32_t entry)
{
    if (entry == KEL_ENTRY_FEATURES) {
        return TOLERANCE_FEATURES;
    }
    return entry == KEL_ENTRY_FEATURE_ENERGY ? TOLERANCE_ENERGY : TOLERANCE_SPECTRUM;
}

std::string EntryName(int32_t entry)
{
    switch (entry) {
        case KelSpectrumEntry(0):
            return "entry 16 (spectrum, scale 1)";
        case KelSpectrumEntry(1):
            return "entry 17 (spectrum, scale 0.926)";
        case KelSpectrumEntry(2):
            return "entry 18 (spectrum, scale 1.08)";
        case KEL_ENTRY_FEATURES:
            return "entry 19 (features)";
        default:
            return "entry 20 (feature energy)";
    }
}

CaseVerdict CompareCase(const Case& c, const std::vector<StepResult>& reference,
                        const std::vector<StepResult>& plugin)
{
    CaseVerdict verdict;
    verdict.name = c.name;
    const size_t steps = c.steps.size();
    // The test for zero steps must precede the modulo, which would otherwise divide by zero. Whole
    // rounds are required because result s is matched to step s % steps below.
    if (plugin.size() != reference.size() || steps == 0 || reference.empty() ||
        reference.size() % steps != 0) {
        verdict.ok = false;
        verdict.failure = "the child process returned results of another case set";
        return verdict;
    }
    std::map<int32_t, EntryCheck> entries;
    std::vector<EntryCheck> rules;
    for (size_t s = 0; s < reference.size(); ++s) {
        const StepResult& ref = reference[s];
        const StepResult& got = plugin[s];
        const int32_t call = static_cast<int32_t>(s) + 1;
        // Different inputs make the outputs incomparable, so the call is blamed on the kit and
        // nothing else in it is judged.
        if (got.inputDigest != ref.inputDigest) {
            rules.push_back(Rule("kit", false, "the child built other inputs (kit fault)", call));
            continue;
        }
        if (!got.inputsKept) {
            rules.push_back(
                Rule("inputs (entries 0-15)", false, "an input entry was written", call));
        }
        const Step& step = c.steps[s % steps];
        // Quiet calls must leave all outputs untouched. The modes come from the reference because
        // WriteResults does not store them, so the plugin's list arrives without any.
        const bool quiet = step.refusal || ref.modes.empty();
        if (step.refusal) {
            const bool refused = got.result != 0;
            rules.push_back(Rule("return value", refused,
                                 refused ? "refused with " + std::to_string(got.result)
                                         : "returned 0 on a block that must be refused",
                                 call));
        } else {
            if (ref.result != 0) {
                rules.push_back(Rule("kit", false, "the CPU executor refused (kit fault)", call));
                continue;
            }
            const bool accepted = got.result == 0;
            rules.push_back(Rule(
                "return value", accepted,
                accepted ? "0" : "refused a valid block with " + std::to_string(got.result), call));
        }
        for (int32_t o = 0; o < OUTPUT_COUNT; ++o) {
            const int32_t entry = OUTPUT_ENTRIES[o];
            if (quiet) {
                if (!AllSentinel(got.outputs[o])) {
                    rules.push_back(Rule(EntryName(entry), false,
                                         step.refusal ? "written on a refused block"
                                                      : "written on a block of count 0",
                                         call));
                }
                continue;
            }
            const size_t bytes = PositionBytes(entry);
            for (size_t k = 0; k < ref.modes.size(); ++k) {
                if (!UsedBy(entry, ref.modes[k])) {
                    continue;
                }
                // Positions lie back to back in an output, so position k starts at k times the
                // size of one.
                const size_t at = k * bytes;
                if (got.outputs[o].size() < at + bytes || ref.outputs[o].size() < at + bytes) {
                    continue;
                }
                double maxAbs = 0.0;
                double scale = 0.0;
                Difference(got.outputs[o].data() + at, ref.outputs[o].data() + at, bytes, &maxAbs,
                           &scale);
                // An error of 0.002 against a largest reference value of 0.5 gives 0.004, within
                // the 1e-2 allowed for features. Against an all-zero reference a difference counts
                // as infinite and equality as 0.
                double rel = scale > 0.0 ? maxAbs / scale : (maxAbs > 0.0 ? INF : 0.0);
                EntryCheck& check = entries[entry];
                // Seeds the location with the first measurement, so that an exact match, which
                // never exceeds maxRel, still names a real call. Calls count from 1, positions
                // from 0.
                if (!check.measured) {
                    check.worstStep = call;
                    check.worstPosition = static_cast<int32_t>(k);
                }
                check.entry = EntryName(entry);
                check.measured = true;
                check.tolerance = ToleranceOf(entry);
                check.maxAbs = std::max(check.maxAbs, maxAbs);
                // An infinite reference value makes rel infinity over infinity, a NaN. It is taken
                // over once and then stays, since no comparison with NaN is true, and it fails the
                // tolerance test below for the same reason.
                if (rel > check.maxRel || (std::isnan(rel) && !std::isnan(check.maxRel))) {
                    check.maxRel = rel;
                    check.worstStep = call;
                    check.worstPosition = static_cast<int32_t>(k);
                }
            }
        }
    }
    for (auto& [entry, check] : entries) {
        check.ok = check.maxRel <= check.tolerance;
        verdict.checks.push_back(check);
    }
    // One line per rule: the first failure, else the first pass.
    std::map<std::string, EntryCheck> firstOf;
    for (const EntryCheck& rule : rules) {
        auto it = firstOf.find(rule.entry);
        // For pass, fail at call 3, fail at call 4, the line kept is call 3: a failure replaces a
        // pass, but nothing replaces a failure.
        if (it == firstOf.end() || (it->second.ok && !rule.ok)) {
            firstOf[rule.entry] = rule;
        }
    }
    for (auto& [name, rule] : firstOf) {
        verdict.checks.push_back(rule);
    }
    if (plugin.size() > steps) {
        verdict.checks.push_back(HeapRule(plugin, steps));
    }
    for (const EntryCheck& check : verdict.checks) {
        verdict.ok = verdict.ok && check.ok;
    }
    return verdict;
}

}  // namespace tkconformance
