// A detection-driven peer in the manner of SORT (Bewley et al., "Simple
// online and realtime tracking", 2016): no appearance model, each track a
// constant-velocity Kalman filter of its box, tracks paired with detections
// by IoU (Hungarian) on the boxes the filters predict.
#ifndef TK_EVAL_SORT_TRACKER_H
#define TK_EVAL_SORT_TRACKER_H

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "tools/eval/eval_trackers.h"
#include "tools/eval/eval_types.h"

namespace tkeval {

// The filter of one box, with the state, the noise and the start of the
// paper: state (cx, cy, s, r, vx, vy, vs) with s the area and r the aspect
// ratio w / h, which is taken as constant; the detection measures
// (cx, cy, s, r). Measurement noise diag(1, 1, 10, 10); process noise
// diag(1, 1, 1, 1, 0.01, 0.01, 0.0001); the start covariance 10 on the
// measured part and 10^4 on the unseen velocities. One step is one frame.
class BoxKalman {
public:
    explicit BoxKalman(const Box& box);
    // Advances the state one frame and returns the predicted box. An area
    // that would shrink to nothing stops shrinking instead.
    Box Predict();
    // Corrects the state with a detected box.
    void Update(const Box& box);
    Box Current() const;
    double VelocityX() const { return mState(4); }
    double VelocityY() const { return mState(5); }

private:
    cv::Matx<double, 7, 1> mState;
    cv::Matx<double, 7, 7> mCovariance;
};

// Frames a track is carried on its prediction after its last detection.
constexpr int32_t SORT_MAX_UNSEEN = 30;
// Detections a track needs before it is reported (SORT's min_hits, there 3):
// a single false box starts no reported track, and a pet is reported from its
// second detection on, as the library confirms a candidate.
constexpr int32_t SORT_MIN_HITS = 2;

// "sort": tracks paired with detections at IoU 0.3 or more of the same
// label group on their predicted boxes; a paired track is corrected by its
// detection, an unpaired detection starts a track. A track is reported in
// every frame from its SORT_MIN_HITS-th detection on (its predicted box
// between detections, where the paper reports only the frames with one, so
// that a detector that skips frames leaves no holes), and ends after
// SORT_MAX_UNSEEN frames without a detection or when its box is no longer at
// least a third inside the frame.
std::unique_ptr<EvalTracker> MakeSortPeer();

}  // namespace tkeval

#endif  // TK_EVAL_SORT_TRACKER_H
