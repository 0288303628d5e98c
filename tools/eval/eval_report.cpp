#include "tools/eval/eval_report.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <opencv2/core/utility.hpp>
#include <opencv2/core/version.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tools/data_files.h"
#include "tools/eval/control_ablation.h"
#include "tools/eval/eval_clips.h"
#include "tools/eval/eval_csv.h"
#include "tools/eval/eval_plot.h"
#include "tools/eval/sort_tracker.h"
#include "tools/eval/track_diagnosis.h"
#include "tools/frame_convert.h"
#include "tools/output_files.h"

#ifndef MULTITRACK_SOURCE_DIR
#define MULTITRACK_SOURCE_DIR "."
#endif

namespace tkeval {
namespace {

constexpr double LINK_IOU = 0.3;
const char* const OURS = "ours";
const char* const HOLD = "detector-hold";
const char* const KCF_RESTART = "kcf-restart";
const char* const CSRT_RESTART = "csrt-restart";
const char* const SORT = "sort";
// The ablation's runs of the library: the default control file, and each
// changed item of the tuned one alone on top of it.
const char* const ABLATION_DEFAULTS = "ours-defaults";
const char* const ABLATION_PREFIX = "ours+";
// Suffix of the totals of a tracker scored on its tracker box.
const char* const TRACKER_BOX = "#rect";
const char* const FOOTAGE_PACKAGE = "forensics-samples-files";
const char* const FOOTAGE_SUFFIX = "/movie1/VID_20191220_170832.mp4";
const char* const FOOTAGE_PATH =
    "/usr/share/forensics-samples/original-files/movie1/VID_20191220_170832.mp4";
// Frames with detections in the two footage sequences: every third, every tenth.
const int32_t FOOTAGE_EVERY[] = {3, 10};
// The detector's boxes on the real clip are truth only above this score.
const char* const FOOTAGE_MIN_SCORE = "0.2";

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double WallMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Selected(const std::vector<std::string>& wanted, const std::string& name)
{
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
}

std::string Fixed(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", digits, value);
    return text;
}

std::string Command(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

// Single quotes for the shell.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string CpuModel()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) == 0) {
            size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown processor";
}

std::vector<std::unique_ptr<EvalTracker>> MakeTrackers(const ReportOptions& options,
                                                       const std::string& logPath,
                                                       const std::string& controlXml)
{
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

bool BuildGenerated(const ClipPhotos& photos, const ClipScript& script, DetectorSchedule schedule,
                    const std::string& set, Sequence* sequence, std::string* error)
{
    ClipRenderer renderer;
    if (!renderer.Load(photos, script, error)) {
        return false;
    }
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
        renderer.Render(i, &sequence->frames[k], &sequence->truth[k], &visible);
        sequence->detections[k] = renderer.Detect(i, schedule, sequence->truth[k], visible);
    }
    return true;
}

struct Footage {
    std::vector<cv::Mat> frames;
    std::vector<DetEntry> allDetections;  // every frame: the truth
    std::string video;
    std::string note;
};

bool WritePpmFrames(const std::vector<cv::Mat>& frames, const std::string& folder,
                    std::string* error)
{
    if (!tktools::MakeFolders(folder, error)) {
        return false;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "/frame_%05zu.ppm", i);
        if (!cv::imwrite(folder + name, frames[i])) {
            *error = folder + name + ": cannot write the frame";
            return false;
        }
    }
    return true;
}

// Decodes the real clip and gets the detector's boxes on every frame, from
// the given CSV or from the node script.
bool LoadFootage(const ReportOptions& options, Footage* footage, std::string* error)
{
    footage->video = options.footageVideo.empty()
                         ? tktools::FindPackageFile(FOOTAGE_PACKAGE, FOOTAGE_SUFFIX, {FOOTAGE_PATH})
                         : options.footageVideo;
    if (footage->video.empty()) {
        *error = std::string("the real clip is missing; install the package ") + FOOTAGE_PACKAGE;
        return false;
    }
    cv::VideoCapture capture(footage->video);
    cv::Mat frame;
    while (capture.read(frame)) {
        int width = options.footageWidth & ~1;
        int height =
            static_cast<int>(std::lround(frame.rows * static_cast<double>(width) / frame.cols)) &
            ~1;
        cv::Mat scaled;
        cv::resize(frame, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        footage->frames.push_back(scaled);
    }
    if (footage->frames.empty()) {
        *error = footage->video + ": cannot decode the clip";
        return false;
    }
    std::string csv = options.footageDetections;
    if (csv.empty()) {
        std::string folder = options.workFolder + "/footage";
        csv = folder + "/detections_all_frames.csv";
        std::string width = std::to_string(footage->frames[0].cols);
        std::string stamp = folder + "/detections_all_frames.width";
        std::ifstream stampFile(stamp);
        std::string stampText;
        std::getline(stampFile, stampText);
        if (!tktools::FileExists(csv) || stampText != width) {
            std::string script = options.nodeScript.empty() ? std::string(MULTITRACK_SOURCE_DIR) +
                                                                  "/scripts/bodies/detect_bodies.js"
                                                            : options.nodeScript;
            if (!tktools::FileExists(script)) {
                *error = script + ": the body detector script is missing";
                return false;
            }
            if (!WritePpmFrames(footage->frames, folder + "/frames", error)) {
                return false;
            }
            std::string command = "node " + Quote(script) + " --frames " +
                                  Quote(folder + "/frames") + " --out " + Quote(csv) +
                                  " --min-score " + FOOTAGE_MIN_SCORE + " 2>&1";
            std::string output = Command(command + "; echo rc=$?");
            if (output.find("rc=0") == std::string::npos) {
                *error =
                    "the body detector failed (run npm ci --ignore-scripts in "
                    "scripts/bodies): " +
                    output;
                return false;
            }
            std::ofstream(stamp) << width << "\n";
            footage->note = output.substr(0, output.find("\nrc="));
        }
    }
    if (!ReadDetectionCsv(csv, &footage->allDetections, error)) {
        return false;
    }
    return true;
}

bool BuildFootage(const Footage& footage, int32_t every, Sequence* sequence)
{
    std::vector<GtEntry> truth = LinkDetections(footage.allDetections);
    sequence->name = "footage-" + std::to_string(every);
    sequence->set = "footage";
    sequence->what = "white dog on a tiled floor (real clip), detector on every " +
                     std::to_string(every) + (every == 3 ? "rd" : "th") + " frame";
    sequence->width = footage.frames[0].cols;
    sequence->height = footage.frames[0].rows;
    sequence->frames = footage.frames;
    size_t n = footage.frames.size();
    sequence->truth.assign(n, {});
    sequence->detections.assign(n, {});
    for (const GtEntry& row : truth) {
        if (row.frame >= 0 && static_cast<size_t>(row.frame) < n) {
            sequence->truth[static_cast<size_t>(row.frame)].push_back(row);
            if (row.frame % every == 0) {
                DetEntry d;
                d.frame = row.frame;
                d.label = row.label;
                d.box = row.box;
                d.objectId = row.objectId;
                sequence->detections[static_cast<size_t>(row.frame)].push_back(d);
            }
        }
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
    out.close();
    if (!out) {
        *error = path + ": cannot write the file";
        return false;
    }
    return true;
}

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

// ---- Aggregation -------------------------------------------------------

struct SequenceResult {
    std::string name;
    std::string set;
    std::string what;
    int32_t sweepValue = 0;  // pets of a count-N clip, side of a size-S clip
    int32_t frames = 0;
    int64_t objectFrames = 0;
    std::map<std::string, RunOutcome> runs;  // by tracker
};

struct Totals {
    int sequences = 0;
    double aucSum = 0.0;
    double precisionSum = 0.0;
    double motaSum = 0.0;
    double idf1Sum = 0.0;
    MotTally mot;
    OverlapTally overlap;
    std::vector<double> curveSum = std::vector<double>(SUCCESS_STEPS, 0.0);
    int64_t frames = 0;
    int64_t objectFrames = 0;
    double cpuMs = 0.0;
    double wallMs = 0.0;
    double acceleratorMs = 0.0;

    void Add(const RunOutcome& run, int64_t sequenceObjectFrames)
    {
        ++sequences;
        aucSum += run.score.overlap.SuccessAuc();
        precisionSum += run.score.overlap.Precision();
        motaSum += run.score.mot.Mota();
        idf1Sum += run.score.mot.Idf1();
        mot.Merge(run.score.mot);
        overlap.Merge(run.score.overlap);
        std::vector<double> curve = run.score.overlap.SuccessCurve();
        for (int i = 0; i < SUCCESS_STEPS; ++i) {
            curveSum[static_cast<size_t>(i)] += curve[static_cast<size_t>(i)];
        }
        frames += static_cast<int64_t>(run.timing.size());
        objectFrames += sequenceObjectFrames;
        for (const FrameTiming& t : run.timing) {
            cpuMs += t.cpuMs;
            wallMs += t.wallMs;
            acceleratorMs += t.acceleratorMs;
        }
    }
    double Mean(double sum) const { return sequences > 0 ? sum / sequences : 0.0; }
    double CpuPerFrame() const { return frames > 0 ? cpuMs / static_cast<double>(frames) : 0.0; }
    double WallPerFrame() const { return frames > 0 ? wallMs / static_cast<double>(frames) : 0.0; }
    // Microseconds of CPU per visible object and frame.
    double CpuPerObjectFrameUs() const
    {
        return objectFrames > 0 ? 1e3 * cpuMs / static_cast<double>(objectFrames) : 0.0;
    }
    // The same without the accelerator's share.
    Totals WithoutAccelerator() const
    {
        Totals t = *this;
        t.cpuMs -= acceleratorMs;
        t.wallMs -= acceleratorMs;
        t.acceleratorMs = 0.0;
        return t;
    }
};

// A sequence of the schedule ("every", "third", "gaps"; "" for any): its
// name ends in "-" and the schedule.
bool OfSchedule(const std::string& name, const std::string& schedule)
{
    const std::string suffix = "-" + schedule;
    return schedule.empty() ||
           (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// Totals per tracker (and per tracker scored on its tracker box) over the
// sequences `wanted` takes.
std::map<std::string, Totals> TotalsWhere(const std::vector<SequenceResult>& results,
                                          const std::function<bool(const SequenceResult&)>& wanted)
{
    std::map<std::string, Totals> totals;
    for (const SequenceResult& r : results) {
        if (!wanted(r)) {
            continue;
        }
        for (const auto& [tracker, run] : r.runs) {
            totals[tracker].Add(run, r.objectFrames);
            if (run.hasTrackerBox) {
                RunOutcome alternative = run;
                alternative.score = run.trackerBox;
                totals[tracker + TRACKER_BOX].Add(alternative, r.objectFrames);
            }
        }
    }
    return totals;
}

std::map<std::string, Totals> TotalsOf(const std::vector<SequenceResult>& results,
                                       const std::string& set, const std::string& schedule = "")
{
    return TotalsWhere(results, [&](const SequenceResult& r) {
        return r.set == set && OfSchedule(r.name, schedule);
    });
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
    result->runs[run.tracker] = std::move(run);
    return true;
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
    runs->push_back(MakeLibraryTracker(options.workFolder + "/library-defaults.log", defaultsXml,
                                       ABLATION_DEFAULTS));
    for (const AblationVariant& v : *variants) {
        runs->push_back(MakeLibraryTracker(options.workFolder + "/library-" + v.item.name + ".log",
                                           v.controlXml, ABLATION_PREFIX + v.item.name));
    }
    return true;
}

// ---- Plots -------------------------------------------------------------

bool PlotSuccess(const std::string& path, const std::string& title,
                 const std::vector<std::string>& order, const std::map<std::string, Totals>& totals,
                 std::string* error)
{
    PlotLayout layout;
    layout.title = title;
    layout.xLabel = "IoU threshold";
    layout.yLabel = "success rate (share of object-frames)";
    std::vector<PlotSeries> series;
    for (size_t i = 0; i < order.size(); ++i) {
        auto found = totals.find(order[i]);
        if (found == totals.end()) {
            continue;
        }
        const Totals& t = found->second;
        PlotSeries s;
        s.name = order[i] + " " + Fixed(t.Mean(t.aucSum), 3);
        s.colour = SeriesColour(static_cast<int>(i));
        for (int k = 0; k < SUCCESS_STEPS; ++k) {
            s.x.push_back(static_cast<double>(k) / (SUCCESS_STEPS - 1));
            s.y.push_back(t.Mean(t.curveSum[static_cast<size_t>(k)]));
        }
        series.push_back(s);
    }
    return SavePlot(path, layout, series, error);
}

void LogRange(const std::vector<PlotSeries>& series, double* low, double* high)
{
    *low = 1e300;
    *high = 0.0;
    for (const PlotSeries& s : series) {
        for (double y : s.y) {
            if (y > 0) {
                *low = std::min(*low, y);
                *high = std::max(*high, y);
            }
        }
    }
    if (*high <= 0) {
        *low = 0.01;
        *high = 1.0;
    }
    *low = std::pow(10.0, std::floor(std::log10(*low)));
    *high = std::pow(10.0, std::ceil(std::log10(*high)));
}

double MetricCpuOf(const RunOutcome& r)
{
    double sum = 0.0;
    for (const FrameTiming& t : r.timing) {
        sum += t.cpuMs;
    }
    return r.timing.empty() ? 0.0 : sum / static_cast<double>(r.timing.size());
}

// Mean CPU ms per frame of each tracker over the timing clips whose name
// starts with `prefix`, against the clip's value.
bool PlotSweep(const std::string& path, const std::string& prefix, const PlotLayout& base,
               const std::vector<std::string>& order, const std::vector<SequenceResult>& results,
               std::string* error)
{
    std::vector<PlotSeries> series;
    double low = 1e300;
    double high = 0.0;
    for (size_t i = 0; i < order.size(); ++i) {
        PlotSeries s;
        s.name = order[i];
        s.colour = SeriesColour(static_cast<int>(i));
        for (const SequenceResult& r : results) {
            auto run = r.runs.find(order[i]);
            if (r.set != "timing" || r.name.rfind(prefix, 0) != 0 || run == r.runs.end()) {
                continue;
            }
            s.x.push_back(r.sweepValue);
            s.y.push_back(MetricCpuOf(run->second));
            low = std::min(low, static_cast<double>(r.sweepValue));
            high = std::max(high, static_cast<double>(r.sweepValue));
        }
        series.push_back(s);
    }
    PlotLayout layout = base;
    layout.logY = true;
    LogRange(series, &layout.yMin, &layout.yMax);
    if (high > 0 && !layout.logX) {
        layout.xMin = 0;
        layout.xMax = high;
    }
    return SavePlot(path, layout, series, error);
}

// ---- Markdown ----------------------------------------------------------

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
        auto rect = totals.find(name + TRACKER_BOX);
        if (rect != totals.end()) {
            md << "| " << name << ", scored on its tracker box | " << QualityCells(rect->second)
               << " | | | | |\n";
        }
        if (t.acceleratorMs > 0) {
            Totals host = t.WithoutAccelerator();
            md << "| " << name << ", executor excluded | | | | | | | | "
               << Fixed(host.CpuPerFrame(), 3) << " | " << Fixed(host.WallPerFrame(), 3) << " | "
               << Fixed(host.CpuPerObjectFrameUs(), 1) << " | "
               << " - |\n";
        }
    }
}

using Metric = double (*)(const RunOutcome&);

// Which value of a row is bold.
enum class Best { HIGHER, LOWER, NEAREST_ZERO };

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
            md << ' ' << (Fixed(v, digits) == Fixed(best, digits) ? "**" + text + "**" : text)
               << " |";
        }
        md << "\n";
    }
}

