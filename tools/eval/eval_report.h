// The comparison run: the library and its peers on the generated clips and
// on real footage, scored and timed in one process, written as a Markdown
// report with PNG plots.
//
// Work files (per sequence: groundtruth.csv, detections.csv, and per tracker
// <name>.tracks.csv and <name>.timing.csv) go to the work folder, so that any
// run can be scored again with `multitrack score`.
#ifndef TK_EVAL_EVAL_REPORT_H
#define TK_EVAL_EVAL_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/control_file.h"
#include "tools/eval/eval_trackers.h"
#include "tools/eval/eval_types.h"
#include "tools/eval/scorer.h"

namespace tkeval {

struct ReportOptions {
    std::string outFolder = "docs/report";
    std::string workFolder = "eval-work";
    std::vector<std::string> clips;      // empty: all of StandardClips()
    std::vector<std::string> schedules;  // empty: every, third, gaps
    std::vector<std::string> trackers;   // empty: all
    int32_t frames = 0;                  // above 0: cut every clip to this many frames
    bool footage = true;
    std::string footageVideo;       // empty: the clip of forensics-samples-files
    std::string footageDetections;  // empty: made by the node script into the work folder
    std::string nodeScript;         // empty: scripts/bodies/detect_bodies.js of the source tree
    int32_t footageWidth = 960;
    bool timingSweep = true;  // the count-N and size-S clips for the cost curves
    bool ablation = true;     // with a control file given: each changed item alone
    std::string revision;     // source revision named in the report; empty: asks git
    bool writeClips = false;  // also write each generated clip as clip.avi
    bool quiet = false;
    tktools::ControlSettings control;  // the library's control file for the run
};

// One sequence held in memory: frames, truth and detector output per frame.
struct Sequence {
    std::string name;
    std::string set;   // "generated", "timing" or "footage"
    std::string what;  // one line for the report
    int32_t width = 0;
    int32_t height = 0;
    std::vector<cv::Mat> frames;
    std::vector<std::vector<GtEntry>> truth;
    std::vector<std::vector<DetEntry>> detections;
};

struct FrameTiming {
    int32_t frame = 0;
    double wallMs = 0.0;
    double cpuMs = 0.0;          // CPU time of the calling thread
    double acceleratorMs = 0.0;  // of that, work a device hands to its accelerator
    int32_t targets = 0;         // objects in the truth of the frame
    double meanSide = 0.0;       // mean square root of their box areas, pixels
    int32_t reported = 0;
};

struct RunOutcome {
    std::string tracker;
    SequenceScore score;       // on the reported (smoothed) box
    SequenceScore trackerBox;  // on the tracker's own box, where it differs
    bool hasTrackerBox = false;
    std::vector<FrameTiming> timing;
    std::string diagnosis;  // the library's runs: where its tracks fell short, in words
};

// Runs `tracker` over the sequence, timing each Step; the reported entries
// go to `tracks`. False with a message when the tracker cannot begin.
bool RunTracker(EvalTracker* tracker, const Sequence& sequence, std::vector<TrackEntry>* tracks,
                std::vector<FrameTiming>* timing, std::string* error);

// Gives detections of one frame, without identities, the object id of the
// truth box they overlap most (IoU at least 0.3, same label group).
void AttachObjectIds(const std::vector<GtEntry>& truth, std::vector<DetEntry>* detections);

// Links per-frame detections of a whole clip into object tracks (IoU at
// least 0.3 between consecutive frames): the ground truth of real footage,
// where the detector's boxes on every frame are the only truth there is.
std::vector<GtEntry> LinkDetections(const std::vector<DetEntry>& detections);

// How the report names a file it used or wrote: relative to `project` when
// it lies inside that folder (after resolving "." and ".." and, for a
// relative path, the working folder), otherwise as given, so that a report
// holds no absolute path of the machine it ran on.
std::string ReportPath(const std::string& path, const std::string& project);

// Returns the process exit code.
int RunReport(const ReportOptions& options);

}  // namespace tkeval

#endif  // TK_EVAL_EVAL_REPORT_H
