// The per-target state machine: candidate confirmation, re-initialisation of
// running targets, giving up, and the smoothing of the reported box.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "config/multitracking_config.h"
#include "platform/tk_log.h"
#include "support/test_config.h"
#include "target/tracked_target.h"
#include "test_support/capture_sink.h"
#include "test_support/tracked_target_peer.h"

namespace {

using Tracking::TrackedTarget;
using xq::log::Level;

constexpr int32_t MAX = std::numeric_limits<int32_t>::max();
constexpr int32_t HEAD = 22;

AiOdRslt Det(TKRect rect, int32_t label)
{
    AiOdRslt od{};
    od.rect = rect;
    od.label = label;
    return od;
}

class TargetTest : public testing::Test {
protected:
    void SetUp() override
    {
        xq::log::CaptureSink quiet;
        // No file: tracking off, but the label table holds its defaults.
        mConfig.LoadConfigParameters(tktest::TempPath("no-such-control-file.xml").c_str());
        mIn.width = 320;
        mIn.height = 240;
        mIn.zoomRatio = 1.0f;
    }

    // A target confirmed by two detections and moved on to running, with the
    // previous frame's output on `rect`.
    void MakeRunning(TrackedTarget& roi, TKRect rect, float confidence)
    {
        xq::log::CaptureSink quiet;
        roi.SetTrackingState(mIn, Det(rect, HEAD));
        roi.SetTrackingState(mIn, Det(rect, HEAD));
        ASSERT_EQ(roi.TrackerState(), Tracking::TRACKER_INIT);
        // What the pipeline does in the frame of confirmation.
        TargetPeer::IsNewTarget(roi) = false;
        TargetPeer::TrackerRect(roi) = rect;
        TargetPeer::TrackLabel(roi) = HEAD;
        roi.SetTrackingState(mIn, AiOdRslt{});
        ASSERT_EQ(roi.TrackerState(), Tracking::TRACKER_UPDATE);
        roi.RecordConfidence(confidence);
        TargetPeer::LastTrackerOut(roi).rect = rect;
        TargetPeer::LastTrackerOut(roi).label = HEAD;
        TargetPeer::LastTrackerOut(roi).confidence = confidence;
    }

    // Steps a running target without detections until it is given up;
    // returns the frames it took. The keep count counts them meanwhile.
    int32_t TrackerOnlyFramesUntilLost(TrackedTarget& roi)
    {
        int32_t frames = 0;
        xq::log::CaptureSink quiet;
        while (roi.TrackerState() == Tracking::TRACKER_UPDATE && frames < 100) {
            TargetPeer::MatchRound(roi) = 0;
            roi.SetTrackingState(mIn, AiOdRslt{});
            ++frames;
            if (roi.TrackerState() == Tracking::TRACKER_UPDATE) {
                EXPECT_EQ(roi.OdTrackingKeepCount(), frames);
            }
        }
        return frames;
    }

