/*
 * Formats results as Markdown tables. MeanTable prints totals that the caller has already
 * gathered, PerSequenceTable reads single runs through a metric function, and AblationSection
 * gathers its own totals from the results, row by row. Cells are written by hand in the order of
 * the header, so a column added to a header needs a cell in every row that goes under it, blank
 * ones included. A run that is absent gives a dash or no row, and no error.
 */
#include "tools/eval/report_tables.h"

#include <algorithm>
#include <cmath>

namespace tkeval {
namespace {

// How many times our cost the peer's is, with one decimal below ten and none from there on: 7
// against 2 gives 3.5x, 24 against 2 gives 12x. A cost of ours that is zero, as when the library
// did not run, gives n/a and no division.
std::string Ratio(double peer, double ours)
{
    if (ours <= 0) {
        return "n/a";
    }
    return Fixed(peer / ours, peer / ours >= 10 ? 0 : 1) + "x";
}

// Success AUC, precision, MOTA, IDSW, IDF1 and the mean signed centre
// offsets (pooled over the object-frames with an overlapping box), as cells.
std::string QualityCells(const Totals& t)
{
    return Fixed(t.Mean(t.aucSum), 3) + " | " + Fixed(t.Mean(t.precisionSum), 3) + " | " +
           Fixed(t.Mean(t.motaSum), 3) + " | " + std::to_string(t.mot.idSwitches) + " | " +
           Fixed(t.Mean(t.idf1Sum), 3) + " | " + Fixed(t.overlap.MeanOffsetX(), 2) + " | " +
           Fixed(t.overlap.MeanOffsetY(), 2);
}

// Strict, so a tie is not better. For offsets the sign is dropped: -0.4 beats 0.9.
bool Better(double a, double b, Best best)
{
    switch (best) {
        case Best::HIGHER:
            return a > b;
        case Best::LOWER:
            return a < b;
        case Best::NEAREST_ZERO:
            return std::fabs(a) < std::fabs(b);
    }
    return false;
}

// One row of the ablation: a run of the library over the generated clips
// (all, then each schedule) and the real clip.
void AblationRow(std::ostringstream& md, const std::string& label, const std::string& run,
                 const std::vector<SequenceResult>& results)
{
    // The label is what the reader sees; the run's name is the key. Without generated clips the
    // row is left out altogether, even if the real clip was run.
    std::map<std::string, Totals> all = TotalsOf(results, "generated");
    auto found = all.find(run);
    if (found == all.end()) {
        return;
    }
    const Totals& t = found->second;
    md << "| " << label << " | " << Fixed(t.Mean(t.aucSum), 3);
    for (const char* schedule : {"every", "third", "gaps"}) {
        std::map<std::string, Totals> part = TotalsOf(results, "generated", schedule);
        auto p = part.find(run);
        md << " | " << (p == part.end() ? "-" : Fixed(p->second.Mean(p->second.aucSum), 3));
    }
    md << " | " << Fixed(t.Mean(t.motaSum), 3) << " | " << t.mot.idSwitches << " | "
       << Fixed(t.Mean(t.idf1Sum), 3) << " | " << Fixed(t.overlap.MeanOffsetX(), 2) << " | "
       << Fixed(t.overlap.MeanOffsetY(), 2);
    std::map<std::string, Totals> real = TotalsOf(results, "footage");
    auto r = real.find(run);
    // The AUC here is the real clip's, but the CPU time after it comes from the generated totals
    // again.
    md << " | " << (r == real.end() ? "-" : Fixed(r->second.Mean(r->second.aucSum), 3)) << " | "
       << Fixed(t.CpuPerFrame(), 3) << " |\n";
}

}  // namespace

void MeanTable(std::ostringstream& md, const std::vector<std::string>& order,
               const std::map<std::string, Totals>& totals)
{
    md << "| tracker | success AUC | precision @20px | MOTA | IDSW | IDF1 | centre offset x px | "
          "centre offset y px | CPU ms/frame | wall ms/frame | CPU us/object-frame | CPU cost "
          "vs ours |\n";
    md << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    auto oursIt = totals.find(OURS);
    double ours = oursIt == totals.end() ? 0.0 : oursIt->second.CpuPerObjectFrameUs();
    for (const std::string& name : order) {
        auto found = totals.find(name);
        if (found == totals.end()) {
            continue;
        }
        const Totals& t = found->second;
        md << "| " << name << " | " << QualityCells(t) << " | " << Fixed(t.CpuPerFrame(), 3)
           << " | " << Fixed(t.WallPerFrame(), 3) << " | " << Fixed(t.CpuPerObjectFrameUs(), 1)
           << " | " << (name == OURS ? std::string("1x") : Ratio(t.CpuPerObjectFrameUs(), ours))
           << " |\n";
        // This row fills the quality cells and leaves the four cost cells blank, since it is
        // another score of the same run.
        auto rect = totals.find(name + TRACKER_BOX);
        if (rect != totals.end()) {
            md << "| " << name << ", scored on its tracker box | " << QualityCells(rect->second)
               << " | | | | |\n";
        }
        if (t.acceleratorMs > 0) {
            // The reverse of the tracker box row: the boxes are the same, so the seven quality
            // cells stay blank and only the costs are given again, without the accelerator's
            // share.
            Totals host = t.WithoutAccelerator();
            md << "| " << name << ", executor excluded | | | | | | | | "
               << Fixed(host.CpuPerFrame(), 3) << " | " << Fixed(host.WallPerFrame(), 3) << " | "
               << Fixed(host.CpuPerObjectFrameUs(), 1) << " | "
               << " - |\n";
        }
    }
}

void PerSequenceTable(std::ostringstream& md, const std::string& title, const std::string& set,
                      const std::vector<std::string>& order,
                      const std::vector<SequenceResult>& results, Metric metric, int digits,
                      Best rank)
{
    md << "\n#### " << title << "\n\n| sequence |";
    for (const std::string& name : order) {
        md << ' ' << name << " |";
    }
    md << "\n|---|";
    for (size_t i = 0; i < order.size(); ++i) {
        md << "---:|";
    }
    md << "\n";
    for (const SequenceResult& r : results) {
        if (r.set != set) {
            continue;
        }
        md << "| " << r.name << " |";
        // Starts at a value that any real result beats: the far low end when higher wins, and a
        // huge one when lower or nearest to zero wins.
        double best = rank == Best::HIGHER ? -1e300 : 1e300;
        for (const std::string& name : order) {
            auto run = r.runs.find(name);
            if (run != r.runs.end()) {
                double v = metric(run->second);
                best = Better(v, best, rank) ? v : best;
            }
        }
        for (const std::string& name : order) {
            auto run = r.runs.find(name);
            if (run == r.runs.end()) {
                md << " - |";
                continue;
            }
            double v = metric(run->second);
            std::string text = Fixed(v, digits);
            // Compares the printed text, not the numbers, so trackers that look equal are all
            // marked: at three digits 0.8038 and 0.8041 both show as 0.804 and both turn bold.
            md << ' ' << (Fixed(v, digits) == Fixed(best, digits) ? "**" + text + "**" : text)
               << " |";
        }
        md << "\n";
    }
}

void AblationSection(std::ostringstream& md, const std::vector<AblationVariant>& variants,
                     const std::vector<SequenceResult>& results)
{
    md << "\n## Ablation of the control file\n\n";
    if (variants.empty()) {
        md << "The control file of this run gives no item another value than the default file "
              "does.\n";
        return;
    }
    md << "Each item of this run's control file that the default control file does not give "
          "(an item the default file leaves out counts as changed), set alone on top of the "
          "default file, against the default file and the whole file of this run. Success AUC "
          "over all generated sequences and per detector schedule, MOTA, IDF1 and centre "
          "offsets over all generated sequences (IDSW summed), the real clip's mean AUC, and "
          "CPU time per frame on the generated clips.\n\n"
       << "| control file | AUC | AUC every | AUC third | AUC gaps | MOTA | IDSW | IDF1 | "
          "offset x px | offset y px | real clip AUC | CPU ms/frame |\n"
       << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    AblationRow(md, "the defaults", ABLATION_DEFAULTS, results);
    for (const AblationVariant& v : variants) {
        AblationRow(md, "defaults + `" + v.item.name + "` " + v.item.value,
                    ABLATION_PREFIX + v.item.name, results);
    }
    // The last row is the main library run itself, which already used the whole file, so nothing
    // is run twice.
    AblationRow(md, "all of this run's file (ours)", OURS, results);
}

}  // namespace tkeval
