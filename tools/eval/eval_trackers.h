// The trackers the evaluation compares, behind one interface: the library
// (through the replay tool's host loop: the six functions, the CPU executor
// and its buffers), OpenCV's KCF and CSRT in two modes, a baseline that
// only holds the detector's boxes, and a SORT-style peer (sort_tracker.h).
//
// Every tracker sees the same frames and the same detections. The harness
// times Step alone: frame decoding, rendering and the conversion to the
// library's YUV input are outside.
#ifndef TK_EVAL_EVAL_TRACKERS_H
#define TK_EVAL_EVAL_TRACKERS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/eval/eval_types.h"

namespace tkeval {

struct FrameInput {
    int32_t index = 0;
    const cv::Mat* bgr = nullptr;               // the frame, 8-bit BGR
    const std::vector<uint8_t>* yuv = nullptr;  // the same frame as NV21
    const std::vector<DetEntry>* detections = nullptr;
};

class EvalTracker {
public:
    virtual ~EvalTracker() = default;
    // Short name for tables and file names, e.g. "kcf-restart".
    virtual std::string Name() const = 0;
    // Prepares a new sequence of width x height frames; not timed.
    virtual bool Begin(int32_t width, int32_t height, std::string* error) = 0;
    // Tracks one frame and appends what it reports for it.
    virtual void Step(const FrameInput& frame, std::vector<TrackEntry>* out) = 0;
    // Ends the sequence; not timed.
    virtual void End() {}
    // Milliseconds of the last Step spent in work that a device hands to its
    // accelerator (the library's executor calls); 0 for trackers without one.
    virtual double LastAcceleratorMs() const { return 0.0; }
};

enum class OpencvKind { KCF, CSRT };

enum class PeerMode {
    // Each ground-truth object's tracker starts from the object's first
    // detection and is never corrected; false detections start nothing.
    FIRST_DETECTION,
    // Trackers are matched to detections by IoU (at least 0.3, same label
    // group, Hungarian) and re-started from every matched detection; an
    // unmatched detection starts a new track. A track ends when its tracker
    // reports failure or leaves the frame, when three frames with detections
    // in a row bring none for it, or after 50 frames without one.
    RESTART,
};

std::unique_ptr<EvalTracker> MakeOpencvPeer(OpencvKind kind, PeerMode mode);

// The latest detection of each track held for up to `holdFrames` frames
// after it arrived; detections are matched to held boxes as in RESTART.
std::unique_ptr<EvalTracker> MakeDetectionHold(int32_t holdFrames = 10);

// The library through the replay tool's host loop, with the CPU executor.
// Its log lines go to `logPath` (appended).
// `controlXml`: the control file the library is created with; empty for
// the compiled-in one. `name` tells runs with other control files apart.
std::unique_ptr<EvalTracker> MakeLibraryTracker(const std::string& logPath,
                                                const std::string& controlXml,
                                                const std::string& name = "ours");

// Association shared by the peers: pairs (track, detection) with IoU of at
// least `minIou` and the same label group, the most IoU in total. result[t]
// is the detection of track t or -1.
std::vector<int> AssociateByIou(const std::vector<Box>& tracks,
                                const std::vector<int32_t>& trackLabels,
                                const std::vector<DetEntry>& detections, double minIou);

}  // namespace tkeval

#endif  // TK_EVAL_EVAL_TRACKERS_H
