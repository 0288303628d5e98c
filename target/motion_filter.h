// A constant-velocity estimate of a target's centre and square side: one
// Kalman filter of position and velocity per axis, its noise figures in
// fractions of the side so that the same figures serve a 20-pixel head and
// a 300-pixel body.
#ifndef TK_TARGET_MOTION_FILTER_H
#define TK_TARGET_MOTION_FILTER_H

#include <cstdint>

#include "target/tracking_types.h"

namespace Tracking {

// Standard deviations, in fractions of the target's side. Chosen on the
// generated report clips (slow, fast, small, occlusion, cross): a detector
// that jitters by a few percent of the box, a tracker peak about as good at
// full confidence and worse in proportion below it, and pets that change
// speed by a few percent of their size a frame.
struct MotionNoise {
    float acceleration = 0.03f;      // centre, per frame squared
    float sideAcceleration = 0.01f;  // side, per frame squared
    float detection = 0.04f;         // a detection's centre and side
    float tracker = 0.03f;           // the tracker's peak at confidence 1
    float startVelocity = 0.3f;      // velocity known at the start
};

// Velocity kept per coasted frame: a pet that nothing sees slows down in the
// estimate rather than running off at its last speed.
constexpr float COAST_VELOCITY_DECAY = 0.85f;

class MotionFilter {
public:
    // Starts at `box` (its centre and smaller side) moving at `velocity`
    // (centre pixels a frame).
    void Start(const TrackingRoi& box, float vx, float vy);
    bool Started() const { return mStarted; }
    // One frame ahead.
    void Predict();
    // A detection of the target.
    void CorrectWithDetection(const TrackingRoi& box);
    // The tracker's peak at `confidence` (0 .. 1); a peak without
    // confidence changes nothing.
    void CorrectWithTracker(const TrackingRoi& box, float confidence);
    // Nothing measured this frame: the velocity decays.
    void Coast();
    // The estimate as a square box.
    TrackingRoi Square() const;
    float VelocityX() const { return mAxes[0].v; }
    float VelocityY() const { return mAxes[1].v; }

private:
    struct Axis {
        float p = 0.0f;                            // position
        float v = 0.0f;                            // velocity, a frame
        float p00 = 0.0f, p01 = 0.0f, p11 = 0.0f;  // covariance
        void Predict(float q);
        void Correct(float z, float r);
    };
    void Correct(const TrackingRoi& box, float sigma);
    void KeepSidePositive();
    float Side() const;

    Axis mAxes[3];  // centre x, centre y, side
    MotionNoise mNoise;
    bool mStarted = false;
};

}  // namespace Tracking

#endif  // TK_TARGET_MOTION_FILTER_H
