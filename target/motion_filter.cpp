/*
 * Three independent position-and-velocity Kalman filters follow a box's centre x, centre y and
 * smaller side. Start seeds them; after that, Predict moves them one frame ahead, and a correction
 * or Coast then works on that prediction. Noise is scaled by the current side, so the side
 * estimate also sets how strongly the centre axes react.
 */
#include "target/motion_filter.h"

#include <algorithm>
#include <cmath>

namespace Tracking {
namespace {

// Confidences below this count as this: the peak's noise stays finite.
constexpr float MIN_CONFIDENCE = 0.05f;
// Sides below a pixel count as a pixel: the noise never vanishes.
constexpr float MIN_SIDE = 1.0f;

float Sq(float v)
{
    return v * v;
}

bool Finite(const TrackingRoi& b)
{
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) &&
           std::isfinite(b.height);
}

}  // namespace

void MotionFilter::Axis::Predict(float q)
{
    // Constant velocity with white acceleration of variance q over one frame.
    p += v;
    // Each line reads covariance terms not yet advanced, so the order p00, p01, p11 matters.
    p00 += 2.0f * p01 + p11 + 0.25f * q;
    p01 += p11 + 0.5f * q;
    p11 += q;
}

void MotionFilter::Axis::Correct(float z, float r)
{
    const float s = p00 + r;
    if (!(s > 0.0f)) {
        return;
    }
    const float k0 = p00 / s;
    const float k1 = p01 / s;
    const float innovation = z - p;
    p += k0 * innovation;
    v += k1 * innovation;
    // p11 needs the prior p01, so it is updated before p01 shrinks.
    p11 -= k1 * p01;
    p01 *= 1.0f - k0;
    p00 *= 1.0f - k0;
}

void MotionFilter::Start(const TrackingRoi& box, float vx, float vy)
{
    if (!Finite(box)) {
        return;
    }
    const float side = std::max(std::min(box.width, box.height), MIN_SIDE);
    const float positions[3] = {box.x + box.width * 0.5f, box.y + box.height * 0.5f, side};
    const float velocities[3] = {vx, vy, 0.0f};
    const float positionVariance = Sq(mNoise.detection * side);
    const float velocityVariance = Sq(mNoise.startVelocity * side);
    for (int32_t a = 0; a < 3; ++a) {
        mAxes[a] = Axis{positions[a], velocities[a], positionVariance, 0.0f, velocityVariance};
    }
    // Replaces the loop's wider start variance: the side starts at zero velocity and is trusted to
    // change slowly.
    mAxes[2].p11 = Sq(mNoise.sideAcceleration * side);
    mStarted = true;
}

float MotionFilter::Side() const
{
    return std::max(mAxes[2].p, MIN_SIDE);
}

void MotionFilter::Predict()
{
    if (!mStarted) {
        return;
    }
    const float side = Side();
    const float q = Sq(mNoise.acceleration * side);
    mAxes[0].Predict(q);
    mAxes[1].Predict(q);
    mAxes[2].Predict(Sq(mNoise.sideAcceleration * side));
    KeepSidePositive();
}

void MotionFilter::KeepSidePositive()
{
    // A box that shrank fast would predict a side below nothing, and a
    // window of negative side is no window.
    Axis& side = mAxes[2];
    // Negated so that a NaN side also falls back to the minimum.
    if (!(side.p >= MIN_SIDE)) {
        side.p = MIN_SIDE;
        side.v = std::max(side.v, 0.0f);
    }
}

void MotionFilter::Correct(const TrackingRoi& box, float sigma)
{
    if (!mStarted || !Finite(box)) {
        return;
    }
    // Taken once, before the side axis changes, so all three axes share one variance.
    const float r = Sq(sigma * Side());
    mAxes[0].Correct(box.x + box.width * 0.5f, r);
    mAxes[1].Correct(box.y + box.height * 0.5f, r);
    mAxes[2].Correct(std::min(box.width, box.height), r);
    KeepSidePositive();
}

void MotionFilter::CorrectWithDetection(const TrackingRoi& box)
{
    Correct(box, mNoise.detection);
}

void MotionFilter::CorrectWithTracker(const TrackingRoi& box, float confidence)
{
    if (!(confidence > 0.0f)) {
        return;
    }
    // Confidence 0.5 doubles sigma from 0.03 to 0.06; below 0.05 it stays at 0.6.
    Correct(box, mNoise.tracker / std::max(confidence, MIN_CONFIDENCE));
}

void MotionFilter::Coast()
{
    // Positions and covariances stay as predicted; a velocity of 10 becomes 8.5, then 7.225.
    for (Axis& axis : mAxes) {
        axis.v *= COAST_VELOCITY_DECAY;
    }
}

TrackingRoi MotionFilter::Square() const
{
    const float side = Side();
    return {mAxes[0].p - side * 0.5f, mAxes[1].p - side * 0.5f, side, side};
}

}  // namespace Tracking