double MetricAuc(const RunOutcome& r)
{
    return r.score.overlap.SuccessAuc();
}
double MetricPrecision(const RunOutcome& r)
{
    return r.score.overlap.Precision();
}
double MetricMota(const RunOutcome& r)
{
    return r.score.mot.Mota();
}
double MetricIdsw(const RunOutcome& r)
{
    return static_cast<double>(r.score.mot.idSwitches);
}
double MetricIdf1(const RunOutcome& r)
{
    return r.score.mot.Idf1();
}
double MetricCpu(const RunOutcome& r)
{
    return MetricCpuOf(r);
}
double MetricOffsetX(const RunOutcome& r)
{
    return r.score.overlap.MeanOffsetX();
}
double MetricOffsetY(const RunOutcome& r)
{
    return r.score.overlap.MeanOffsetY();
}

std::string Verdict(bool met)
{
    return met ? "**met**" : "**not met**";
}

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
    double bestAuc = -1.0;
    for (const std::string& name : order) {
        auto t = totals.find(name);
        if (name == OURS || t == totals.end()) {
            continue;
        }
        double auc = t->second.Mean(t->second.aucSum);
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

// One goal of the control file: ours on one measure over the sequences of
// one scope, against each of `peers` (scaled by `factor`; a tie meets it
// only with `orEqual`) or, where `level` is set, against that fixed level.
struct ControlGoal {
    std::string text;
    std::string set;    // "generated" or "footage"
    std::string scope;  // generated: a schedule, "" for all; footage: one sequence, "" for all
    Metric perSequence;
    bool higherIsBetter;
    std::vector<std::string> peers;
    bool orEqual = false;
    double factor = 1.0;
    double level = std::nan("");
};

bool InScope(const SequenceResult& r, const ControlGoal& goal)
{
    if (r.set != goal.set) {
        return false;
    }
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

double TotalsMetric(const Totals& t, Metric perSequence)
{
    if (perSequence == MetricIdsw) {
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
    return t.Mean(t.aucSum);
}

int GoalDigits(const ControlGoal& goal)
{
    return goal.perSequence == MetricIdsw ? 0 : 3;
}

// Ours against one bound: a peer's value times the factor, or the level.
bool Meets(const ControlGoal& goal, double ours, double bound)
{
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
        if (!InScope(r, goal) || ours == r.runs.end() ||
            (!against.empty() && other == r.runs.end())) {
            continue;
        }
        double a = goal.perSequence(ours->second);
        double b = against.empty() ? goal.level : goal.factor * goal.perSequence(other->second);
        bool decides = switches ? a > 0 && a >= b : !Meets(goal, a, b);
        if (decides) {
            list += (list.empty() ? "" : ", ") + r.name + " (" + Fixed(a, GoalDigits(goal)) +
                    " against " + Fixed(b, GoalDigits(goal)) + ")";
            cited->insert(r.name);
        }
    }
    why << "- " << goal.text << " (" << ScopeName(goal) << "), against "
        << (against.empty() ? "the level" : against) << ": "
        << (list.empty() ? "no single sequence" : list) << "\n";
}

// One row of the goals' table; what decides a missed goal goes to `why`.
void GoalRow(std::ostringstream& md, std::ostringstream& why, const ControlGoal& goal,
             const std::vector<SequenceResult>& results, std::set<std::string>* cited)
{
    std::map<std::string, Totals> totals =
        TotalsWhere(results, [&](const SequenceResult& r) { return InScope(r, goal); });
    auto ours = totals.find(OURS);
    if (ours == totals.end()) {
        return;
    }
    const int digits = GoalDigits(goal);
    const double ourValue = TotalsMetric(ours->second, goal.perSequence);
    std::ostringstream measured;
    measured << "ours " << Fixed(ourValue, digits);
    bool measuredAny = false;
    std::vector<std::string> missed;
    if (!std::isnan(goal.level)) {
        measuredAny = true;
        if (!Meets(goal, ourValue, goal.level)) {
            missed.push_back("");
        }
    }
    for (const std::string& peer : goal.peers) {
        auto t = totals.find(peer);
        if (t == totals.end()) {
            continue;
        }
        measuredAny = true;
        double value = TotalsMetric(t->second, goal.perSequence);
        measured << ", " << peer << " " << Fixed(value, digits);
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
    for (int32_t every : FOOTAGE_EVERY) {
        ControlGoal real{"success AUC at least 0.90",
                         "footage",
                         "footage-" + std::to_string(every),
                         MetricAuc,
                         true,
                         {}};
        real.level = 0.90;
        goals.push_back(real);
    }
    return goals;
}

std::vector<ControlGoal> DefaultGoals(const std::vector<std::string>& peers)
{
    const std::string g = "generated";
    std::vector<ControlGoal> goals;
    for (const auto& [scope, level] : {std::pair<const char*, double>{"every", 0.86}, {"", 0.72}}) {
        ControlGoal auc{
            "mean success AUC at least " + Fixed(level, 2), g, scope, MetricAuc, true, {}};
        auc.level = level;
        goals.push_back(auc);
    }
    for (const char* schedule : {"every", "third"}) {
        goals.push_back(
            {"fewer ID switches than the peers", g, schedule, MetricIdsw, false, peers});
        goals.push_back({"MOTA above the peers'", g, schedule, MetricMota, true, peers});
        goals.push_back({"IDF1 above the peers'", g, schedule, MetricIdf1, true, peers});
    }
    goals.push_back({"mean success AUC above detector-hold's", g, "", MetricAuc, true, {HOLD}});
    return goals;
}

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
    std::ostringstream why;
    std::set<std::string> cited;
    for (const ControlGoal& goal : goals) {
        GoalRow(md, why, goal, results, &cited);
    }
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
    for (const SequenceResult& r : results) {
        auto ours = r.runs.find(OURS);
        if (cited.count(r.name) != 0 && ours != r.runs.end()) {
            md << "- " << r.name << ": " << ours->second.diagnosis << ".\n";
        }
    }
}

// One row of the ablation: a run of the library over the generated clips
// (all, then each schedule) and the real clip.
void AblationRow(std::ostringstream& md, const std::string& label, const std::string& run,
                 const std::vector<SequenceResult>& results)
{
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
    md << " | " << (r == real.end() ? "-" : Fixed(r->second.Mean(r->second.aucSum), 3)) << " | "
       << Fixed(t.CpuPerFrame(), 3) << " |\n";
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
    AblationRow(md, "all of this run's file (ours)", OURS, results);
}

// The source revision measured, asked before the run writes its own files
// (the committed report among them) into the tree.
std::string SourceRevision(const ReportOptions& options)
{
    if (!options.revision.empty()) {
        return options.revision;
    }
    std::string git = std::string("git -C ") + Quote(MULTITRACK_SOURCE_DIR);
    std::string commit = Command(git + " rev-parse --short HEAD 2>/dev/null");
    if (!commit.empty() &&
        !Command(git + " status --porcelain --untracked-files=no 2>/dev/null").empty()) {
        commit += " with uncommitted changes";
    }
    return commit;
}

}  // namespace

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
        tktools::BgrToYuv420(sequence.frames[i], false, &yuv);
        FrameInput input;
        input.index = static_cast<int32_t>(i);
        input.bgr = &sequence.frames[i];
        input.yuv = &yuv;
        input.detections = &sequence.detections[i];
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
        t.acceleratorMs = std::min(tracker->LastAcceleratorMs(), t.cpuMs);
        t.targets = static_cast<int32_t>(sequence.truth[i].size());
        double sides = 0.0;
        for (const GtEntry& gt : sequence.truth[i]) {
            sides += std::sqrt(gt.box.Area());
        }
        t.meanSide = t.targets > 0 ? sides / t.targets : 0.0;
        t.reported = static_cast<int32_t>(tracks->size() - before);
        timing->push_back(t);
    }
    tracker->End();
    return true;
}

