/*
 * Writes the report's goals as Markdown tables with a verdict on each. GoalsSection compares the
 * library's totals with the other trackers' by rules written out in place. ControlGoalsSection
 * works through a list of goal records instead: GoalRow adds up the results in a goal's scope and
 * prints its row, and for each bound missed WhyMissed notes the sequences that decide it. The
 * names gathered on the way then choose the diagnoses printed last, so all rows must be made
 * before that text. Peers that did not run are left out and do not count as missed.
 */
#include "tools/eval/report_goals.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "tools/eval/report_footage.h"
#include "tools/eval/track_diagnosis.h"

namespace tkeval {
namespace {

std::string Verdict(bool met)
{
    return met ? "**met**" : "**not met**";
}

// One goal of the control file: ours on one measure over the sequences of
// one scope, against each of `peers` (scaled by `factor`; a tie meets it
// only with `orEqual`) or, where `level` is set, against that fixed level.
struct ControlGoal {
    std::string text;
    std::string set;    // "generated" or "footage"
    std::string scope;  // generated: a schedule, "" for all; footage: one sequence, "" for all
    // Measures one run; TotalsMetric also compares this pointer to find the matching total.
    Metric perSequence;
    bool higherIsBetter;
    std::vector<std::string> peers;
    // Matters for peers only; a fixed level accepts a tie in any case.
    bool orEqual = false;
    double factor = 1.0;
    // NaN means that no level is set. It has to be tested with std::isnan, since NaN does not even
    // equal itself.
    double level = std::nan("");
};

bool InScope(const SequenceResult& r, const ControlGoal& goal)
{
    if (r.set != goal.set) {
        return false;
    }
    // A footage scope is a whole sequence name such as footage-10, while a generated one is a
    // schedule that OfSchedule checks against the name.
    return goal.set == "generated" ? OfSchedule(r.name, goal.scope)
                                   : goal.scope.empty() || r.name == goal.scope;
}

std::string ScopeName(const ControlGoal& goal)
{
    if (!goal.scope.empty()) {
        return goal.scope;
    }
    return goal.set == "generated" ? "all generated" : "real clip";
}

// Gives the value over a whole scope that belongs to a measure of single sequences, so that the
// table and WhyMissed speak of the same thing.
double TotalsMetric(const Totals& t, Metric perSequence)
{
    if (perSequence == MetricIdsw) {
        // Switches are summed over the scope, not averaged, so sequences with many of them weigh
        // more.
        return static_cast<double>(t.mot.idSwitches);
    }
    if (perSequence == MetricMota) {
        return t.Mean(t.motaSum);
    }
    if (perSequence == MetricIdf1) {
        return t.Mean(t.idf1Sum);
    }
    if (perSequence == MetricCpu) {
        return t.CpuPerFrame();
    }
    // Stands for MetricAuc, but also takes any measure not listed above: a new one needs its own
    // branch, or its goal would be judged by the AUC.
    return t.Mean(t.aucSum);
}

int GoalDigits(const ControlGoal& goal)
{
    return goal.perSequence == MetricIdsw ? 0 : 3;
}

// Ours against one bound: a peer's value times the factor, or the level.
bool Meets(const ControlGoal& goal, double ours, double bound)
{
    // A level is met on equality, while a peer has to be beaten unless orEqual is set. The values
    // arrive unrounded: 0.8996 misses a level of 0.90, although the table shows it as 0.900.
    if (goal.orEqual || !std::isnan(goal.level)) {
        return goal.higherIsBetter ? ours >= bound : ours <= bound;
    }
    return goal.higherIsBetter ? ours > bound : ours < bound;
}

// The sequences of the goal's scope that decide it against `against` (a
// peer, or "" for the level): where ours misses the bound there, or, for ID
// switches, where ours switched at least as often. Their names go to
// `cited` for the list of what the tracks show.
void WhyMissed(std::ostringstream& why, const ControlGoal& goal, const std::string& against,
               const std::vector<SequenceResult>& results, std::set<std::string>* cited)
{
    const bool switches = goal.perSequence == MetricIdsw;
    std::string list;
    for (const SequenceResult& r : results) {
        auto ours = r.runs.find(OURS);
        auto other = r.runs.find(against);
        // For a level `against` is empty and `other` is not needed, so a missing peer run rules a
        // sequence out only when a peer is named.
        if (!InScope(r, goal) || ours == r.runs.end() ||
            (!against.empty() && other == r.runs.end())) {
            continue;
        }
        double a = goal.perSequence(ours->second);
        // The factor applies to the peer's value in each sequence just as GoalRow applies it to
        // the total; a level is used unscaled.
        double b = against.empty() ? goal.level : goal.factor * goal.perSequence(other->second);
        // Switches need their own test because a plain "fewer than" fails at 0 against 0, which
        // would list sequences where nothing went wrong. So 2 against 2 is listed, 0 against 0 is
        // not.
        bool decides = switches ? a > 0 && a >= b : !Meets(goal, a, b);
        if (decides) {
            list += (list.empty() ? "" : ", ") + r.name + " (" + Fixed(a, GoalDigits(goal)) +
                    " against " + Fixed(b, GoalDigits(goal)) + ")";
            // A set, so a sequence that decides several goals is explained only once.
            cited->insert(r.name);
        }
    }
    // The list can be empty although the goal is missed: with no switches on either side the
    // totals are 0 against 0, which is not fewer, yet no sequence passes the test above.
    why << "- " << goal.text << " (" << ScopeName(goal) << "), against "
        << (against.empty() ? "the level" : against) << ": "
        << (list.empty() ? "no single sequence" : list) << "\n";
}

// One row of the goals' table; what decides a missed goal goes to `why`.
void GoalRow(std::ostringstream& md, std::ostringstream& why, const ControlGoal& goal,
             const std::vector<SequenceResult>& results, std::set<std::string>* cited)
{
    // Totals for each tracker over the goal's scope alone, not over the whole run.
    std::map<std::string, Totals> totals =
        TotalsWhere(results, [&](const SequenceResult& r) { return InScope(r, goal); });
    auto ours = totals.find(OURS);
    // Without a run of the library in this scope the goal gets no row at all.
    if (ours == totals.end()) {
        return;
    }
    const int digits = GoalDigits(goal);
    const double ourValue = TotalsMetric(ours->second, goal.perSequence);
    std::ostringstream measured;
    measured << "ours " << Fixed(ourValue, digits);
    // Tells a goal that was met from one that had nothing to compare with: when none of its peers
    // ran, `missed` is empty too and would read as met.
    bool measuredAny = false;
    std::vector<std::string> missed;
    if (!std::isnan(goal.level)) {
        measuredAny = true;
        if (!Meets(goal, ourValue, goal.level)) {
            // The empty name stands for the level, as WhyMissed expects.
            missed.push_back("");
        }
    }
    // Each peer that ran is a bound of its own, and missing a single one misses the goal.
    for (const std::string& peer : goal.peers) {
        auto t = totals.find(peer);
        if (t == totals.end()) {
            continue;
        }
        measuredAny = true;
        double value = TotalsMetric(t->second, goal.perSequence);
        measured << ", " << peer << " " << Fixed(value, digits);
        // Shows the bound that was really applied: a peer value of 2.000 with factor 1.15 prints
        // as 2.000 (times 1.15: 2.300).
        if (goal.factor != 1.0) {
            measured << " (times " << Fixed(goal.factor, 2) << ": "
                     << Fixed(goal.factor * value, digits) << ")";
        }
        if (!Meets(goal, ourValue, goal.factor * value)) {
            missed.push_back(peer);
        }
    }
    md << "| " << goal.text << " | " << ScopeName(goal) << " | " << measured.str() << " | "
       << (measuredAny ? Verdict(missed.empty()) : "not measured in this run") << " |\n";
    for (const std::string& against : missed) {
        WhyMissed(why, goal, against, results, cited);
    }
}

std::vector<ControlGoal> TunedGoals(const std::vector<std::string>& peers)
{
    const std::string g = "generated";
    // The values follow the order of ControlGoal's fields. Entries that end with their peers keep
    // orEqual false and factor 1, so a tie misses them; the first and the last set orEqual, so a
    // tie is enough there.
    std::vector<ControlGoal> goals = {
        {"mean success AUC at least detector-hold's", g, "every", MetricAuc, true, {HOLD}, true},
        {"mean success AUC above csrt-restart's and sort's",
         g,
         "",
         MetricAuc,
         true,
         {CSRT_RESTART, SORT}},
        {"fewer ID switches than the peers", g, "", MetricIdsw, false, peers},
        {"MOTA above the peers'", g, "", MetricMota, true, peers},
        {"IDF1 above the peers'", g, "", MetricIdf1, true, peers},
        {"CPU time per frame at most 1.15 times the default file's",
         g,
         "",
         MetricCpu,
         false,
         {ABLATION_DEFAULTS},
         true,
         1.15},
    };
    // One goal for each footage sequence. The scope has to be spelled like the name BuildFootage
    // gives it, or the goal finds no results and its row disappears.
    for (int32_t every : FOOTAGE_EVERY) {
        ControlGoal real{"success AUC at least 0.90",
                         "footage",
                         "footage-" + std::to_string(every),
                         MetricAuc,
                         true,
                         {}};
        // Set by name, as the initialiser would have to spell out orEqual and factor before it.
        // With no peers listed, the level is the only bound.
        real.level = 0.90;
        goals.push_back(real);
    }
    return goals;
}

std::vector<ControlGoal> DefaultGoals(const std::vector<std::string>& peers)
{
    const std::string g = "generated";
    std::vector<ControlGoal> goals;
    // The higher level holds for the "every" schedule alone, the lower one for all generated
    // sequences together.
    for (const auto& [scope, level] : {std::pair<const char*, double>{"every", 0.86}, {"", 0.72}}) {
        ControlGoal auc{
            "mean success AUC at least " + Fixed(level, 2), g, scope, MetricAuc, true, {}};
        auc.level = level;
        goals.push_back(auc);
    }
    // Each schedule gets its own three rows, so a lead in one cannot make up for a loss in the
    // other.
    for (const char* schedule : {"every", "third"}) {
        goals.push_back(
            {"fewer ID switches than the peers", g, schedule, MetricIdsw, false, peers});
        goals.push_back({"MOTA above the peers'", g, schedule, MetricMota, true, peers});
        goals.push_back({"IDF1 above the peers'", g, schedule, MetricIdf1, true, peers});
    }
    // Unlike the tuned goal against the same peer this one lacks orEqual, so a tie misses it, and
    // it covers all schedules.
    goals.push_back({"mean success AUC above detector-hold's", g, "", MetricAuc, true, {HOLD}});
    return goals;
}

}  // namespace

// `totals` has to cover the generated set alone, because the rows say so in their text.
void GoalsSection(std::ostringstream& md, const std::vector<std::string>& order,
                  const std::map<std::string, Totals>& totals)
{
    md << "\n## Goals\n\n";
    auto ours = totals.find(OURS);
    if (ours == totals.end()) {
        md << "The library was not part of this run.\n";
        return;
    }
    double ourAuc = ours->second.Mean(ours->second.aucSum);
    std::string bestPeer;
    // Lies below any mean AUC, so even a peer at 0 is picked and an empty name means that no peer
    // ran.
    double bestAuc = -1.0;
    for (const std::string& name : order) {
        auto t = totals.find(name);
        if (name == OURS || t == totals.end()) {
            continue;
        }
        double auc = t->second.Mean(t->second.aucSum);
        // On a tie the peer that comes first in `order` stays.
        if (auc > bestAuc) {
            bestAuc = auc;
            bestPeer = name;
        }
    }
    md << "| goal | measured | verdict |\n|---|---|---|\n";
    if (!bestPeer.empty()) {
        md << "| mean success AUC above every peer's (generated set) | ours " << Fixed(ourAuc, 3)
           << ", best peer " << bestPeer << " " << Fixed(bestAuc, 3) << " | "
           << Verdict(ourAuc > bestAuc) << " |\n";
    }
    auto hold = totals.find(HOLD);
    if (hold != totals.end()) {
        md << "| fewer ID switches than the detector-only baseline (generated set) | ours "
           << ours->second.mot.idSwitches << ", " << HOLD << " " << hold->second.mot.idSwitches
           << " | " << Verdict(ours->second.mot.idSwitches < hold->second.mot.idSwitches) << " |\n";
    }
    for (const char* kcf : {"kcf-first", KCF_RESTART}) {
        auto peer = totals.find(kcf);
        if (peer == totals.end()) {
            continue;
        }
        // The guard avoids a division by zero; a library time of 0 gives a ratio of 0 and so "not
        // met". With 50 us for the library, 1200 us for KCF give 24 times and meet the goal, 900
        // us give 18 and miss it.
        double ratio = ours->second.CpuPerObjectFrameUs() > 0
                           ? peer->second.CpuPerObjectFrameUs() / ours->second.CpuPerObjectFrameUs()
                           : 0.0;
        md << "| CPU time per object-frame at least 20 times below OpenCV KCF's (" << kcf
           << ") | ours " << Fixed(ours->second.CpuPerObjectFrameUs(), 1) << " us, " << kcf << " "
           << Fixed(peer->second.CpuPerObjectFrameUs(), 1) << " us: " << Fixed(ratio, 1)
           << " times | " << Verdict(ratio >= 20.0) << " |\n";
    }
    if (ours->second.acceleratorMs > 0) {
        Totals host = ours->second.WithoutAccelerator();
        md << "\nOf the library's CPU time, "
           << Fixed(100.0 * ours->second.acceleratorMs / std::max(ours->second.cpuMs, 1e-9), 0)
           << " % is the CPU executor's (crop, resize, colour conversion, features, kernel "
              "spectra), the work a device gives its accelerator; without it the library "
              "takes "
           << Fixed(host.CpuPerObjectFrameUs(), 1) << " us per object-frame.";
        auto kcf = totals.find(KCF_RESTART);
        if (kcf != totals.end() && host.CpuPerObjectFrameUs() > 0) {
            md << " That is "
               << Fixed(kcf->second.CpuPerObjectFrameUs() / host.CpuPerObjectFrameUs(), 1)
               << " times below " << KCF_RESTART << ".";
        }
        md << " The verdicts above count the executor in.\n";
    }
}

// `tuned` only chooses the list of goals and the heading; the caller must pass results measured
// with the matching control file.
void ControlGoalsSection(std::ostringstream& md, const std::vector<SequenceResult>& results,
                         bool tuned)
{
    // The first-detection peers run one tracker per ground-truth object:
    // they cannot switch identities, so they are no yardstick here.
    const std::vector<std::string> peers = {HOLD, KCF_RESTART, CSRT_RESTART, SORT};
    const std::vector<ControlGoal> goals = tuned ? TunedGoals(peers) : DefaultGoals(peers);
    md << "\n### Goals of the " << (tuned ? "tuned" : "default") << " control file\n\n"
       << "The peers are those that use the same detections (" << HOLD << ", " << KCF_RESTART
       << ", " << CSRT_RESTART << ", " << SORT
       << "); kcf-first and csrt-first run one tracker per ground-truth object and "
          "cannot switch identities.\n\n"
       << "| goal | sequences | measured | verdict |\n|---|---|---|---|\n";
    // Collected apart from `md`, because text between the rows would end the Markdown table.
    std::ostringstream why;
    std::set<std::string> cited;
    for (const ControlGoal& goal : goals) {
        GoalRow(md, why, goal, results, &cited);
    }
    // Only missed goals write here, so an empty text means that each goal was met, not measured or
    // left without a row.
    if (why.str().empty()) {
        return;
    }
    md << "\nWhere a goal is missed, the sequences that decide it (ours against the peer or the "
          "level):\n\n"
       << why.str()
       << "\nWhat the library's tracks show in those sequences (a pet counts as covered where a "
          "box of its kind overlaps it at IoU "
       << Fixed(COVER_IOU, 1)
       << "; a pet's first detection makes a candidate that its next detection confirms, so "
          "the frames up to that one are uncovered; frames after the last training are carried "
          "by the tracker alone, or confirmed by detections that did not re-initialise it):\n\n";
    // Walks the results instead of `cited`, so the lines keep the order of the run and not the
    // set's alphabetical one.
    for (const SequenceResult& r : results) {
        auto ours = r.runs.find(OURS);
        if (cited.count(r.name) != 0 && ours != r.runs.end()) {
            md << "- " << r.name << ": " << ours->second.diagnosis << ".\n";
        }
    }
}

}  // namespace tkeval