    Tracking::MultiTrackingConfig mConfig;
    TKParamIn mIn{};
};

TEST_F(TargetTest, FirstCallMakesACandidate)
{
    TrackedTarget roi(&mConfig);
    xq::log::CaptureSink log;
    roi.SetTrackingState(mIn, Det({10, 20, 30, 40}, HEAD));
    EXPECT_EQ(roi.TrackerState(), Tracking::TRACKER_NONE);
    EXPECT_EQ(roi.OdContinueExistCount(), 1);
    EXPECT_EQ(roi.OdRect().left, 10);
    EXPECT_EQ(roi.OdRect().height, 40);
    EXPECT_EQ(roi.OdLabel(), HEAD);
    EXPECT_FALSE(roi.OdInputValid());
    EXPECT_FALSE(roi.IsNewTarget());
    EXPECT_TRUE(log.Has(Level::Debug, "mOdContinueExistCnt=1 < OD_CONTINUE_EXIST_TH=2"))
        << log.Dump();
}

struct SecondDetectionCase {
    const char* name;
    AiOdRslt od;
    uint8_t isZoomIn;
    int32_t state;
    const char* line;  // expected debug line, or null
};

TEST_F(TargetTest, SecondDetectionConfirmsOrRejectsTheCandidate)
{
    // First detection (0, 230, 30, 10), on the bottom edge of the frame; the
    // IoU of 100 / 500 is exactly 0.2.
    const TKRect first = {0, 230, 30, 10};
    const SecondDetectionCase cases[] = {
        {"other label", Det(first, 23), 0, Tracking::TRACKER_LOST,
         "curr_last label[22 23], iou=0.000000"},
        {"iou exactly 0.2", Det({20, 230, 30, 10}, HEAD), 0, Tracking::TRACKER_INIT,
         "curr_last label[22 22], iou=0.200000"},
        {"iou below 0.2", Det({21, 230, 30, 10}, HEAD), 0, Tracking::TRACKER_LOST, nullptr},
        {"zooming in", Det(first, HEAD), 1, Tracking::TRACKER_NONE, nullptr},
        {"outside the frame", Det({0, 231, 30, 10}, HEAD), 0, Tracking::TRACKER_NONE,
         "label=22, curr odRect[30 10] is filter"},
    };
    for (const SecondDetectionCase& c : cases) {
        TrackedTarget roi(&mConfig);
        xq::log::CaptureSink log;
        mIn.isZoomIn = 0;
        roi.SetTrackingState(mIn, Det(first, HEAD));
        mIn.isZoomIn = c.isZoomIn;
        roi.SetTrackingState(mIn, c.od);
        EXPECT_EQ(roi.TrackerState(), c.state) << c.name;
        bool confirmed = c.state == Tracking::TRACKER_INIT;
        EXPECT_EQ(roi.IsNewTarget(), confirmed) << c.name;
        EXPECT_EQ(roi.OdInputValid(), confirmed) << c.name;
        EXPECT_EQ(roi.OdValid(), confirmed) << c.name;
        EXPECT_EQ(roi.TrackingType(),
                  confirmed ? Tracking::OD_TRACKING_TYPE : Tracking::NO_TRACKING_TYPE)
            << c.name;
        // A confirmation takes the detection; otherwise the first one stays.
        EXPECT_EQ(roi.OdRect().left, confirmed ? c.od.rect.left : 0) << c.name;
        EXPECT_EQ(roi.OdRect().top, confirmed ? c.od.rect.top : 230) << c.name;
        if (c.line != nullptr) {
            EXPECT_TRUE(log.Has(Level::Debug, c.line)) << c.name << "\n" << log.Dump();
        }
    }
    mIn.isZoomIn = 0;
}

struct UsableCase {
    TKRect rect;
    int32_t label;
    bool usable;
    bool logged;
};

TEST_F(TargetTest, UsableDetectionsLieInsideTheFrame)
{
    const UsableCase cases[] = {
        {{220, 0, 100, 50}, HEAD, true, false},     // right edge on the frame edge
        {{221, 0, 100, 50}, HEAD, false, true},     // one pixel past it
        {{0, 140, 10, 100}, HEAD, true, false},     // bottom edge on the frame edge
        {{0, 141, 10, 100}, HEAD, false, true},     //
        {{10, 10, 0, 0}, HEAD, true, false},        // zero size inside
        {{-1, 0, 10, 10}, HEAD, false, true},       // negative field
        {{0, 0, 10, -1}, HEAD, false, true},        //
        {{MAX - 5, 0, 10, 10}, HEAD, false, true},  // the 32-bit sum would wrap negative
        {{0, 0, 10, 10}, 2, true, false},           // a body label
        {{0, 0, 10, 10}, 5, false, false},          // label not enabled
        {{0, 0, 999, 999}, 5, false, false},        // the configuration is asked first
    };
    TrackedTarget roi(&mConfig);
    roi.SetTrackingState(mIn, AiOdRslt{});  // takes the frame size
    for (const UsableCase& c : cases) {
        xq::log::CaptureSink log;
        AiOdRslt od = Det(c.rect, c.label);
        EXPECT_EQ(roi.IsUsableDetection(od), c.usable) << c.rect.left << "," << c.rect.width;
        std::string line = "label=" + std::to_string(c.label) + ", curr odRect[" +
                           std::to_string(c.rect.width) + " " + std::to_string(c.rect.height) +
                           "] is filter";
        EXPECT_EQ(log.Has(Level::Debug, line), c.logged) << log.Dump();
    }
}

TEST_F(TargetTest, ConfirmedTargetRunsOnItsNextCallWithoutTakingTheDetection)
{
    TrackedTarget roi(&mConfig);
    roi.SetTrackingState(mIn, Det({0, 0, 30, 30}, HEAD));
    roi.SetTrackingState(mIn, Det({2, 0, 30, 30}, HEAD));
    ASSERT_EQ(roi.TrackerState(), Tracking::TRACKER_INIT);
    TargetPeer::OdTrackingKeepCnt(roi) = 4;
    xq::log::CaptureSink log;
    TargetPeer::MatchRound(roi) = 1;
    roi.SetTrackingState(mIn, Det({100, 100, 30, 30}, HEAD));
    EXPECT_EQ(roi.TrackerState(), Tracking::TRACKER_UPDATE);
    EXPECT_FALSE(roi.OdInputValid());
    EXPECT_EQ(roi.OdRect().left, 2);
    EXPECT_EQ(roi.OdTrackingKeepCount(), 0);
    EXPECT_EQ(roi.OdContinueExistCount(), 0);
    EXPECT_TRUE(log.Has(Level::Debug, "OdTrackingTypeProcess mOdTrackingKeepCnt=4"));
}

TEST_F(TargetTest, FirstRoundMatchAlwaysReinitialises)
{
    TrackedTarget roi(&mConfig);
    MakeRunning(roi, {50, 50, 40, 40}, 1.0f);
    TargetPeer::OdTrackingKeepCnt(roi) = 6;
    TargetPeer::MatchRound(roi) = 1;
    xq::log::CaptureSink log;
    roi.SetTrackingState(mIn, Det({50, 50, 40, 40}, HEAD));  // the previous output itself
    EXPECT_EQ(roi.TrackerState(), Tracking::TRACKER_INIT);
    EXPECT_EQ(roi.OdTrackingKeepCount(), 0);
    EXPECT_TRUE(roi.OdInputValid());
    EXPECT_FALSE(roi.IsNewTarget());  // keeps its identifier
    EXPECT_TRUE(log.Has(Level::Debug,
                        "reinit info: isSwitchStream = 0, lowConfidenceToInit = 0, isSameType = "
                        "1, highConfidenceMatch = 1, trackingErrorToInit = 0"))
        << log.Dump();
}

struct SecondRoundCase {
    const char* name;
    TKRect det;
    int32_t label;
    int32_t streamType;
    float lastConfidence;
    bool reinit;
};

TEST_F(TargetTest, SecondRoundReinitialisesOnlyOnATrackingError)
{
    // Against the last output (0, 0, 16, 14) the detection (8, 1, 10, 14)
    // has an area ratio of exactly 1.6 and an IoU of exactly 0.4.
    const TKRect last = {0, 0, 16, 14};
    const SecondRoundCase cases[] = {
        {"ratio 1.6 and iou 0.4", {8, 1, 10, 14}, HEAD, 0, 0.2f, false},
        {"other label alone", {8, 1, 10, 14}, 23, 0, 0.2f, false},
        {"iou below 0.4", {9, 1, 10, 14}, HEAD, 0, 0.2f, true},
        {"ratio above 1.6", {8, 1, 10, 13}, HEAD, 0, 0.2f, true},
        {"stream switched", {8, 1, 10, 14}, HEAD, 2, 0.2f, true},
        {"low previous confidence", {8, 1, 10, 14}, HEAD, 0, 0.19f, true},
    };
    for (const SecondRoundCase& c : cases) {
        TrackedTarget roi(&mConfig);
        mIn.streamType = 0;
        MakeRunning(roi, last, c.lastConfidence);
        TargetPeer::OdTrackingKeepCnt(roi) = 3;
        TargetPeer::MatchRound(roi) = 2;
        mIn.streamType = c.streamType;
        xq::log::CaptureSink log;
        roi.SetTrackingState(mIn, Det(c.det, c.label));
        EXPECT_EQ(roi.TrackerState(), c.reinit ? Tracking::TRACKER_INIT : Tracking::TRACKER_UPDATE)
            << c.name;
        // Re-initialised or not, a usable match confirms the target: it stays
        // matched for the frame and its tracker-only count restarts.
        EXPECT_EQ(roi.MatchRound(), 2) << c.name;
        EXPECT_EQ(roi.OdTrackingKeepCount(), 0) << c.name;
        EXPECT_TRUE(roi.OdInputValid()) << c.name;
        EXPECT_TRUE(roi.OdValid()) << c.name;
        EXPECT_EQ(roi.OdLabel(), c.label) << c.name;
        EXPECT_EQ(roi.OdRect().left, c.det.left) << c.name;
    }
    mIn.streamType = 0;
}

TEST_F(TargetTest, ReinitJudgementLogsItsMeasures)
{
    TrackedTarget roi(&mConfig);
    MakeRunning(roi, {0, 0, 16, 14}, 0.2f);
    TargetPeer::MatchRound(roi) = 2;
    xq::log::CaptureSink log;
    roi.SetTrackingState(mIn, Det({8, 1, 10, 14}, HEAD));
    // Centres (8, 7) and (13, 8): distance sqrt(26).
    EXPECT_TRUE(log.Has(Level::Debug,
                        "Od initOdType curr_last[22 22], changeRatio=1.600000, iou=0.400000, "
                        "dist = 5.099020, mConfidence = 0.200000"))
        << log.Dump();
    EXPECT_TRUE(log.Has(Level::Debug,
                        "reinit info: isSwitchStream = 0, lowConfidenceToInit = 0, isSameType = "
                        "1, highConfidenceMatch = 0, trackingErrorToInit = 0"));
}

TEST_F(TargetTest, ReinitJudgementWithEmptyAreas)
{
    // One empty area: the ratio is infinite, a tracking error. Both empty:
    // the ratio is not a number and compares false; the IoU of 0 decides.
    const TKRect detections[] = {{10, 10, 20, 20}, {10, 10, 0, 0}};
    for (const TKRect& det : detections) {
        TrackedTarget roi(&mConfig);
        MakeRunning(roi, {10, 10, 20, 20}, 1.0f);
        TargetPeer::LastTrackerOut(roi).rect = {10, 10, 0, 0};
        TargetPeer::MatchRound(roi) = 2;
        xq::log::CaptureSink log;
        roi.SetTrackingState(mIn, Det(det, HEAD));
        EXPECT_EQ(roi.TrackerState(), Tracking::TRACKER_INIT) << det.width;
        EXPECT_TRUE(log.Has(Level::Debug,
                            "reinit info: isSwitchStream = 0, lowConfidenceToInit = 0, "
                            "isSameType = 1, highConfidenceMatch = 0, trackingErrorToInit = 1"))
            << log.Dump();
    }
}

TEST_F(TargetTest, PreviousBoxAtTheInt32EdgeIsJudgedWithoutOverflow)
{
    // The host hands back any box; its centre, area and distance would all
    // overflow 32 bits.
    TrackedTarget roi(&mConfig);
    MakeRunning(roi, {10, 10, 20, 20}, 1.0f);
    TargetPeer::LastTrackerOut(roi).rect = {MAX, MAX, MAX, MAX};
    TargetPeer::MatchRound(roi) = 2;
    xq::log::CaptureSink log;
    roi.SetTrackingState(mIn, Det({10, 10, 20, 20}, HEAD));
    EXPECT_EQ(roi.TrackerState(), Tracking::TRACKER_INIT);  // IoU 0: a tracking error
    EXPECT_TRUE(log.Has(Level::Debug,
                        "reinit info: isSwitchStream = 0, lowConfidenceToInit = 0, isSameType = "
                        "1, highConfidenceMatch = 0, trackingErrorToInit = 1"));
}

struct KeepCase {
    float confidence;
    int32_t framesUntilLost;
};

TEST_F(TargetTest, TrackerOnlyFramesGiveTheTargetUpAtItsLimit)
{
    const KeepCase cases[] = {
        {0.5f, 11}, {0.618f, 11}, {0.619f, 16}, {1.0f, 16}, {0.151f, 11}, {0.15f, 1}, {0.0f, 1},
    };
    for (const KeepCase& c : cases) {
        TrackedTarget roi(&mConfig);
        MakeRunning(roi, {50, 50, 40, 40}, c.confidence);
        EXPECT_EQ(TrackerOnlyFramesUntilLost(roi), c.framesUntilLost) << c.confidence;
        EXPECT_EQ(roi.TrackerState(), Tracking::TRACKER_LOST) << c.confidence;
        EXPECT_EQ(roi.TrackingType(), Tracking::NO_TRACKING_TYPE) << c.confidence;
        EXPECT_EQ(roi.OdTrackingKeepCount(), 0) << c.confidence;
    }
}

TEST_F(TargetTest, ControlFileSetsTheKeepLimits)
{
    std::string path =
        tktest::WriteFile(tktest::TempPath("keep-limits.xml"),
                          "<MultiTrackingConfig><AlgoControl><i name=\"odKeepFrames\" value=\"3\"/>"
                          "<i name=\"odKeepFramesHighConfidence\" value=\"5\"/></AlgoControl>"
                          "</MultiTrackingConfig>");
    Tracking::MultiTrackingConfig config;
    {
        xq::log::CaptureSink quiet;
        config.LoadConfigParameters(path.c_str());
    }
    const KeepCase cases[] = {{0.5f, 4}, {0.9f, 6}, {0.1f, 1}};
    for (const KeepCase& c : cases) {
        TrackedTarget roi(&config);
        MakeRunning(roi, {50, 50, 40, 40}, c.confidence);
        EXPECT_EQ(TrackerOnlyFramesUntilLost(roi), c.framesUntilLost) << c.confidence;
    }
}

TEST_F(TargetTest, MatchedDetectionThatCannotBeUsedRestartsTheKeepCount)
{
    TrackedTarget roi(&mConfig);
    MakeRunning(roi, {50, 50, 40, 40}, 0.5f);
    TargetPeer::OdTrackingKeepCnt(roi) = 7;
    TargetPeer::MatchRound(roi) = 1;
    mIn.isZoomIn = 1;
    mIn.zoomRatio = 2.0f;
    xq::log::CaptureSink log;
    roi.SetTrackingState(mIn, Det({50, 50, 40, 40}, HEAD));
    mIn.isZoomIn = 0;
    mIn.zoomRatio = 1.0f;
    EXPECT_EQ(roi.TrackerState(), Tracking::TRACKER_UPDATE);
    EXPECT_EQ(roi.OdTrackingKeepCount(), 0);
    EXPECT_FALSE(roi.OdInputValid());
    EXPECT_TRUE(log.Has(Level::Warn, "isZoomIn, zoomRatio=2.000000")) << log.Dump();
}

TEST_F(TargetTest, ZoomFlagIsAnyNonZeroByte)
{
    TrackedTarget roi(&mConfig);
    mIn.isZoomIn = 0x80;
    roi.SetTrackingState(mIn, AiOdRslt{});
    mIn.isZoomIn = 0;
    EXPECT_TRUE(TargetPeer::IsZoomIn(roi));
    EXPECT_FALSE(roi.IsUsableDetection(Det({0, 0, 10, 10}, HEAD)));
}

TEST_F(TargetTest, BrokenRecordsOnlyLog)
{
    TrackedTarget orphan(nullptr);
    {
        xq::log::CaptureSink log;
        orphan.SetTrackingState(mIn, Det({0, 0, 10, 10}, HEAD));
        EXPECT_TRUE(log.Has(Level::Error, "pConfig is nullptr"));
    }
    EXPECT_EQ(orphan.ImageWidth(), 0);  // not even the per-call copies
    EXPECT_EQ(orphan.OdContinueExistCount(), 0);

    TrackedTarget odd(&mConfig);
    TargetPeer::TrackingType(odd) = Tracking::OD_TRACKING_TYPE;
    TargetPeer::TrackerState(odd) = Tracking::TRACKER_NONE;
    xq::log::CaptureSink log;
    odd.SetTrackingState(mIn, Det({0, 0, 10, 10}, HEAD));
    EXPECT_TRUE(log.Has(Level::Error, "error mTrackerState=0!"));
    EXPECT_EQ(odd.ImageWidth(), 320);
    EXPECT_EQ(odd.TrackerState(), Tracking::TRACKER_NONE);
}

struct SmoothCase {
    const char* name;
    TKRect last;        // previous raw output
    TKRect lastResult;  // previous smoothed output
    TKRect tracker;
    TKRect expected;
};

TEST(Smoothing, HoldsOrBlendsThePreviousRawBox)
{
    const SmoothCase cases[] = {
        {"no previous output", {0, 0, 0, 0}, {9, 9, 9, 9}, {5, 6, 7, 8}, {5, 6, 7, 8}},
        {"blend", {100, 100, 50, 50}, {100, 100, 50, 50}, {110, 100, 50, 50}, {107, 100, 50, 50}},
        // Each edge blends on its own, last box 0.3, tracker box 0.7: the
        // top moving alone (height kept), the bottom alone (height grows),
        // and both at once.
        {"blend top",
         {100, 100, 50, 50},
         {100, 100, 50, 50},
         {100, 110, 50, 50},
         {100, 107, 50, 50}},
        {"blend bottom",
         {100, 100, 50, 50},
         {100, 100, 50, 50},
         {100, 100, 50, 70},
         {100, 100, 50, 64}},
        {"blend top and bottom",
         {100, 100, 50, 50},
         {100, 100, 50, 50},
         {100, 120, 50, 80},
         {100, 114, 50, 71}},
        // IoU 0.96 with both: hold the previous smoothed box (a blend would
        // give a top of 100).
        {"hold",
         {100, 100, 200, 200},
         {102, 102, 200, 200},
         {104, 100, 200, 200},
         {102, 102, 200, 200}},
        // IoU exactly 0.95 against the raw box is not above 0.95; the right
        // edge blends to 96.5 and rounds away from zero.
        {"iou exactly 0.95", {0, 0, 100, 10}, {0, 0, 95, 10}, {0, 0, 95, 10}, {0, 0, 97, 10}},
    };
    for (const SmoothCase& c : cases) {
        TrackedTarget roi(nullptr);
        TargetPeer::LastTrackerOut(roi).rect = c.last;
        TargetPeer::LastResultBox(roi) = Tracking::BoxOf(c.lastResult);
        roi.SetTrackerBox(Tracking::BoxOf(c.tracker));
        roi.SmoothResultRoi();
        const TKRect& r = roi.ResultRect();
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.width, c.expected.width) << c.name;
        EXPECT_EQ(r.height, c.expected.height) << c.name;
        bool held = std::string(c.name) == "hold";
        const TKRect& expectedLast = held ? c.lastResult : c.expected;
        EXPECT_EQ(Tracking::RoundedRect(TargetPeer::LastResultBox(roi)).left, expectedLast.left)
            << c.name;
        EXPECT_EQ(Tracking::RoundedRect(TargetPeer::LastResultBox(roi)).width, expectedLast.width)
            << c.name;
    }
}