void AttachObjectIds(const std::vector<GtEntry>& truth, std::vector<DetEntry>* detections)
{
    std::vector<Box> boxes;
    std::vector<int32_t> labels;
    for (const GtEntry& gt : truth) {
        boxes.push_back(gt.box);
        labels.push_back(gt.label);
    }
    std::vector<int> pair = AssociateByIou(boxes, labels, *detections, LINK_IOU);
    for (DetEntry& d : *detections) {
        d.objectId = -1;
    }
    for (size_t i = 0; i < truth.size(); ++i) {
        if (pair[i] >= 0) {
            (*detections)[static_cast<size_t>(pair[i])].objectId = truth[i].objectId;
        }
    }
}

std::vector<GtEntry> LinkDetections(const std::vector<DetEntry>& detections)
{
    std::map<int32_t, std::vector<DetEntry>> byFrame;
    for (const DetEntry& d : detections) {
        byFrame[d.frame].push_back(d);
    }
    std::vector<GtEntry> truth;
    std::vector<GtEntry> previous;
    int32_t previousFrame = 0;
    int32_t nextId = 1;
    for (auto& [frame, dets] : byFrame) {
        // Only consecutive frames link; a frame without boxes breaks the chain.
        if (frame != previousFrame + 1) {
            previous.clear();
        }
        std::vector<DetEntry> linked = dets;
        AttachObjectIds(previous, &linked);
        std::vector<GtEntry> current;
        for (const DetEntry& d : linked) {
            GtEntry row;
            row.frame = frame;
            row.objectId = d.objectId >= 0 ? d.objectId : nextId++;
            row.label = d.label;
            row.box = d.box;
            current.push_back(row);
            truth.push_back(row);
        }
        previous = current;
        previousFrame = frame;
    }
    return truth;
}

