/*
 * Runs the whole comparison and writes it up as Markdown. RunReport makes the folders, holds
 * OpenCV to one thread, then plans the run, runs the sequences, draws the plots and writes the
 * text, in that order. The section functions append to one shared string stream, so the order of
 * their calls in ReportMarkdown is the order of the document. They take their figures from the one
 * list of results, picked out by the set names "generated", "timing" and "footage". A failed step
 * ends the run with a message on stderr before report.md is written.
 */
#include "tools/eval/eval_report.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <opencv2/core/utility.hpp>
#include <opencv2/core/version.hpp>

#include "tools/eval/report_footage.h"
#include "tools/eval/report_goals.h"
#include "tools/eval/report_machine.h"
#include "tools/eval/report_plots.h"
#include "tools/eval/report_runs.h"
#include "tools/eval/report_tables.h"
#include "tools/eval/sort_tracker.h"
#include "tools/output_files.h"
#include "tools/stop_signal.h"

#ifndef MULTITRACK_SOURCE_DIR
// With "." ReportPath measures against the working folder, so paths below the folder the tool is
// started in still come out short.
#define MULTITRACK_SOURCE_DIR "."
#endif

namespace tkeval {
namespace {

// Says which control settings the library ran with. With no file named, keepFrames 12 and the
// other two below 0, the line reads: The library ran with the build's control file, `odKeepFrames`
// 12.
std::string ControlLine(const tktools::ControlSettings& control)
{
    if (control.Empty()) {
        return "The library ran with its default control file (hold limits 10 / 15 frames, no "
               "low-confidence hold).\n\n";
    }
    std::ostringstream line;
    line << "The library ran with "
         << (control.file.empty() ? "the build's control file"
                                  : "`" + ReportPath(control.file, MULTITRACK_SOURCE_DIR) + "`");
    const std::pair<const char*, int32_t> items[] = {
        {"odKeepFrames", control.keepFrames},
        {"odKeepFramesHighConfidence", control.keepFramesHigh},
        {"lowConfidenceHold", control.lowConfidenceHold}};
    for (const auto& item : items) {
        // A value below 0 means the item was not set and is left out; 0 is a real setting and is
        // printed.
        if (item.second >= 0) {
            line << ", `" << item.first << "` " << item.second;
        }
    }
    line << ".\n\n";
    return line.str();
}

void HeaderSection(std::ostringstream& md, const ReportOptions& options, const std::string& commit)
{
    // The time is taken when the text is built, after the sequences have run, and given in UTC so
    // that it does not depend on the machine's time zone.
    std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    md << "# Tracking quality and cost: the library against its peers\n\n";
    md << "Measured in one run on " << date << (commit.empty() ? "" : ", source " + commit)
       << ", on " << CpuModel() << " (one thread for every tracker; OpenCV " << CV_VERSION
       << ").\n";
    md << "Written by `multitrack report`; work files (truth, detections, every tracker's "
          "tracks.csv and per-frame timings) in `"
       << ReportPath(options.workFolder, MULTITRACK_SOURCE_DIR) << "`.\n\n";
    md << ControlLine(options.control);
}

// Apart from SORT_MAX_UNSEEN the figures here are plain text. The 0.3 IoU, the three frames and
// the 50 frames repeat ASSOCIATION_IOU, RESTART_MISSED_LIMIT and RESTART_UNSEEN_LIMIT of
// eval_trackers.cpp, and the 10 frames of detector-hold repeat the value its tracker is made with.
// Change both places together, or the report describes rules that were not run.
void WhatWasRunSection(std::ostringstream& md)
{
    md << "## What was run\n\n";
    md << "- **ours**: the library through the replay tool's host loop: the six C functions, "
          "the CPU executor and its buffers, NV21 frames. Scored on its smoothed box "
          "(`smoothRect`), the box a host shows; the mean tables also give the scores of its "
          "tracker box (`rect`).\n";
    md << "- **kcf-first**, **csrt-first**: OpenCV's TrackerKCF and TrackerCSRT, one per "
          "ground-truth object, started from the object's first detection and never "
          "corrected.\n";
    md << "- **kcf-restart**, **csrt-restart**: the same trackers re-started from every "
          "detection that matches a track (IoU at least 0.3, same label group, Hungarian); an "
          "unmatched detection starts a new track; a track ends when its tracker reports "
          "failure or leaves the frame, when three frames with detections in a row bring none "
          "for it, or after 50 frames without one.\n";
    md << "- **sort**: no appearance model, in the manner of SORT (Bewley et al. 2016): each "
          "track a constant-velocity Kalman filter of its box's centre, area and aspect ratio "
          "(the paper's noise settings), paired with detections by IoU (at least 0.3, same label "
          "group, Hungarian) on the boxes the filters predict; an unpaired detection starts a "
          "track; between detections a track's box moves on at the velocity its detections "
          "showed; a track ends after "
       << SORT_MAX_UNSEEN
       << " frames without a detection or when less than a third of it is in the frame.\n";
    md << "- **detector-hold**: no tracker: the latest detection of each track (matched as "
          "above) held for up to 10 frames.\n\n";
    md << "Every tracker sees the same frames and detections. Timings cover the tracker's "
          "per-frame call alone (not rendering, decoding or the BGR to NV21 conversion); CPU "
          "time is the calling thread's. *Per object-frame* divides the total CPU time by "
          "the number of ground-truth boxes (pets in view, frame by frame), the same "
          "denominator for every tracker.\n\n";
    md << "Scores (`multitrack score`): in each frame every pet in view is paired one-to-one "
          "with a track box of its kind (heads with heads, bodies with bodies) by the most "
          "total IoU; a pet without a box counts IoU 0. Success AUC is the mean over IoU "
          "thresholds 0, 0.05, ..., 1 of the share of object-frames above the threshold; "
          "precision is the share within 20 pixels centre error. The centre offsets are the mean "
          "signed distance from the pet's centre to its box's centre (x to the right, y "
          "downwards) over the object-frames where a box overlaps the pet: a bias such as a lag "
          "behind the motion or a drift to one side, which the IoU does not show. MOTA, ID "
          "switches (IDSW) and "
          "IDF1 follow CLEAR MOT and the identity measures at IoU 0.5. Means are over "
          "sequences; IDSW are summed.\n\n";
}

// The sources and the clip list come from the plan, the tables from the results. A plan without
// generated results still gets the list of clips, but no tables and no link to the success plot.
void GeneratedSection(std::ostringstream& md, const ReportPlan& plan,
                      const std::vector<SequenceResult>& results)
{
    std::map<std::string, Totals> generated = TotalsOf(results, "generated");
    md << "## Generated clips\n\n";
    md << "Cut-outs of real pet photographs (";
    for (size_t i = 0; i < plan.photos.sources.size(); ++i) {
        md << (i ? "; " : "") << plan.photos.sources[i];
    }
    md << ") moved over a real background with exact ground truth, 640 x 360, 120 frames "
          "each. The simulated detector jitters the truth box (up to 4 % in position, 6 % in "
          "size), misses 8 % of boxes and any pet less than half in view, and adds a false "
          "pet box on 2 % of its frames. Each clip runs with the detector on every frame "
          "(`-every`), on every third frame (`-third`), and in bursts of 5 frames followed "
          "by 20 frames without detections (`-gaps`).\n\n";
    md << "| clip | content |\n|---|---|\n";
    for (const ClipScript& clip : plan.clips) {
        md << "| " << clip.name << " | " << clip.what << " |\n";
    }
    // The heading reads its sequence count from the first entry of the map, which must therefore
    // exist.
    if (!generated.empty()) {
        md << "\n### Mean over the " << generated.begin()->second.sequences
           << " generated sequences\n\n";
        MeanTable(md, plan.order, generated);
        md << "\n![success curves](success_generated.png)\n";
        for (DetectorSchedule s : plan.schedules) {
            // The same totals again, narrowed to the sequences of one detector schedule, so that a
            // tracker that does well on dense detections and badly in gaps does not hide behind
            // the overall mean.
            std::map<std::string, Totals> part = TotalsOf(results, "generated", ScheduleName(s));
            md << "\n### Detector schedule `" << ScheduleName(s) << "`\n\n";
            MeanTable(md, plan.order, part);
        }
        md << "\n### Per sequence\n";
        PerSequenceTable(md, "Success AUC", "generated", plan.order, results, MetricAuc, 3,
                         Best::HIGHER);
        PerSequenceTable(md, "Precision at 20 px", "generated", plan.order, results,
                         MetricPrecision, 3, Best::HIGHER);
        PerSequenceTable(md, "MOTA", "generated", plan.order, results, MetricMota, 3, Best::HIGHER);
        PerSequenceTable(md, "ID switches", "generated", plan.order, results, MetricIdsw, 0,
                         Best::LOWER);
        PerSequenceTable(md, "IDF1", "generated", plan.order, results, MetricIdf1, 3, Best::HIGHER);
        // Offsets carry a sign, so the best one is nearest to zero: -0.4 beats 1.2, and -3 is the
        // worst of the three although it is the lowest.
        PerSequenceTable(md, "Mean signed centre offset x, px", "generated", plan.order, results,
                         MetricOffsetX, 2, Best::NEAREST_ZERO);
        PerSequenceTable(md, "Mean signed centre offset y, px", "generated", plan.order, results,
                         MetricOffsetY, 2, Best::NEAREST_ZERO);
        PerSequenceTable(md, "CPU ms per frame", "generated", plan.order, results, MetricCpu, 3,
                         Best::LOWER);
    }
}

// Writes nothing when no timing clips were planned. Their results carry the set name "timing",
// which keeps them out of the "generated" means and goals.
void CostSection(std::ostringstream& md, const ReportPlan& plan,
                 const std::vector<SequenceResult>& results)
{
    if (!plan.timingClips.empty()) {
        md << "\n## Cost against pets in view and target size\n\n"
           << "Separate clips made for the cost curves only (not scored above): `count-N` "
              "holds N pets of 64 pixels on lanes of their own, `size-S` one pet S pixels "
              "wide; 60 frames each, detector on every third frame. The library holds at most "
              "three heads, so five pets (three heads, two bodies) is the most it can follow "
              "here.\n\n"
           << "![latency against targets](latency_targets.png)\n\n"
           << "![latency against size](latency_size.png)\n";
        PerSequenceTable(md, "CPU ms per frame", "timing", plan.order, results, MetricCpu, 3,
                         Best::LOWER);
    }
}

void FootageSection(std::ostringstream& md, const ReportOptions& options, const ReportPlan& plan,
                    const std::vector<SequenceResult>& results)
{
    std::map<std::string, Totals> real = TotalsOf(results, "footage");
    md << "\n## Real footage\n\n";
    // The choice goes by the results and not by options.footage: footage text and tables need at
    // least one scored footage sequence.
    if (real.empty()) {
        md << "Left out of this run on request (`--no-footage`).\n";
    } else {
        // The size is read from frame 0, so the plan must still hold the footage frames when the
        // report is written. The sentence about every 3rd and every 10th frame is plain text and
        // has to follow the schedules the footage is run with.
        md << FootageName(options, plan.footage) << ", " << plan.footage.frames.size()
           << " frames scaled to " << plan.footage.frames[0].cols << " x "
           << plan.footage.frames[0].rows
           << ". Body boxes from the COCO CenterNet of @vladmandic/human on TF.js "
              "(scripts/bodies/detect_bodies.js, score at least "
           << FOOTAGE_MIN_SCORE
           << ", cat and dog boxes of one animal merged). No hand-made truth exists for this "
              "clip: the detector's boxes on every frame stand in for it, and the trackers get "
              "only every 3rd or every 10th frame's boxes. On those frames a tracker that takes "
              "the detection scores perfectly, so these figures say how well the frames in "
              "between are bridged.\n\n";
        MeanTable(md, plan.order, real);
        PerSequenceTable(md, "Success AUC", "footage", plan.order, results, MetricAuc, 3,
                         Best::HIGHER);
        PerSequenceTable(md, "IDF1", "footage", plan.order, results, MetricIdf1, 3, Best::HIGHER);
        PerSequenceTable(md, "Mean signed centre offset x, px", "footage", plan.order, results,
                         MetricOffsetX, 2, Best::NEAREST_ZERO);
        PerSequenceTable(md, "Mean signed centre offset y, px", "footage", plan.order, results,
                         MetricOffsetY, 2, Best::NEAREST_ZERO);
        PerSequenceTable(md, "CPU ms per frame", "footage", plan.order, results, MetricCpu, 3,
                         Best::LOWER);
        md << "\n![success curves, footage](success_footage.png)\n";
    }
}

// Builds the whole text in memory, so the file is opened only once every section is complete.
std::string ReportMarkdown(const ReportOptions& options, const ReportPlan& plan,
                           const std::vector<SequenceResult>& results, const std::string& commit)
{
    std::ostringstream md;
    HeaderSection(md, options, commit);
    WhatWasRunSection(md);
    GeneratedSection(md, plan, results);
    CostSection(md, plan, results);
    FootageSection(md, options, plan, results);
    if (plan.ablate) {
        AblationSection(md, plan.variants, results);
    }
    // The goals are judged on the generated clips alone, where the truth is exact; footage and
    // timing clips do not count towards them.
    GoalsSection(md, plan.order, TotalsOf(results, "generated"));
    // The last argument tells the section whether control settings were given for this run.
    ControlGoalsSection(md, results, !options.control.Empty());
    md << "\nBold marks the best value of a row. Ratios are the peer's CPU time per "
          "object-frame over ours.\n";
    return md.str();
}

// Replaces an existing file. One test at the end covers every step, because a stream that failed
// to open or to write stays in its failed state.
bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk may show only here; testing the stream before the
    // close would miss it.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

// With project /src/app as the working folder too, "docs/../eval-work" becomes "eval-work", while
// "/tmp/run" lies outside and comes back unchanged. The project folder itself becomes ".".
std::string ReportPath(const std::string& path, const std::string& project)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    // Normalising works on the text of the path alone: the file need not exist, and symbolic links
    // are not followed.
    const fs::path file = fs::absolute(path, failed).lexically_normal();
    const fs::path root = fs::absolute(project, failed).lexically_normal();
    if (failed || path.empty()) {
        return path;
    }
    const fs::path inside = file.lexically_relative(root);
    // An empty result means that no relative path exists, as between two Windows drives. Comparing
    // the whole first component, and not the first two characters, keeps a folder named "..data"
    // inside the project.
    if (inside.empty() || *inside.begin() == "..") {
        return path;
    }
    return inside.string();
}

// Returns 0 when the report is written, 1 on a failure, and the stop signal's own exit code when
// the run was interrupted.
int RunReport(const ReportOptions& options)
{
    // Asked for before the long run, so the report names the revision found at the start even if
    // the source tree changes meanwhile.
    const std::string commit = SourceRevision(options);
    std::string error;
    // The second folder is not tried when the first one fails, so the message belongs to the
    // folder that failed.
    if (!tktools::MakeFolders(options.outFolder, &error) ||
        !tktools::MakeFolders(options.workFolder, &error)) {
        std::fprintf(stderr, "report: %s\n", error.c_str());
        return 1;
    }
    // One thread for everyone: OpenCV's trackers would otherwise spread over
    // the cores while the library works on one.
    cv::setNumThreads(1);

    ReportPlan plan;
    std::vector<SequenceResult> results;
    // Taken before planning, so the time printed at the end covers preparing the clips as well as
    // running them.
    const double started = WallMs();
    const bool ran = PlanReport(options, &plan, &error) &&
                     RunSequences(options, plan, started, &results, &error);
    // A stop leaves the report and its plots unwritten; the work folder
    // keeps what the finished sequences wrote.
    if (tktools::StopRequested()) {
        std::fprintf(stderr, "report: %s; no report was written\n", tktools::StopReason());
        return tktools::StopExitCode();
    }
    // The plots come before the text because the Markdown links to their PNG files; if one cannot
    // be written, this run writes no report.md.
    if (!ran || !WritePlots(options, plan, results, &error)) {
        std::fprintf(stderr, "report: %s\n", error.c_str());
        return 1;
    }
    const std::string path = options.outFolder + "/report.md";
    if (!WriteText(path, ReportMarkdown(options, plan, results, commit))) {
        std::fprintf(stderr, "report: %s: cannot write the report\n", path.c_str());
        return 1;
    }
    if (!options.quiet) {
        // Milliseconds to seconds: 92400 ms is printed as 92 s.
        std::fprintf(stderr, "report: wrote %s (%.0f s)\n", path.c_str(),
                     (WallMs() - started) / 1e3);
    }
    return 0;
}

}  // namespace tkeval