TEST(Smoothing, BoxesAtTheInt32EdgeStayDefined)
{
    TrackedTarget roi(nullptr);
    TargetPeer::LastTrackerOut(roi).rect = {MAX - 50, MAX - 50, 100, 100};
    TargetPeer::TrackerRect(roi) = {MAX - 400, MAX - 400, 100, 100};
    roi.SmoothResultRoi();
    const TKRect& r = roi.ResultRect();
    EXPECT_GE(r.width, 0);
    EXPECT_GE(r.height, 0);
    EXPECT_LE(static_cast<int64_t>(r.left) + r.width, MAX);
    EXPECT_GT(r.left, MAX - 400);

    TrackedTarget far(nullptr);
    TargetPeer::LastTrackerOut(far).rect = {-MAX, -MAX, MAX, MAX};
    TargetPeer::TrackerRect(far) = {MAX, MAX, MAX, MAX};
    far.SmoothResultRoi();
    // left = 0.3 x -(2^31 - 1) + 0.7 x (2^31 - 1) in float; the right edge,
    // about 0.7 x 2^32, saturates instead of overflowing.
    EXPECT_EQ(far.ResultRect().left, 858993408);
    EXPECT_EQ(far.ResultRect().width, MAX - 858993408);
}

}  // namespace

// With the motion model on, a matched detection re-trains the filter only
// where it agrees with the estimate or the tracker has lost confidence: a
// pet half hidden behind a post is detected beside and smaller than the
// prediction, and the filter must not learn the post.
TEST_F(TargetTest, WithTheMotionModelOnlyAgreeingDetectionsReinitialise)
{
    std::string path = tktest::WriteFile(
        tktest::TempPath("motion.xml"),
        "<MultiTrackingConfig><AlgoControl><i name=\"motionModel\" value=\"1\"/></AlgoControl>"
        "</MultiTrackingConfig>");
    Tracking::MultiTrackingConfig config;
    {
        xq::log::CaptureSink quiet;
        config.LoadConfigParameters(path.c_str());
    }
    struct Case {
        const char* name;
        int32_t round;
        TKRect det;
        float confidence;
        bool reinit;
    };
    const Case cases[] = {
        {"strict round, agrees", 1, {52, 50, 40, 40}, 0.8f, true},
        {"loose round, agrees", 2, {58, 54, 40, 40}, 0.8f, true},
        {"strict round, half hidden", 1, {50, 50, 20, 40}, 0.8f, false},
        {"loose round, beside", 2, {75, 50, 40, 40}, 0.8f, false},
        {"loose round, beside, tracker lost", 2, {75, 50, 40, 40}, 0.1f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackedTarget roi(&config);
        MakeRunning(roi, {50, 50, 40, 40}, c.confidence);
        TargetPeer::Motion(roi).Start(Tracking::BoxOf({50, 50, 40, 40}), 0.0f, 0.0f);
        TargetPeer::MatchRound(roi) = c.round;
        xq::log::CaptureSink quiet;
        roi.SetTrackingState(mIn, Det(c.det, HEAD));
        EXPECT_EQ(roi.TrackerState(), c.reinit ? Tracking::TRACKER_INIT : Tracking::TRACKER_UPDATE);
        // Taken either way: it corrects the box and restarts the keep count.
        EXPECT_TRUE(roi.OdValid());
        EXPECT_EQ(roi.OdTrackingKeepCount(), 0);
    }
}