// The packaged clip by its file and package; a clip given on the command
// line by its path.
std::string FootageName(const ReportOptions& options, const Footage& footage)
{
    if (!options.footageVideo.empty()) {
        return "`" + ReportPath(footage.video, MULTITRACK_SOURCE_DIR) + "`";
    }
    return "`" + std::filesystem::path(footage.video).filename().string() + "` (package " +
           FOOTAGE_PACKAGE + ")";
}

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
        if (item.second >= 0) {
            line << ", `" << item.first << "` " << item.second;
        }
    }
    line << ".\n\n";
    return line.str();
}

std::string ReportPath(const std::string& path, const std::string& project)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path file = fs::absolute(path, failed).lexically_normal();
    const fs::path root = fs::absolute(project, failed).lexically_normal();
    if (failed || path.empty()) {
        return path;
    }
    const fs::path inside = file.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..") {
        return path;
    }
    return inside.string();
}

int RunReport(const ReportOptions& options)
{
    const std::string commit = SourceRevision(options);
    std::string error;
    if (!tktools::MakeFolders(options.outFolder, &error) ||
        !tktools::MakeFolders(options.workFolder, &error)) {
        std::fprintf(stderr, "report: %s\n", error.c_str());
        return 1;
    }
    // One thread for everyone: OpenCV's trackers would otherwise spread over
    // the cores while the library works on one.
    cv::setNumThreads(1);

    ClipPhotos photos;
    if (!LoadClipPhotos(&photos, &error)) {
        std::fprintf(stderr, "report: %s\n", error.c_str());
        return 1;
    }
    std::vector<ClipScript> clips;
    for (ClipScript& clip : StandardClips()) {
        if (Selected(options.clips, clip.name)) {
            if (options.frames > 0) {
                clip.frames = std::min(clip.frames, options.frames);
            }
            clips.push_back(clip);
        }
    }
    std::vector<DetectorSchedule> schedules;
    for (DetectorSchedule s :
         {DetectorSchedule::EVERY_FRAME, DetectorSchedule::EVERY_THIRD, DetectorSchedule::GAPS}) {
        if (Selected(options.schedules, ScheduleName(s))) {
            schedules.push_back(s);
        }
    }
    std::string controlXml;
    if (!options.control.Empty() &&
        !tktools::ComposeControl(options.control, &controlXml, &error)) {
        std::fprintf(stderr, "report: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<EvalTracker>> trackers =
        MakeTrackers(options, options.workFolder + "/library.log", controlXml);
    if (trackers.empty()) {
        std::fprintf(stderr, "report: no tracker selected\n");
        return 1;
    }
    std::vector<std::string> order;
    for (const auto& t : trackers) {
        order.push_back(t->Name());
    }
    std::vector<std::unique_ptr<EvalTracker>> ablation;
    std::vector<AblationVariant> variants;
    const bool ablate = options.ablation && !options.control.Empty() &&
                        std::find(order.begin(), order.end(), OURS) != order.end();
    if (ablate && !MakeAblation(options, controlXml, &ablation, &variants, &error)) {
        std::fprintf(stderr, "report: %s\n", error.c_str());
        return 1;
    }

    // Sequences are built one at a time: a clip's frames stay in memory
    // only while its trackers run.
    struct Pending {
        const ClipScript* clip;
        DetectorSchedule schedule;
        std::string set;
        int32_t footageEvery;
    };
    std::vector<Pending> pending;
    for (const ClipScript& clip : clips) {
        for (DetectorSchedule s : schedules) {
            pending.push_back({&clip, s, "generated", 0});
        }
    }
    std::vector<ClipScript> timingClips;
    if (options.timingSweep) {
        timingClips = TimingClips();
    }
    for (const ClipScript& clip : timingClips) {
        pending.push_back({&clip, DetectorSchedule::EVERY_THIRD, "timing", 0});
    }
    Footage footage;
    if (options.footage) {
        if (LoadFootage(options, &footage, &error)) {
            for (int32_t every : FOOTAGE_EVERY) {
                pending.push_back({nullptr, DetectorSchedule::EVERY_FRAME, "footage", every});
            }
        } else {
            std::fprintf(stderr,
                         "report: the real footage is part of the report and cannot be had "
                         "(--no-footage leaves it out on purpose): %s\n",
                         error.c_str());
            return 1;
        }
    }

    std::vector<SequenceResult> results;
    double started = WallMs();
    for (size_t p = 0; p < pending.size(); ++p) {
        Sequence sequence;
        if (pending[p].clip != nullptr) {
            if (!BuildGenerated(photos, *pending[p].clip, pending[p].schedule, pending[p].set,
                                &sequence, &error)) {
                std::fprintf(stderr, "report: %s\n", error.c_str());
                return 1;
            }
        } else {
            BuildFootage(footage, pending[p].footageEvery, &sequence);
        }
        std::string folder = options.workFolder + "/" + sequence.name;
        if (!tktools::MakeFolders(folder, &error) ||
            !WriteSequenceInputs(sequence, folder, options.writeClips && sequence.set != "footage",
                                 &error)) {
            std::fprintf(stderr, "report: %s\n", error.c_str());
            return 1;
        }
        SequenceResult result;
        result.name = sequence.name;
        result.set = sequence.set;
        result.what = sequence.what;
        result.sweepValue = pending[p].clip != nullptr ? TimingClipValue(*pending[p].clip) : 0;
        result.frames = static_cast<int32_t>(sequence.frames.size());
        std::vector<GtEntry> truth;
        for (const auto& rows : sequence.truth) {
            truth.insert(truth.end(), rows.begin(), rows.end());
        }
        result.objectFrames = static_cast<int64_t>(truth.size());
        for (auto& tracker : trackers) {
            if (!RunAndScore(tracker.get(), sequence, truth, folder, &result, &error)) {
                std::fprintf(stderr, "report: %s\n", error.c_str());
                return 1;
            }
        }
        // The ablation's runs need no cost curves.
        for (size_t a = 0; sequence.set != "timing" && a < ablation.size(); ++a) {
            if (!RunAndScore(ablation[a].get(), sequence, truth, folder, &result, &error)) {
                std::fprintf(stderr, "report: %s\n", error.c_str());
                return 1;
            }
        }
        if (!options.quiet) {
            std::fprintf(stderr, "[%zu/%zu] %-16s %5.0f s", p + 1, pending.size(),
                         sequence.name.c_str(), (WallMs() - started) / 1e3);
            for (const std::string& name : order) {
                const RunOutcome& r = result.runs[name];
                std::fprintf(stderr, "  %s %.2f", name.c_str(), r.score.overlap.SuccessAuc());
            }
            std::fprintf(stderr, "\n");
        }
        results.push_back(std::move(result));
    }

    // ---- The report ----
    std::map<std::string, Totals> generated = TotalsOf(results, "generated");
    std::map<std::string, Totals> real = TotalsOf(results, "footage");
    if (!generated.empty() &&
        !PlotSuccess(options.outFolder + "/success_generated.png",
                     "Success curves, generated clips (mean over sequences; legend: AUC)", order,
                     generated, &error)) {
        std::fprintf(stderr, "report: %s\n", error.c_str());
        return 1;
    }
    if (!timingClips.empty()) {
        PlotLayout counts;
        counts.title =
            "CPU time per frame against pets in view (64 px pets, detector every 3rd frame)";
        counts.xLabel = "pets in the frame";
        counts.yLabel = "mean CPU ms per frame (log)";
        counts.xStep = 1;
        PlotLayout sizes;
        sizes.title = "CPU time per frame against target size (one pet, detector every 3rd frame)";
        sizes.xLabel = "target width in pixels (log)";
        sizes.yLabel = "mean CPU ms per frame (log)";
        sizes.logX = true;
        sizes.xMin = 20;
        sizes.xMax = 400;
        if (!PlotSweep(options.outFolder + "/latency_targets.png", "count-", counts, order, results,
                       &error) ||
            !PlotSweep(options.outFolder + "/latency_size.png", "size-", sizes, order, results,
                       &error)) {
            std::fprintf(stderr, "report: %s\n", error.c_str());
            return 1;
        }
    }
    if (!real.empty() &&
        !PlotSuccess(options.outFolder + "/success_footage.png",
                     "Success curves, real footage (mean over sequences; legend: AUC)", order, real,
                     &error)) {
        std::fprintf(stderr, "report: %s\n", error.c_str());
        return 1;
    }

    std::ostringstream md;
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

    md << "## Generated clips\n\n";
    md << "Cut-outs of real pet photographs (";
    for (size_t i = 0; i < photos.sources.size(); ++i) {
        md << (i ? "; " : "") << photos.sources[i];
    }
    md << ") moved over a real background with exact ground truth, 640 x 360, 120 frames "
          "each. The simulated detector jitters the truth box (up to 4 % in position, 6 % in "
          "size), misses 8 % of boxes and any pet less than half in view, and adds a false "
          "pet box on 2 % of its frames. Each clip runs with the detector on every frame "
          "(`-every`), on every third frame (`-third`), and in bursts of 5 frames followed "
          "by 20 frames without detections (`-gaps`).\n\n";
    md << "| clip | content |\n|---|---|\n";
    for (const ClipScript& clip : clips) {
        md << "| " << clip.name << " | " << clip.what << " |\n";
    }
    if (!generated.empty()) {
        md << "\n### Mean over the " << generated.begin()->second.sequences
           << " generated sequences\n\n";
        MeanTable(md, order, generated);
        md << "\n![success curves](success_generated.png)\n";
        for (DetectorSchedule s : schedules) {
            std::map<std::string, Totals> part = TotalsOf(results, "generated", ScheduleName(s));
            md << "\n### Detector schedule `" << ScheduleName(s) << "`\n\n";
            MeanTable(md, order, part);
        }
        md << "\n### Per sequence\n";
        PerSequenceTable(md, "Success AUC", "generated", order, results, MetricAuc, 3,
                         Best::HIGHER);
        PerSequenceTable(md, "Precision at 20 px", "generated", order, results, MetricPrecision, 3,
                         Best::HIGHER);
        PerSequenceTable(md, "MOTA", "generated", order, results, MetricMota, 3, Best::HIGHER);
        PerSequenceTable(md, "ID switches", "generated", order, results, MetricIdsw, 0,
                         Best::LOWER);
        PerSequenceTable(md, "IDF1", "generated", order, results, MetricIdf1, 3, Best::HIGHER);
        PerSequenceTable(md, "Mean signed centre offset x, px", "generated", order, results,
                         MetricOffsetX, 2, Best::NEAREST_ZERO);
        PerSequenceTable(md, "Mean signed centre offset y, px", "generated", order, results,
                         MetricOffsetY, 2, Best::NEAREST_ZERO);
        PerSequenceTable(md, "CPU ms per frame", "generated", order, results, MetricCpu, 3,
                         Best::LOWER);
    }
    if (!timingClips.empty()) {
        md << "\n## Cost against pets in view and target size\n\n"
           << "Separate clips made for the cost curves only (not scored above): `count-N` "
              "holds N pets of 64 pixels on lanes of their own, `size-S` one pet S pixels "
              "wide; 60 frames each, detector on every third frame. The library holds at most "
              "three heads, so five pets (three heads, two bodies) is the most it can follow "
              "here.\n\n"
           << "![latency against targets](latency_targets.png)\n\n"
           << "![latency against size](latency_size.png)\n";
        PerSequenceTable(md, "CPU ms per frame", "timing", order, results, MetricCpu, 3,
                         Best::LOWER);
    }

    md << "\n## Real footage\n\n";
    if (real.empty()) {
        md << "Left out of this run on request (`--no-footage`).\n";
    } else {
        md << FootageName(options, footage) << ", " << footage.frames.size() << " frames scaled to "
           << footage.frames[0].cols << " x " << footage.frames[0].rows
           << ". Body boxes from the COCO CenterNet of @vladmandic/human on TF.js "
              "(scripts/bodies/detect_bodies.js, score at least "
           << FOOTAGE_MIN_SCORE
           << ", cat and dog boxes of one animal merged). No hand-made truth exists for this "
              "clip: the detector's boxes on every frame stand in for it, and the trackers get "
              "only every 3rd or every 10th frame's boxes. On those frames a tracker that takes "
              "the detection scores perfectly, so these figures say how well the frames in "
              "between are bridged.\n\n";
        MeanTable(md, order, real);
        PerSequenceTable(md, "Success AUC", "footage", order, results, MetricAuc, 3, Best::HIGHER);
        PerSequenceTable(md, "IDF1", "footage", order, results, MetricIdf1, 3, Best::HIGHER);
        PerSequenceTable(md, "Mean signed centre offset x, px", "footage", order, results,
                         MetricOffsetX, 2, Best::NEAREST_ZERO);
        PerSequenceTable(md, "Mean signed centre offset y, px", "footage", order, results,
                         MetricOffsetY, 2, Best::NEAREST_ZERO);
        PerSequenceTable(md, "CPU ms per frame", "footage", order, results, MetricCpu, 3,
                         Best::LOWER);
        md << "\n![success curves, footage](success_footage.png)\n";
    }
    if (ablate) {
        AblationSection(md, variants, results);
    }
    GoalsSection(md, order, generated);
    ControlGoalsSection(md, results, !options.control.Empty());
    md << "\nBold marks the best value of a row. Ratios are the peer's CPU time per "
          "object-frame over ours.\n";

    std::string path = options.outFolder + "/report.md";
    std::ofstream out(path, std::ios::trunc);
    out << md.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "report: %s: cannot write the report\n", path.c_str());
        return 1;
    }
    if (!options.quiet) {
        std::fprintf(stderr, "report: wrote %s (%.0f s)\n", path.c_str(),
                     (WallMs() - started) / 1e3);
    }
    return 0;
}

}  // namespace tkeval
