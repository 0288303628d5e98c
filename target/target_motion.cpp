// The motion model's part in a target's frame: prediction, corrections by
// the detections and the tracker's peaks, coasting, and the box it reports.
#include "config/multitracking_config.h"
#include "target/tracked_target.h"

namespace Tracking {

bool TrackedTarget::MotionOn() const
{
    return mConfig != nullptr && mConfig->GetMotionModel() && mMotion.Started();
}

void TrackedTarget::BeginFrameMotion()
{
    if (mTrackerState == TRACKER_NONE && mCandidateFrames < INT32_MAX) {
        ++mCandidateFrames;
    }
    if (MotionOn()) {
        mMotion.Predict();
    }
}

void TrackedTarget::PrepareMotion()
{
    if (mConfig == nullptr || !mConfig->GetMotionModel()) {
        return;
    }
    const TrackingRoi detection = BoxOf(mOdRect);
    if (mTrackerState == TRACKER_INIT) {
        if (mMotion.Started()) {
            mMotion.CorrectWithDetection(detection);
            return;
        }
        // A new target moves as its two detections did.
        float vx = 0.0f;
        float vy = 0.0f;
        if (mCandidateFrames > 0 && mFirstOdRect.width > 0 && mFirstOdRect.height > 0) {
            const TrackingRoi first = BoxOf(mFirstOdRect);
            const float frames = static_cast<float>(mCandidateFrames);
            vx = (detection.x + detection.width * 0.5f - first.x - first.width * 0.5f) / frames;
            vy = (detection.y + detection.height * 0.5f - first.y - first.height * 0.5f) / frames;
        }
        mMotion.Start(detection, vx, vy);
        return;
    }
    if (mTrackerState != TRACKER_UPDATE || !mMotion.Started()) {
        return;
    }
    if (mOdValid) {
        // Matched in either round: the detection corrects the box even where
        // it does not re-train the filter.
        mMotion.CorrectWithDetection(detection);
    }
    const TrackingRoi estimate = mMotion.Square();
    mSquareRoi = estimate;
    SetShapedBox(estimate);
}

TrackingRoi TrackedTarget::FuseTrackerPeak(const TrackingRoi& found, float confidence)
{
    if (!MotionOn()) {
        return found;
    }
    mMotion.CorrectWithTracker(found, confidence);
    return mMotion.Square();
}

TrackingRoi TrackedTarget::CoastMotion()
{
    mMotion.Coast();
    return mMotion.Square();
}

void TrackedTarget::SetShapedBox(const TrackingRoi& square)
{
    const float side = square.width;
    float width = side;
    float height = side;
    if (mAspectRatio > 1.0f) {
        width = mAspectRatio * side;
    } else if (mAspectRatio > 0.0f) {
        height = side / mAspectRatio;
    }
    const float cx = square.x + side * 0.5f;
    const float cy = square.y + square.height * 0.5f;
    SetTrackerBox({cx - width * 0.5f, cy - height * 0.5f, width, height});
}

}  // namespace Tracking
