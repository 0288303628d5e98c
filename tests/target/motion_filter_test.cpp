// The motion estimate: it learns a constant velocity from its measurements,
// trusts a weak peak less than a strong one, slows down while it coasts and
// ignores what is not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "target/motion_filter.h"

namespace {

using Tracking::MotionFilter;
using Tracking::TrackingRoi;

TrackingRoi Box(float cx, float cy, float side)
{
    // A box stores its top left corner, not its centre: Box(100, 50, 40) is {80, 30, 40, 40}.
    return {cx - side * 0.5f, cy - side * 0.5f, side, side};
}

float CentreX(const TrackingRoi& b)
{
    return b.x + b.width * 0.5f;
}

TEST(MotionFilter, LearnsAConstantVelocityFromDetections)
{
    MotionFilter filter;
    filter.Start(Box(100.0f, 50.0f, 40.0f), 0.0f, 0.0f);
    // The filter starts at rest, so the velocity can come only from the boxes, which move 3 right
    // and 2 up per step.
    for (int t = 1; t <= 30; ++t) {
        filter.Predict();
        filter.CorrectWithDetection(Box(100.0f + 3.0f * t, 50.0f - 2.0f * t, 40.0f));
    }
    EXPECT_NEAR(filter.VelocityX(), 3.0f, 0.1f);
    EXPECT_NEAR(filter.VelocityY(), -2.0f, 0.1f);
    // One step past the last measurement, t = 31: 100 + 3 * 31 = 193.
    filter.Predict();
    const TrackingRoi next = filter.Square();
    EXPECT_NEAR(CentreX(next), 193.0f, 0.5f);
    EXPECT_NEAR(next.width, 40.0f, 0.5f);
}

TEST(MotionFilter, AWeakPeakMovesTheEstimateLessThanAStrongOne)
{
    float moved[2] = {};
    const float confidences[2] = {0.2f, 0.9f};
    for (int i = 0; i < 2; ++i) {
        MotionFilter filter;
        filter.Start(Box(100.0f, 50.0f, 40.0f), 0.0f, 0.0f);
        filter.Predict();
        // Both runs see the same peak, 10 to the right, so only the confidence can make their
        // results differ.
        filter.CorrectWithTracker(Box(110.0f, 50.0f, 40.0f), confidences[i]);
        moved[i] = CentreX(filter.Square()) - 100.0f;
    }
    EXPECT_GT(moved[0], 0.0f);
    EXPECT_LT(moved[0], moved[1]);
    // Even the strong peak pulls the estimate only part of the way to the measured centre.
    EXPECT_LT(moved[1], 10.0f);

    // A peak without confidence changes nothing.
    MotionFilter filter;
    filter.Start(Box(100.0f, 50.0f, 40.0f), 0.0f, 0.0f);
    filter.CorrectWithTracker(Box(110.0f, 50.0f, 40.0f), 0.0f);
    EXPECT_EQ(CentreX(filter.Square()), 100.0f);
}

TEST(MotionFilter, CoastingSlowsTheEstimateDown)
{
    MotionFilter filter;
    filter.Start(Box(100.0f, 50.0f, 40.0f), 4.0f, 0.0f);
    // The decay must already act on the next prediction, which moves by the reduced velocity and
    // not by 4.
    filter.Coast();
    EXPECT_FLOAT_EQ(filter.VelocityX(), 4.0f * Tracking::COAST_VELOCITY_DECAY);
    filter.Predict();
    EXPECT_FLOAT_EQ(CentreX(filter.Square()), 100.0f + 4.0f * Tracking::COAST_VELOCITY_DECAY);
}

// A box that shrinks fast must not predict a side below a pixel: the search
// window is cut from it.
TEST(MotionFilter, TheSideStaysPositiveWhenTheBoxShrinksFast)
{
    MotionFilter filter;
    filter.Start(Box(100.0f, 50.0f, 120.0f), 0.0f, 0.0f);
    // The side drops by 60, 40, 16 and 4, so a learned shrink rate carried forward could pass
    // zero. The floor is checked after both the prediction and the correction, since either can
    // change the side.
    const float sides[] = {60.0f, 20.0f, 4.0f, 0.0f, 0.0f};
    for (float side : sides) {
        filter.Predict();
        EXPECT_GE(filter.Square().width, 1.0f);
        filter.CorrectWithDetection(Box(100.0f, 50.0f, side));
        EXPECT_GE(filter.Square().width, 1.0f);
    }
    // Without measurements nothing stops a learned shrink, so the floor must hold in the
    // prediction alone.
    for (int t = 0; t < 10; ++t) {
        filter.Predict();
        EXPECT_GE(filter.Square().width, 1.0f) << t;
    }
}

TEST(MotionFilter, IgnoresBoxesThatAreNotNumbers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MotionFilter filter;
    // A refused start leaves the filter unstarted, and a valid one can still follow.
    filter.Start({nan, 0.0f, 10.0f, 10.0f}, 0.0f, 0.0f);
    EXPECT_FALSE(filter.Started());
    filter.Start(Box(100.0f, 50.0f, 40.0f), 0.0f, 0.0f);
    // One bad field is enough to drop the whole box, and full confidence does not let an infinite
    // one through. The exact comparisons below demand an untouched estimate.
    filter.CorrectWithDetection({0.0f, nan, 10.0f, 10.0f});
    filter.CorrectWithTracker({std::numeric_limits<float>::infinity(), 0.0f, 10.0f, 10.0f}, 1.0f);
    const TrackingRoi b = filter.Square();
    EXPECT_EQ(CentreX(b), 100.0f);
    EXPECT_EQ(b.width, 40.0f);
}

}  // namespace
