// Built only when the evaluation library is part of the build (host tools on).
#if defined(MULTITRACK_HAVE_EVAL)
#include "tools/eval/sort_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "tools/eval/eval_report.h"

namespace tkeval {
namespace {

DetEntry Det(int32_t frame, const Box& box, int32_t label = 22)
{
    DetEntry d;
    d.frame = frame;
    d.label = label;
    d.box = box;
    return d;
}

std::vector<TrackEntry> RunSort(const std::vector<std::vector<DetEntry>>& perFrame)
{
    Sequence sequence;
    sequence.width = 400;
    sequence.height = 200;
    sequence.frames.assign(perFrame.size(), cv::Mat(200, 400, CV_8UC3, cv::Scalar(90, 90, 90)));
    sequence.truth.assign(perFrame.size(), {});
    sequence.detections = perFrame;
    auto sort = MakeSortPeer();
    EXPECT_EQ(sort->Name(), "sort");
    std::vector<TrackEntry> tracks;
    std::vector<FrameTiming> timing;
    std::string error;
    EXPECT_TRUE(RunTracker(sort.get(), sequence, &tracks, &timing, &error)) << error;
    return tracks;
}

// Frame -> the boxes reported in it.
std::map<int32_t, std::vector<TrackEntry>> ByFrame(const std::vector<TrackEntry>& tracks)
{
    std::map<int32_t, std::vector<TrackEntry>> frames;
    for (const TrackEntry& t : tracks) {
        frames[t.frame].push_back(t);
    }
    return frames;
}

TEST(EvalSortFilter, LearnsTheVelocityItsDetectionsShow)
{
    // A box moving (3, -1.5) px a frame, growing 0.5 px a frame in width.
    auto truth = [](int32_t frame) {
        return Box{20.0 + 3.0 * frame, 120.0 - 1.5 * frame, 40.0 + 0.5 * frame, 40.0 + 0.5 * frame};
    };
    BoxKalman filter(truth(0));
    for (int32_t frame = 1; frame <= 30; ++frame) {
        filter.Predict();
        filter.Update(truth(frame));
    }
    // The centre's velocity: the growth moves it 0.25 px a frame as well.
    EXPECT_NEAR(filter.VelocityX(), 3.25, 0.05);
    EXPECT_NEAR(filter.VelocityY(), -1.25, 0.05);
    // Five frames on its own it moves on with that velocity.
    Box predicted;
    for (int32_t frame = 31; frame <= 35; ++frame) {
        predicted = filter.Predict();
    }
    EXPECT_NEAR(predicted.CentreX(), truth(35).CentreX(), 1.0);
    EXPECT_NEAR(predicted.CentreY(), truth(35).CentreY(), 1.0);
    EXPECT_NEAR(predicted.w, truth(35).w, 1.0);
    EXPECT_NEAR(predicted.w / predicted.h, 1.0, 0.05);
}

TEST(EvalSortFilter, AShrinkingBoxStopsAtNothingInsteadOfTurningInsideOut)
{
    BoxKalman filter(Box{100, 100, 40, 40});
    for (double side : {30.0, 20.0, 10.0}) {
        filter.Predict();
        filter.Update(Box{100, 100, side, side});
    }
    for (int i = 0; i < 20; ++i) {
        Box box = filter.Predict();
        EXPECT_GE(box.w, 0.0) << i;
        EXPECT_GE(box.h, 0.0) << i;
        EXPECT_FALSE(std::isnan(box.x)) << i;
    }
}

TEST(EvalSortPeer, BridgesDetectorGapsAtTheTargetsVelocity)
{
    // Detections every third frame of a head moving 4 px a frame: between
    // them the box moves on instead of waiting for the next detection.
    const int32_t frames = 60;
    std::vector<std::vector<DetEntry>> perFrame(frames);
    for (int32_t f = 0; f < frames; f += 3) {
        perFrame[static_cast<size_t>(f)] = {Det(f, {20.0 + 4.0 * f, 80, 30, 30})};
    }
    std::map<int32_t, std::vector<TrackEntry>> reported = ByFrame(RunSort(perFrame));
    // Reported from its second detection on.
    EXPECT_EQ(reported.begin()->first, 3);
    ASSERT_EQ(reported.size(), static_cast<size_t>(frames - 3));
    const int32_t id = reported[3][0].trackId;
    for (int32_t f = 30; f < frames; ++f) {
        ASSERT_EQ(reported[f].size(), 1u) << f;
        const TrackEntry& e = reported[f][0];
        EXPECT_EQ(e.trackId, id) << f;
        EXPECT_NEAR(e.rect.CentreX(), 35.0 + 4.0 * f, 1.0) << f;
        EXPECT_EQ(e.trackType, f % 3 == 0 ? 2 : 1) << f;
    }
}

TEST(EvalSortPeer, KeepsATrackThirtyFramesWithoutADetection)
{
    std::vector<std::vector<DetEntry>> perFrame(50);
    perFrame[0] = {Det(0, {100, 80, 30, 30})};
    perFrame[1] = {Det(1, {100, 80, 30, 30})};
    // Bodies elsewhere: no help for the head.
    perFrame[10] = {Det(10, {300, 20, 30, 30}, 2)};
    perFrame[11] = {Det(11, {300, 20, 30, 30}, 2)};
    std::map<int32_t, std::vector<TrackEntry>> reported = ByFrame(RunSort(perFrame));
    EXPECT_EQ(reported.count(0), 0u);  // one detection is no track yet
    for (int32_t f = 1; f <= 1 + SORT_MAX_UNSEEN; ++f) {
        bool head = false;
        for (const TrackEntry& e : reported[f]) {
            head = head || e.label == 22;
        }
        EXPECT_TRUE(head) << f;
    }
    for (const TrackEntry& e : reported[2 + SORT_MAX_UNSEEN]) {
        EXPECT_NE(e.label, 22);
    }
}

TEST(EvalSortPeer, CrossingTargetsKeepTheirIdsOnTheirPredictedBoxes)
{
    // Two heads passing each other, mostly overlapping for a few frames.
    const int32_t frames = 40;
    std::vector<std::vector<DetEntry>> perFrame(frames);
    for (int32_t f = 0; f < frames; ++f) {
        perFrame[static_cast<size_t>(f)] = {Det(f, {340.0 - 8.0 * f, 84, 30, 30}),
                                            Det(f, {20.0 + 8.0 * f, 80, 30, 30})};
    }
    std::map<int32_t, std::vector<TrackEntry>> reported = ByFrame(RunSort(perFrame));
    std::map<int32_t, bool> movesRight;  // track id -> the box that moves right
    for (int32_t f = 1; f < frames; ++f) {
        ASSERT_EQ(reported[f].size(), 2u) << f;
        if (f == 20) {
            continue;  // both at x 180: either is either
        }
        for (const TrackEntry& e : reported[f]) {
            const bool right = std::fabs(e.rect.x - (20.0 + 8.0 * f)) < 2.0;
            EXPECT_TRUE(right || std::fabs(e.rect.x - (340.0 - 8.0 * f)) < 2.0) << f;
            auto known = movesRight.emplace(e.trackId, right);
            EXPECT_EQ(known.first->second, right) << "track " << e.trackId << " frame " << f;
        }
    }
    EXPECT_EQ(movesRight.size(), 2u);
}

TEST(EvalSortPeer, ASingleFalseBoxStartsNoReportedTrack)
{
    std::vector<std::vector<DetEntry>> perFrame(40);
    perFrame[5] = {Det(5, {100, 80, 30, 30})};
    perFrame[20] = {Det(20, {300, 80, 30, 30})};  // another single box, elsewhere
    EXPECT_TRUE(RunSort(perFrame).empty());
}

TEST(EvalSortPeer, ATrackThatLeavesTheFrameEnds)
{
    std::vector<std::vector<DetEntry>> perFrame(40);
    for (int32_t f = 0; f < 10; ++f) {
        perFrame[static_cast<size_t>(f)] = {Det(f, {300.0 + 8.0 * f, 80, 30, 30})};
    }
    std::map<int32_t, std::vector<TrackEntry>> reported = ByFrame(RunSort(perFrame));
    // Predicted left edges 380, 388, 396 in frames 10 to 12 of a 400-pixel
    // frame: 12 of 30 pixels inside at frame 11, 4 at frame 12.
    EXPECT_EQ(reported.count(11), 1u);
    EXPECT_EQ(reported.count(13), 0u);
    EXPECT_EQ(reported.count(39), 0u);
}

}  // namespace
}  // namespace tkeval
#endif
