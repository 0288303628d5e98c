// Frames the pipeline can hand over but the tracker must survive: no
// executor, missing buffers, degenerate and huge boxes, full batches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/tk_log.h"
#include "test_support/capture_sink.h"
#include "tracker/tracker_fixture.h"

namespace tktest {
namespace {

using Tracking::TrackedTarget;
using Tracking::TRACKER_INIT;
using Tracking::TRACKER_UPDATE;
using xq::log::Level;

// Drives frames through Process with input that is missing, degenerate or out of range, and checks
// that tracking goes on with finite, bounded results. Targets come from AddTarget; TargetPeer and
// Peer then force states, boxes and counters that a test needs but a short run would not reach.
// Failures are read from a CaptureSink, which has to exist before the frame whose lines are
// wanted. CountPrefix counts the captured records of one level whose text starts with a prefix, so
// an empty prefix counts all records of that level.
size_t CountPrefix(const xq::log::CaptureSink& log, Level level, const std::string& prefix)
{
    size_t count = 0;
    for (const auto& record : log.Records()) {
        // Searching backwards from position 0 can only match at the start of the text, which makes
        // rfind a starts-with test.
        count += record.level == level && record.text.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// The box ends at (160, 60) because a cell is 4 pixels times the model scale: the window of 40 * 2
// = 80 pixels gives 80 / 96, so 12 cells are 12 * 4 * 80 / 96 = 40 pixels. The logged ratio is the
// same window over 104: 80 / 104 = 0.769231.
TEST_F(TrackerTest, WithoutAnExecutorEveryStageFailsAndTheFrameGoesOn)
{
    input.kelExecutor.reset();
    TrackedTarget* roi = AddTarget(TRACKER_INIT, {200, 100, 40, 40});
    xq::log::CaptureSink log;
    EXPECT_EQ(tracker->Process(input, rois), 0);
    EXPECT_TRUE(log.Has(Level::Error, "kel multitrack process init_train failed")) << log.Dump();
    EXPECT_TRUE(log.Has(Level::Error, "kel multitrack process init_detect & update_detect failed"));
    EXPECT_TRUE(log.Has(Level::Error, "kel multitrack process update_train failed"));
    EXPECT_TRUE(log.Has(Level::Error,
                        "roi[0]: src[480, 640], srcRoi[180, 80, 260, 160], distRoi[0, 0, 80, 80], "
                        "ratio[0.769231]"))
        << log.Dump();
    // An empty response peaks at cell (0, 0): the box moved 12 cells up and
    // left, and the update crops there.
    EXPECT_TRUE(log.Has(Level::Error,
                        "roi[0]: src[480, 640], srcRoi[140, 40, 220, 120], distRoi[0, 0, 80, 80], "
                        "ratio[0.769231]"))
        << log.Dump();
    // The failed stages do not stop the bookkeeping: the target still gets its confidence line and
    // its frame is counted.
    EXPECT_EQ(CountPrefix(log, Level::Info, "rois[0] mConfidence = "), 1u);
    EXPECT_EQ(roi->FrameCount(), 1);
    EXPECT_EQ(roi->TrackerRect().left, 160);
    EXPECT_EQ(roi->TrackerRect().top, 60);
    EXPECT_EQ(roi->TrackerRect().width, 40);
}

// One entry of kelBuffers to set to 0. A null line means that the two frames must log no error at
// all.
struct NullSlotCase {
    int32_t slot;
    const char* line;  // the failure line the tracker logs, or null
};

class NullBufferTest : public TrackerTest,
                       public ::testing::WithParamInterface<std::tuple<NullSlotCase, bool>> {};

// Each slot is lost either before the first frame or after tracking has begun. Both routes then
// run the same two frames and must meet the same expectations.
TEST_P(NullBufferTest, SkipsTheBufferAndLogs)
{
    const NullSlotCase& c = std::get<0>(GetParam());
    const bool fromTheStart = std::get<1>(GetParam());
    TrackedTarget* roi = AddTarget(TRACKER_INIT, {200, 100, 40, 40});
    if (fromTheStart) {
        input.kelBuffers[c.slot] = 0;
    } else {
        // Handing other buffers without a clear-up ends tracking for that
        // frame; the next frame describes the block from them.
        TrainAndRun();
        input.kelBuffers[c.slot] = 0;
        xq::log::CaptureSink changed;
        EXPECT_EQ(tracker->Process(input, rois), -1);
        // The warning goes to a sink of its own, so the checks on the two later frames do not see
        // it.
        EXPECT_TRUE(changed.Has(
            Level::Warn, "kel buffers changed without ClearUp: tracking ends for this frame"))
            << changed.Dump();
        EXPECT_EQ(rois[0]->TrackerState(), Tracking::TRACKER_LOST);
        EXPECT_TRUE(executor->calls.empty());
        // The refused frame left the target in TRACKER_LOST, so its state is set back by hand to
        // have the next Process train it on the changed buffers.
        TargetPeer::TrackerState(*rois[0]) = TRACKER_INIT;
        rois[0]->AllowModelUpdate(false);
    }
    xq::log::CaptureSink log;
    // One frame that trains, then one in which the target runs.
    tracker->Process(input, rois);
    TargetPeer::TrackerState(*roi) = TRACKER_UPDATE;
    roi->AllowModelUpdate(true);
    tracker->Process(input, rois);

    if (c.line != nullptr) {
        EXPECT_TRUE(log.Has(Level::Error, c.line)) << log.Dump();
    } else {
        // The empty prefix matches any text, so this counts all Error records, whatever they say.
        EXPECT_EQ(CountPrefix(log, Level::Error, ""), 0u) << log.Dump();
    }
    EXPECT_EQ(CountPrefix(log, Level::Info, "rois[0] mConfidence = "), 2u) << log.Dump();
    // The count is 2 even on the route that had already tracked the target, because training
    // starts it again at 1.
    EXPECT_EQ(roi->FrameCount(), 2);
    EXPECT_TRUE(std::isfinite(roi->Confidence()));
}

// Each of the 19 slots is combined with both values of the flag, giving 38 tests. Slots 1 to 4 may
// be missing without an error, and slot 7, which takes the frame, has a failure line of its own.
INSTANTIATE_TEST_SUITE_P(
    Slots, NullBufferTest,
    ::testing::Combine(
        ::testing::Values(NullSlotCase{0, "memcpy failed"}, NullSlotCase{1, nullptr},
                          NullSlotCase{2, nullptr}, NullSlotCase{3, nullptr},
                          NullSlotCase{4, nullptr}, NullSlotCase{5, "memcpy failed"},
                          NullSlotCase{6, "memcpy failed"},
                          NullSlotCase{7, "memcpy multitrack input failed"},
                          NullSlotCase{8, "memcpy failed"}, NullSlotCase{9, "memcpy failed"},
                          NullSlotCase{10, "memcpy failed"}, NullSlotCase{11, "memcpy failed"},
                          NullSlotCase{12, "memcpy failed"}, NullSlotCase{13, "memcpy failed"},
                          NullSlotCase{14, "memcpy failed"}, NullSlotCase{15, "memcpy failed"},
                          NullSlotCase{16, "memcpy failed"}, NullSlotCase{17, "memcpy failed"},
                          NullSlotCase{18, "memcpy failed"}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<NullSlotCase, bool>>& info) {
        // Both parameters go into the name, as in Slot7Later, because names within a suite have to
        // be unique.
        return "Slot" + std::to_string(std::get<0>(info.param).slot) +
               (std::get<1>(info.param) ? "FromTheStart" : "Later");
    });

// A detection with at least one zero side and the corner it should end at. Only left and top of
// the expected box are compared; its sides are checked against 0 directly.
struct DegenerateCase {
    TKRect od;
    TKRect expected;
};

class DegenerateBoxTest : public TrackerTest,
                          public ::testing::WithParamInterface<DegenerateCase> {};

// The search square takes the shorter side, here 0, and sits at the detection's centre: {100, 100,
// 0, 40} gives (100, 120). At the corners of the 640 x 480 frame the box is pulled inside, to (1,
// 1) and (638, 478).
TEST_P(DegenerateBoxTest, TracksWithoutUndefinedBehaviour)
{
    const DegenerateCase& c = GetParam();
    TrackedTarget* roi = AddTarget(TRACKER_INIT, c.od);
    tracker->Process(input, rois);
    ASSERT_FALSE(executor->calls.empty());
    // A window of side 0 gives ratio 0 / 104 = 0 and an empty destination, and later steps must
    // not divide by either.
    EXPECT_EQ(executor->calls[0].ratios[0][0], 0.0f);
    EXPECT_EQ(executor->calls[0].crops[0][0].distRoiRight, 0);
    TargetPeer::TrackerState(*roi) = TRACKER_UPDATE;
    roi->AllowModelUpdate(true);
    executor->detectGain = {1.0f, 1.2f, 1.0f};
    tracker->Process(input, rois);
    tracker->Process(input, rois);
    EXPECT_EQ(roi->TrackerRect().left, c.expected.left);
    EXPECT_EQ(roi->TrackerRect().top, c.expected.top);
    EXPECT_EQ(roi->TrackerRect().width, 0);
    EXPECT_EQ(roi->TrackerRect().height, 0);
    EXPECT_TRUE(std::isfinite(roi->Confidence()));
    EXPECT_TRUE(std::isfinite(roi->SearchSquare().x));
    // One frame trained the target and two ran it.
    EXPECT_EQ(roi->FrameCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Boxes, DegenerateBoxTest,
                         ::testing::Values(DegenerateCase{{100, 100, 0, 40}, {100, 120, 0, 0}},
                                           DegenerateCase{{100, 100, 40, 0}, {120, 100, 0, 0}},
                                           DegenerateCase{{100, 100, 0, 0}, {100, 100, 0, 0}},
                                           DegenerateCase{{0, 0, 0, 0}, {1, 1, 0, 0}},
                                           DegenerateCase{{640, 480, 0, 0}, {638, 478, 0, 0}}));

// A side of 2.0e9 still fits int32_t, whose largest value is 2147483647, but the enlarged side
// would not. The box and the model's scale must then stay as they were, together, while the
// confidence still takes the winning response's peak of about 1.2.
TEST_F(TrackerTest, ScaleChangeBeyondInt32KeepsTheBox)
{
    TrackedTarget* roi = AddTarget(TRACKER_INIT, {200, 100, 48, 48});
    TrainAndRun();
    TargetPeer::SquareRoi(*roi) = {100.0f, 100.0f, 2.0e9f, 2.0e9f};
    const float scale = Peer::Model(*tracker, *roi).scale;
    executor->detectGain = {1.0f, 1.0f, 1.2f};
    tracker->Process(input, rois);
    EXPECT_EQ(roi->TrackerRect().width, 2000000000);
    EXPECT_EQ(roi->TrackerRect().height, 2000000000);
    EXPECT_EQ(Peer::Model(*tracker, *roi).scale, scale);
    EXPECT_NEAR(roi->Confidence(), 1.2f, 2e-3f);
}

// Converting a float that is not finite or does not fit to an integer is undefined in C++, so
// MoveRect has to reject such a centre first. One bad coordinate keeps both: top stays 20 even
// where only x is infinite. The last point is finite, but 100 + 4 * 1e9 is beyond int32_t.
TEST_F(TrackerTest, NonFiniteOffsetKeepsRectangleAndBox)
{
    const float inf = std::numeric_limits<float>::infinity();
    const Tracking::TrackingPoint points[] = {{inf, 0.0f}, {0.0f, -inf}, {NAN, 0.0f}, {1e9f, 0.0f}};
    for (const Tracking::TrackingPoint& point : points) {
        TrackedTarget roi(nullptr);
        TargetPeer::TrackerState(roi) = TRACKER_UPDATE;
        roi.RecordConfidence(0.9f);
        Peer::Model(*tracker, roi).scale = 1.0f;
        TargetPeer::TrackerRect(roi) = {10, 20, 30, 40};
        TargetPeer::SquareRoi(roi) = {1.0f, 2.0f, 3.0f, 4.0f};
        // The peak's offset in cells of 4 pixels from a centre at (100, 100).
        const Tracking::TrackingPoint centre = {100.0f + point.x * 4.0f, 100.0f + point.y * 4.0f};
        Peer::MoveRect(*tracker, input, roi, centre, 30.0f, 30.0f);
        EXPECT_EQ(roi.TrackerRect().left, 10);
        EXPECT_EQ(roi.TrackerRect().top, 20);
        EXPECT_EQ(roi.TrackerRect().width, 30);
        EXPECT_EQ(roi.SearchSquare().x, 1.0f);
        EXPECT_EQ(roi.SearchSquare().width, 3.0f);
    }
}

// Adding 1 to the largest int32_t would be signed overflow, so the count must stop there, for a
// target that is idle as well as for one that runs.
TEST_F(TrackerTest, FrameCountSaturates)
{
    TrackedTarget* idle = AddTarget(TRACKER_UPDATE);
    TargetPeer::FrameCnt(*idle) = std::numeric_limits<int32_t>::max();
    TrackedTarget* running = AddTarget(TRACKER_INIT, {300, 100, 40, 40});
    TrainAndRun();
    // Set only after training, which would have restarted the count.
    TargetPeer::FrameCnt(*running) = std::numeric_limits<int32_t>::max();
    tracker->Process(input, rois);
    EXPECT_EQ(idle->FrameCount(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(running->FrameCount(), std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(std::isfinite(Peer::Model(*tracker, *running).historyAverageConfidence));
}

// Seven targets meet room for six. Training, detection and update make one call each, all cut at
// six, and the seventh target must be left as if it had not been seen.
TEST_F(TrackerTest, BatchesStopAtTheBufferCapacity)
{
    for (int i = 0; i < 7; ++i) {
        AddTarget(TRACKER_INIT, {20 + 80 * i, 100, 40, 40});
    }
    tracker->Process(input, rois);
    ASSERT_EQ(executor->calls.size(), 3u);
    for (const ExecutorCall& call : executor->calls) {
        EXPECT_EQ(call.count, 6);
    }
    // The sixth box starts at 20 + 80 * 5 = 420 and is centred on 440, so its 80-pixel window
    // starts at 400.
    EXPECT_EQ(executor->calls[0].crops[0][5].srcRoiLeft, 400);
    EXPECT_EQ(rois[5]->FrameCount(), 1);
    EXPECT_EQ(rois[6]->FrameCount(), 0);
    EXPECT_EQ(rois[6]->SearchSquare().width, 0.0f);
    // ModelOf is used here because Peer::Model would take a model from the pool for a target that
    // holds none, and so hide the result.
    EXPECT_EQ(tracker->ModelOf(*rois[6]), nullptr) << "the target left out holds no model";
    ASSERT_NE(tracker->ModelOf(*rois[5]), nullptr);
    EXPECT_TRUE(tracker->ModelOf(*rois[5])->modelUpdate);
}

}  // namespace
}  // namespace tktest
