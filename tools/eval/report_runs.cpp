/*
 * Measures trackers over sequences, from the options to finished results. PlanReport loads the
 * inputs and creates the trackers; RunSequences then turns the plan into a list of pending
 * sequences and, for each, builds the frames, writes the inputs, and sends every tracker through
 * RunTracker and the scorer before the frames are freed. The same tracker objects serve sequence
 * after sequence, so a run must open with Begin, and their state changes although the plan is
 * passed as const. A failure or stop request ends the loop with its reason in the error; sequences
 * finished before it stay in the results.
 */
#include "tools/eval/report_runs.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <opencv2/videoio.hpp>

#include "tools/eval/eval_csv.h"
#include "tools/eval/sort_tracker.h"
#include "tools/eval/track_diagnosis.h"
#include "tools/frame_convert.h"
#include "tools/output_files.h"
#include "tools/stop_signal.h"

namespace tkeval {
namespace {

// CPU time of the calling thread alone, seconds and nanoseconds folded into milliseconds: 1 s and
// 500000 ns give 1000.5. Work that a tracker hands to other threads shows only in the wall time.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

std::vector<std::unique_ptr<EvalTracker>> MakeTrackers(const ReportOptions& options,
                                                       const std::string& logPath,
                                                       const std::string& controlXml)
{
    // Every tracker is constructed first and filtered afterwards, because the name to match comes
    // from the object itself.
    std::vector<std::unique_ptr<EvalTracker>> all;
    all.push_back(MakeLibraryTracker(logPath, controlXml));
    all.push_back(MakeOpencvPeer(OpencvKind::KCF, PeerMode::FIRST_DETECTION));
    all.push_back(MakeOpencvPeer(OpencvKind::KCF, PeerMode::RESTART));
    all.push_back(MakeOpencvPeer(OpencvKind::CSRT, PeerMode::FIRST_DETECTION));
    all.push_back(MakeOpencvPeer(OpencvKind::CSRT, PeerMode::RESTART));
    all.push_back(MakeSortPeer());
    all.push_back(MakeDetectionHold(10));
    std::vector<std::unique_ptr<EvalTracker>> chosen;
    for (auto& tracker : all) {
        if (Selected(options.trackers, tracker->Name())) {
            chosen.push_back(std::move(tracker));
        }
    }
    return chosen;
}

// The library once more with the default control file and once with each
// item of the tuned file that the defaults do not give, alone on top of
// them; `variants` names the items in the order of the runs after the first.
bool MakeAblation(const ReportOptions& options, const std::string& tunedXml,
                  std::vector<std::unique_ptr<EvalTracker>>* runs,
                  std::vector<AblationVariant>* variants, std::string* error)
{
    std::string defaultsXml;
    if (!tktools::ComposeControl(tktools::ControlSettings(), &defaultsXml, error) ||
        !AblationVariants(defaultsXml, tunedXml, variants, error)) {
        *error = "the ablation of the control file: " + *error;
        return false;
    }
    // The names given here become the keys of the results, and the ablation table builds the same
    // ones to find its rows.
    runs->push_back(MakeLibraryTracker(options.workFolder + "/library-defaults.log", defaultsXml,
                                       ABLATION_DEFAULTS));
    for (const AblationVariant& v : *variants) {
        runs->push_back(MakeLibraryTracker(options.workFolder + "/library-" + v.item.name + ".log",
                                           v.controlXml, ABLATION_PREFIX + v.item.name));
    }
    return true;
}

bool BuildGenerated(const ClipPhotos& photos, const ClipScript& script, DetectorSchedule schedule,
                    const std::string& set, Sequence* sequence, std::string* error)
{
    ClipRenderer renderer;
    if (!renderer.Load(photos, script, error)) {
        return false;
    }
    // A generated clip runs once per schedule, so its name carries the schedule to keep the work
    // folders apart. A timing clip has one schedule and keeps its plain name, which the cost plots
    // match by prefix.
    sequence->name = set == "timing" ? script.name : script.name + "-" + ScheduleName(schedule);
    sequence->set = set;
    sequence->what = script.what;
    sequence->width = script.width;
    sequence->height = script.height;
    sequence->frames.resize(static_cast<size_t>(script.frames));
    sequence->truth.resize(static_cast<size_t>(script.frames));
    sequence->detections.resize(static_cast<size_t>(script.frames));
    std::vector<double> visible;
    for (int32_t i = 0; i < script.frames; ++i) {
        size_t k = static_cast<size_t>(i);
        // Detect works from the truth and visibility that Render has just filled for this frame,
        // so the two calls cannot change places.
        renderer.Render(i, &sequence->frames[k], &sequence->truth[k], &visible);
        sequence->detections[k] = renderer.Detect(i, schedule, sequence->truth[k], visible);
    }
    return true;
}

bool WriteTimingCsv(const std::string& path, const std::vector<FrameTiming>& timing,
                    std::string* error)
{
    std::ofstream out(path, std::ios::trunc);
    out << "frame,wall_ms,cpu_ms,targets,mean_side,reported\n";
    for (const FrameTiming& t : timing) {
        out << t.frame << ',' << Fixed(t.wallMs, 4) << ',' << Fixed(t.cpuMs, 4) << ',' << t.targets
            << ',' << Fixed(t.meanSide, 1) << ',' << t.reported << '\n';
    }
    // Closing before the check flushes the buffer, so a disk that fills up at the last write is
    // reported too.
    out.close();
    if (!out) {
        *error = path + ": cannot write the file";
        return false;
    }
    return true;
}

// Flattens the per-frame rows into one list for each CSV. Truth and detections share the index, so
// the sequence must hold as many detection lists as truth lists.
bool WriteSequenceInputs(const Sequence& sequence, const std::string& folder, bool writeClip,
                         std::string* error)
{
    std::vector<GtEntry> truth;
    std::vector<DetEntry> dets;
    for (size_t i = 0; i < sequence.truth.size(); ++i) {
        truth.insert(truth.end(), sequence.truth[i].begin(), sequence.truth[i].end());
        dets.insert(dets.end(), sequence.detections[i].begin(), sequence.detections[i].end());
    }
    if (!WriteGroundTruthCsv(folder + "/groundtruth.csv", truth, error) ||
        !WriteDetectionCsv(folder + "/detections.csv", dets, error)) {
        return false;
    }
    if (writeClip) {
        cv::VideoWriter writer(folder + "/clip.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               25.0, cv::Size(sequence.width, sequence.height));
        if (!writer.isOpened()) {
            *error = folder + "/clip.avi: cannot write the clip";
            return false;
        }
        for (const cv::Mat& frame : sequence.frames) {
            writer.write(frame);
        }
    }
    return true;
}

// Runs one tracker over the sequence, scores it, writes its tracks and
// timings into the sequence's work folder and files its outcome in `result`.
bool RunAndScore(EvalTracker* tracker, const Sequence& sequence, const std::vector<GtEntry>& truth,
                 const std::string& folder, SequenceResult* result, std::string* error)
{
    RunOutcome run;
    run.tracker = tracker->Name();
    std::vector<TrackEntry> tracks;
    if (!RunTracker(tracker, sequence, &tracks, &run.timing, error)) {
        *error = run.tracker + " on " + sequence.name + ": " + *error;
        return false;
    }
    run.score = ScoreSequence(truth, tracks);
    if (run.tracker == OURS) {
        run.diagnosis = DiagnoseTracks(truth, tracks, sequence.detections);
    }
    // A row holds the tracker's own box and a smoothed one. If they are equal in every row, a
    // second score would repeat the first, so it is made only when some row differs, by however
    // little.
    bool smoothed = std::any_of(tracks.begin(), tracks.end(), [](const TrackEntry& e) {
        return e.rect.x != e.smooth.x || e.rect.y != e.smooth.y || e.rect.w != e.smooth.w ||
               e.rect.h != e.smooth.h;
    });
    if (smoothed) {
        ScoreOptions rect;
        rect.box = BoxChoice::TRACKER;
        run.trackerBox = ScoreSequence(truth, tracks, rect);
        run.hasTrackerBox = true;
    }
    if (!WriteTracksCsv(folder + "/" + run.tracker + ".tracks.csv", tracks, error) ||
        !WriteTimingCsv(folder + "/" + run.tracker + ".timing.csv", run.timing, error)) {
        return false;
    }
    // The name is copied into the map as the key before the outcome is moved. A second run of the
    // same name on this sequence would replace the first, and its timing file too.
    result->runs[run.tracker] = std::move(run);
    return true;
}

// A positive frame limit shortens clips and never lengthens them: with a limit of 100, a clip of
// 300 frames becomes 100 and one of 60 stays at 60. The timing clips do not pass through here.
std::vector<ClipScript> ChosenClips(const ReportOptions& options)
{
    std::vector<ClipScript> clips;
    for (ClipScript& clip : StandardClips()) {
        if (Selected(options.clips, clip.name)) {
            if (options.frames > 0) {
                clip.frames = std::min(clip.frames, options.frames);
            }
            clips.push_back(clip);
        }
    }
    return clips;
}

std::vector<DetectorSchedule> ChosenSchedules(const ReportOptions& options)
{
    std::vector<DetectorSchedule> schedules;
    for (DetectorSchedule s :
         {DetectorSchedule::EVERY_FRAME, DetectorSchedule::EVERY_THIRD, DetectorSchedule::GAPS}) {
        if (Selected(options.schedules, ScheduleName(s))) {
            schedules.push_back(s);
        }
    }
    return schedules;
}

// The trackers, and with a control file given the ablation's library runs.
bool PlanTrackers(const ReportOptions& options, ReportPlan* plan, std::string* error)
{
    std::string controlXml;
    if (!options.control.Empty() && !tktools::ComposeControl(options.control, &controlXml, error)) {
        return false;
    }
    plan->trackers = MakeTrackers(options, options.workFolder + "/library.log", controlXml);
    if (plan->trackers.empty()) {
        *error = "no tracker selected";
        return false;
    }
    for (const auto& t : plan->trackers) {
        plan->order.push_back(t->Name());
    }
    // The ablation compares against the main library run, so it needs that tracker among the
    // chosen ones as well as a control file. When it is off, the list of extra runs stays empty
    // and RunOneSequence has nothing more to do.
    plan->ablate = options.ablation && !options.control.Empty() &&
                   std::find(plan->order.begin(), plan->order.end(), OURS) != plan->order.end();
    return !plan->ablate ||
           MakeAblation(options, controlXml, &plan->ablation, &plan->variants, error);
}

// One sequence still to build: a generated clip on one schedule, or the
// real footage with every `footageEvery`-th frame's detections.
struct Pending {
    // Points into the plan's own clip lists, so those vectors must not change while pending
    // sequences exist. Null marks the real footage.
    const ClipScript* clip;
    DetectorSchedule schedule;
    std::string set;
    int32_t footageEvery;
};

// The order here is that of the results and progress lines: 4 clips on 3 schedules with 2 timing
// clips make 14 entries, and the footage comes after them.
std::vector<Pending> PendingSequences(const ReportPlan& plan)
{
    std::vector<Pending> pending;
    for (const ClipScript& clip : plan.clips) {
        for (DetectorSchedule s : plan.schedules) {
            pending.push_back({&clip, s, "generated", 0});
        }
    }
    for (const ClipScript& clip : plan.timingClips) {
        pending.push_back({&clip, DetectorSchedule::EVERY_THIRD, "timing", 0});
    }
    for (int32_t every : FOOTAGE_EVERY) {
        if (!plan.footage.frames.empty()) {
            pending.push_back({nullptr, DetectorSchedule::EVERY_FRAME, "footage", every});
        }
    }
    return pending;
}

bool BuildSequence(const ReportPlan& plan, const Pending& pending, Sequence* sequence,
                   std::string* error)
{
    if (pending.clip == nullptr) {
        return BuildFootage(plan.footage, pending.footageEvery, sequence);
    }
    return BuildGenerated(plan.photos, *pending.clip, pending.schedule, pending.set, sequence,
                          error);
}

// Every tracker (and, outside the cost curves' clips, every ablation run)
// on one sequence, its inputs and outputs written to the work folder.
bool RunOneSequence(const ReportOptions& options, const ReportPlan& plan, const Pending& pending,
                    SequenceResult* result, std::string* error)
{
    Sequence sequence;
    if (!BuildSequence(plan, pending, &sequence, error)) {
        return false;
    }
    // The sequence's name is also its folder, so two sequences of one name would write over each
    // other's files.
    std::string folder = options.workFolder + "/" + sequence.name;
    if (!tktools::MakeFolders(folder, error) ||
        !WriteSequenceInputs(sequence, folder, options.writeClips && sequence.set != "footage",
                             error)) {
        return false;
    }
    result->name = sequence.name;
    result->set = sequence.set;
    result->what = sequence.what;
    result->sweepValue = pending.clip != nullptr ? TimingClipValue(*pending.clip) : 0;
    result->frames = static_cast<int32_t>(sequence.frames.size());
    std::vector<GtEntry> truth;
    for (const auto& rows : sequence.truth) {
        truth.insert(truth.end(), rows.begin(), rows.end());
    }
    // Counts truth rows, not frames: two pets seen through 100 frames make 200.
    result->objectFrames = static_cast<int64_t>(truth.size());
    for (const auto& tracker : plan.trackers) {
        if (!RunAndScore(tracker.get(), sequence, truth, folder, result, error)) {
            return false;
        }
    }
    // The ablation's runs need no cost curves.
    for (size_t a = 0; sequence.set != "timing" && a < plan.ablation.size(); ++a) {
        if (!RunAndScore(plan.ablation[a].get(), sequence, truth, folder, result, error)) {
            return false;
        }
    }
    return true;
}

// startedMs must come from WallMs, as the two are subtracted. A tracker with no run on this
// sequence prints 0.00, like one that scored nothing.
void PrintProgress(size_t done, size_t total, const SequenceResult& result,
                   const std::vector<std::string>& order, double startedMs)
{
    std::fprintf(stderr, "[%zu/%zu] %-16s %5.0f s", done, total, result.name.c_str(),
                 (WallMs() - startedMs) / 1e3);
    for (const std::string& name : order) {
        auto run = result.runs.find(name);
        double auc = run == result.runs.end() ? 0.0 : run->second.score.overlap.SuccessAuc();
        std::fprintf(stderr, "  %s %.2f", name.c_str(), auc);
    }
    std::fprintf(stderr, "\n");
}

}  // namespace

double WallMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives one timing entry per frame, also for a frame where the tracker reports nothing. Both
// outputs are emptied first. End follows on a stop request as on a normal finish, but not when
// Begin fails.
bool RunTracker(EvalTracker* tracker, const Sequence& sequence, std::vector<TrackEntry>* tracks,
                std::vector<FrameTiming>* timing, std::string* error)
{
    tracks->clear();
    timing->clear();
    if (!tracker->Begin(sequence.width, sequence.height, error)) {
        return false;
    }
    std::vector<uint8_t> yuv;
    for (size_t i = 0; i < sequence.frames.size(); ++i) {
        if (tktools::StopRequested()) {
            tracker->End();
            *error = std::string(tktools::StopReason()) + " at frame " + std::to_string(i);
            return false;
        }
        // The conversion stays outside the clock readings, so no tracker is charged for it; both
        // pictures are ready whichever one the tracker reads.
        tktools::BgrToYuv420(sequence.frames[i], false, &yuv);
        FrameInput input;
        input.index = static_cast<int32_t>(i);
        input.bgr = &sequence.frames[i];
        input.yuv = &yuv;
        input.detections = &sequence.detections[i];
        // Step appends its boxes to the shared list, so the growth of the list is the number
        // reported for this frame: 40 rows before and 43 after give 3.
        size_t before = tracks->size();
        double cpu0 = ThreadCpuMs();
        double wall0 = WallMs();
        tracker->Step(input, tracks);
        double wall1 = WallMs();
        double cpu1 = ThreadCpuMs();
        FrameTiming t;
        t.frame = input.index;
        t.wallMs = wall1 - wall0;
        t.cpuMs = cpu1 - cpu0;
        // Capped at the thread's CPU time, so that taking the accelerator's share off cannot give
        // a negative cost: 7 ms claimed in a step of 5 ms counts as 5.
        t.acceleratorMs = std::min(tracker->LastAcceleratorMs(), t.cpuMs);
        t.targets = static_cast<int32_t>(sequence.truth[i].size());
        double sides = 0.0;
        for (const GtEntry& gt : sequence.truth[i]) {
            // The side of a square of the same area: a box of 64 by 36 has area 2304 and counts as
            // 48. A frame without targets gets 0 and avoids the division.
            sides += std::sqrt(gt.box.Area());
        }
        t.meanSide = t.targets > 0 ? sides / t.targets : 0.0;
        t.reported = static_cast<int32_t>(tracks->size() - before);
        timing->push_back(t);
    }
    tracker->End();
    return true;
}

bool PlanReport(const ReportOptions& options, ReportPlan* plan, std::string* error)
{
    if (!LoadClipPhotos(&plan->photos, error)) {
        return false;
    }
    plan->clips = ChosenClips(options);
    plan->schedules = ChosenSchedules(options);
    if (!PlanTrackers(options, plan, error)) {
        return false;
    }
    if (options.timingSweep) {
        plan->timingClips = TimingClips();
    }
    if (options.footage && !LoadFootage(options, &plan->footage, error)) {
        *error =
            "the real footage is part of the report and cannot be had (--no-footage leaves it "
            "out on purpose): " +
            *error;
        return false;
    }
    return true;
}

bool RunSequences(const ReportOptions& options, const ReportPlan& plan, double startedMs,
                  std::vector<SequenceResult>* results, std::string* error)
{
    const std::vector<Pending> pending = PendingSequences(plan);
    for (size_t p = 0; p < pending.size(); ++p) {
        // Checked between sequences as well, since RunTracker looks only while frames are running
        // and building the next sequence would be wasted work.
        if (tktools::StopRequested()) {
            *error = tktools::StopReason();
            return false;
        }
        SequenceResult result;
        if (!RunOneSequence(options, plan, pending[p], &result, error)) {
            return false;
        }
        if (!options.quiet) {
            PrintProgress(p + 1, pending.size(), result, plan.order, startedMs);
        }
        // Only a sequence that every run has completed is added, so the tables do not meet a
        // half-filled result.
        results->push_back(std::move(result));
    }
    return true;
}

}  // namespace tkeval
