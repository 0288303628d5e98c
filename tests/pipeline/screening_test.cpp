// Turning a frame's detections into target-list changes: heads and bodies,
// the list limits, candidates, stream switches and tracker-only steps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pipeline/pipeline_fixture.h"
#include "test_support/capture_sink.h"

namespace {

using tktest::BODY_LABEL;
using tktest::Det;
using tktest::HEAD_LABEL;
using Tracking::TRACKER_INIT;
using Tracking::TRACKER_NONE;
using Tracking::TRACKER_UPDATE;
using xq::log::Level;

using Screening = tktest::PipelineTest;

// The list takes at most three heads and three bodies. Labels 22 and 23 are heads here, 2 and 3
// bodies: of the five heads at 20, 40, 80, 100 and 140 the first three are taken, and of the four
// bodies at 0, 60, 120 and 160 also the first three. Heads go in before bodies, each kind in
// detection order, whatever the mix in the input.
TEST_F(Screening, FirstDetectionsCreateThreeHeadsThenThreeBodies)
{
    // Five heads and four bodies, interleaved.
    SetDetections({Det({0, 0, 10, 10}, 2), Det({20, 0, 10, 10}, 22), Det({40, 0, 10, 10}, 23),
                   Det({60, 0, 10, 10}, 3), Det({80, 0, 10, 10}, 22), Det({100, 0, 10, 10}, 22),
                   Det({120, 0, 10, 10}, 2), Det({140, 0, 10, 10}, 23), Det({160, 0, 10, 10}, 2)});
    xq::log::CaptureSink log;
    // False because the new targets are only candidates, seen once; there is nothing to track yet.
    EXPECT_FALSE(mProcess.ScreenFrame(mIn));
    ASSERT_EQ(Targets().size(), 6u);
    const int32_t lefts[] = {20, 40, 80, 0, 60, 120};
    const int32_t labels[] = {22, 23, 22, 2, 3, 2};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(Targets()[i]->TrackerState(), TRACKER_NONE) << i;
        EXPECT_EQ(Targets()[i]->OdRect().left, lefts[i]) << i;
        EXPECT_EQ(Targets()[i]->OdLabel(), labels[i]) << i;
        EXPECT_EQ(Targets()[i]->OdContinueExistCount(), 1) << i;
    }
    // One line for each new candidate: its count of 1 is still below the 2 that confirm it.
    EXPECT_EQ(log.Count(Level::Debug, "mOdContinueExistCnt=1 < OD_CONTINUE_EXIST_TH=2"), 6u);
}

TEST_F(Screening, OtherLabelsAreLoggedAndIgnored)
{
    // Labels 5 and 0 are neither head nor body. The logged index is the position in the detection
    // array, so the valid box between them leaves a gap: 0, then 2.
    SetDetections({Det({0, 0, 10, 10}, 5), Det({20, 0, 10, 10}, 22), Det({40, 0, 10, 10}, 0)});
    xq::log::CaptureSink log;
    EXPECT_FALSE(mProcess.ScreenFrame(mIn));
    ASSERT_EQ(Targets().size(), 1u);
    EXPECT_EQ(Targets()[0]->OdRect().left, 20);
    EXPECT_TRUE(log.Has(Level::Error, "error pet label, index: 0, label: 5"));
    EXPECT_TRUE(log.Has(Level::Error, "error pet label, index: 2, label: 0"));
}

TEST_F(Screening, CountAboveTenReadsOnlyTheArray)
{
    for (int32_t i = 0; i < TK_MAX_OD_NUM; ++i) {
        mIn.odInfo.rslt[i] = Det({i * 30, 0, 10, 10}, 7);
    }
    // The count is far beyond the array, so reading has to stop at TK_MAX_OD_NUM entries and not
    // at what the host claims.
    mIn.odInfo.num = 1000;
    // What an eleventh entry's label would read: bytes 640..643 of the record.
    int32_t bait = 22;
    memcpy(mIn.reserved2, &bait, sizeof(bait));
    xq::log::CaptureSink log;
    EXPECT_FALSE(mProcess.ScreenFrame(mIn));
    // The real entries carry label 7, which creates nothing, while the bait is a head label. A
    // read past the array would therefore show up as a target in the list.
    EXPECT_TRUE(Targets().empty());
    EXPECT_TRUE(log.Has(Level::Error, "error pet label, index: 9, label: 7"));
}

TEST_F(Screening, FullListCreatesNothing)
{
    for (int32_t i = 0; i < 3; ++i) {
        AddRunning({i * 50, 0, 40, 40}, HEAD_LABEL);
        AddRunning({i * 50, 100, 40, 40}, BODY_LABEL);
    }
    // These boxes start at top 200, below the running heads (0 to 40) and bodies (100 to 140), so
    // they match no target and could only become new ones.
    SetDetections({Det({0, 200, 20, 20}, HEAD_LABEL), Det({100, 200, 20, 20}, BODY_LABEL)});
    EXPECT_TRUE(mProcess.ScreenFrame(mIn));
    ASSERT_EQ(Targets().size(), 6u);
    for (const auto* roi : Targets()) {
        EXPECT_EQ(roi->TrackerState(), TRACKER_UPDATE);
        EXPECT_EQ(roi->OdTrackingKeepCount(), 1);  // a tracker-only step
    }
}

TEST_F(Screening, ThreeHeadTargetsLeaveRoomOnlyForBodies)
{
    for (int32_t i = 0; i < 3; ++i) {
        AddRunning({i * 50, 0, 40, 40}, HEAD_LABEL);
    }
    AddRunning({0, 100, 40, 40}, BODY_LABEL);
    // One body is already there, which leaves room for two: of the body detections at 0, 40 and 80
    // the last is dropped. Both head detections are dropped too, although the list as a whole
    // still has two free places.
    SetDetections({Det({200, 200, 20, 20}, HEAD_LABEL), Det({0, 200, 20, 20}, BODY_LABEL),
                   Det({40, 200, 20, 20}, BODY_LABEL), Det({80, 200, 20, 20}, BODY_LABEL),
                   Det({240, 200, 20, 20}, HEAD_LABEL)});
    EXPECT_TRUE(mProcess.ScreenFrame(mIn));
    ASSERT_EQ(Targets().size(), 6u);
    // New targets are appended, so the four running ones keep indices 0 to 3 and the candidates
    // start at 4.
    EXPECT_EQ(Targets()[4]->TrackerState(), TRACKER_NONE);
    EXPECT_EQ(Targets()[4]->OdRect().left, 0);
    EXPECT_EQ(Targets()[5]->OdLabel(), BODY_LABEL);
    EXPECT_EQ(Targets()[5]->OdRect().left, 40);
}

TEST_F(Screening, HeadCountAboveTheLimitIsLoggedAndCreatesBodiesOnly)
{
    // Indices into the detection array: entry 0 is the head, entry 1 the body.
    std::vector<int32_t> heads = {0};
    std::vector<int32_t> bodies = {1};
    SetDetections({Det({0, 0, 20, 20}, HEAD_LABEL), Det({40, 0, 20, 20}, BODY_LABEL)});
    xq::log::CaptureSink log;
    // The list is empty; only the last argument says that four heads exist, one above the limit of
    // three. Calling CreateCandidates directly makes it possible to pass a count that the list
    // itself does not have.
    mProcess.CreateCandidates(mIn, heads, bodies, 4);
    EXPECT_TRUE(log.Has(Level::Error, "invalid head num"));
    ASSERT_EQ(Targets().size(), 1u);
    EXPECT_EQ(Targets()[0]->OdLabel(), BODY_LABEL);
}

// NeedRun only judges: the list as it stands and the frame's detections
// decide, and neither the targets nor the list change.
TEST_F(Screening, NeedRunJudgesWithoutChangingTheTargets)
{
    struct Case {
        const char* name;
        bool candidate;
        bool running;
        bool detection;
        bool run;
    };
    // A first detection only creates a candidate, and a candidate alone waits, so neither needs a
    // run. A candidate together with a detection does, since that frame may confirm it; a running
    // target does with or without one.
    const Case cases[] = {
        {"nothing", false, false, false, false},
        {"first detection", false, false, true, false},
        {"candidate, no detection", true, false, false, false},
        {"candidate and a detection", true, false, true, true},
        {"running, no detection", false, true, false, true},
        {"running and a detection", false, true, true, true},
    };
    for (const Case& c : cases) {
        if (c.candidate) {
            AddCandidate({0, 0, 40, 40}, HEAD_LABEL);
        }
        if (c.running) {
            AddRunning({100, 0, 40, 40}, BODY_LABEL);
        }
        // Taken after the case's targets are added and before the call, as the reference for the
        // comparison below.
        std::vector<int32_t> states;
        for (const auto* roi : Targets()) {
            states.push_back(roi->TrackerState());
        }
        if (c.detection) {
            SetDetections({Det({200, 100, 40, 40}, HEAD_LABEL)});
        } else {
            SetDetections({});
        }
        xq::log::CaptureSink log;
        EXPECT_EQ(mProcess.NeedRun(mIn), c.run) << c.name;
        EXPECT_TRUE(log.Records().empty()) << c.name << ": " << log.Dump();
        ASSERT_EQ(Targets().size(), states.size()) << c.name;
        for (size_t i = 0; i < states.size(); ++i) {
            EXPECT_EQ(Targets()[i]->TrackerState(), states[i]) << c.name;
        }
        // Otherwise the targets of this case would count in the next one as well.
        mProcess.ClearUp();
    }
}

TEST_F(Screening, CandidateLivesUntilTheNextFrameWithDetections)
{
    SetDetections({Det({0, 0, 40, 40}, HEAD_LABEL)});
    EXPECT_FALSE(mProcess.ScreenFrame(mIn));
    ASSERT_EQ(Targets().size(), 1u);

    // A frame without detections says nothing against the candidate: it stays, and its count
    // remains 1.
    SetDetections({});
    EXPECT_FALSE(mProcess.ScreenFrame(mIn));  // only candidates: nothing runs
    ASSERT_EQ(Targets().size(), 1u);
    EXPECT_EQ(Targets()[0]->OdContinueExistCount(), 1);

    // A detection elsewhere: the candidate is given up, the detection starts
    // a new one.
    SetDetections({Det({200, 100, 40, 40}, HEAD_LABEL)});
    // True although only a candidate is left afterwards: an old candidate and a detection meet in
    // this frame, which is enough for a run, as in the NeedRun cases above.
    EXPECT_TRUE(mProcess.ScreenFrame(mIn));
    ASSERT_EQ(Targets().size(), 1u);
    EXPECT_EQ(Targets()[0]->OdRect().left, 200);
    EXPECT_EQ(Targets()[0]->TrackerState(), TRACKER_NONE);
}

TEST_F(Screening, SecondDetectionConfirmsTheCandidate)
{
    SetDetections({Det({0, 0, 40, 40}, HEAD_LABEL), Det({100, 0, 40, 40}, BODY_LABEL)});
    EXPECT_FALSE(mProcess.ScreenFrame(mIn));
    // Each box moves by 2 pixels and still shares 38 x 40 = 1520 of its 1600 pixels with its
    // candidate, so it counts as the same pet. The second sighting reaches the threshold of 2 and
    // the candidate becomes TRACKER_INIT.
    SetDetections({Det({2, 0, 40, 40}, HEAD_LABEL), Det({100, 2, 40, 40}, BODY_LABEL)});
    EXPECT_TRUE(mProcess.ScreenFrame(mIn));
    ASSERT_EQ(Targets().size(), 2u);
    for (const auto* roi : Targets()) {
        EXPECT_EQ(roi->TrackerState(), TRACKER_INIT);
        EXPECT_TRUE(roi->IsNewTarget());
    }
    // The target takes over the box of the latest detection, not the one that created it.
    EXPECT_EQ(Targets()[0]->OdRect().left, 2);
    EXPECT_EQ(Targets()[1]->OdRect().top, 2);
}

TEST_F(Screening, StreamSwitchDeletesRunningTargetsOnAFrameWithDetections)
{
    Tracking::TrackedTarget* roi = AddRunning({0, 0, 40, 40}, HEAD_LABEL);
    // A known identifier ties the log line below to this target.
    TargetPeer::TrackId(*roi) = 7;
    mIn.streamType = 24;
    SetDetections({});
    EXPECT_TRUE(mProcess.ScreenFrame(mIn));  // no detection: the switch is not judged
    ASSERT_EQ(Targets().size(), 1u);

    SetDetections({Det({200, 100, 40, 40}, BODY_LABEL)});
    xq::log::CaptureSink log;
    // Now the switch takes effect and the running head leaves the list, so roi must not be used
    // after this call.
    EXPECT_TRUE(mProcess.ScreenFrame(mIn));
    EXPECT_TRUE(log.Has(Level::Info, "delete other state exclude TRACKER_INIT, trackId=7"))
        << log.Dump();
    ASSERT_EQ(Targets().size(), 1u);  // only the new body candidate
    EXPECT_EQ(Targets()[0]->OdLabel(), BODY_LABEL);
}

TEST_F(Screening, FramesWithoutDetectionsStepEveryActiveTarget)
{
    // Confidence decides how long a target lasts without detections: at 0.5 it stands ten
    // tracker-only frames and goes on the next, while the one at 1.0 is still held then.
    Tracking::TrackedTarget* running = AddRunning({0, 0, 40, 40}, HEAD_LABEL, 0.5f);
    Tracking::TrackedTarget* confirmed = AddConfirmed({100, 0, 40, 40}, BODY_LABEL);
    confirmed->RecordConfidence(1.0f);  // as training leaves it
    Tracking::TrackedTarget* candidate = AddCandidate({200, 0, 40, 40}, BODY_LABEL);
    SetDetections({});
    EXPECT_TRUE(mProcess.ScreenFrame(mIn));
    EXPECT_EQ(running->OdTrackingKeepCount(), 1);
    EXPECT_EQ(confirmed->TrackerState(), TRACKER_UPDATE);
    EXPECT_EQ(candidate->OdContinueExistCount(), 1);  // untouched
    // The ScreenFrame call above was step 1, so these nine frames bring the running target to ten,
    // the last count it survives.
    for (int32_t frame = 2; frame <= 10; ++frame) {
        EXPECT_TRUE(RunFrame());
    }
    EXPECT_EQ(Targets().size(), 3u);
    EXPECT_TRUE(RunFrame());  // the running target's 11th
    ASSERT_EQ(Targets().size(), 2u);
    // The running target's pointer is no longer used from here on; the two others keep their
    // order.
    EXPECT_EQ(Targets()[0], confirmed);
    EXPECT_EQ(Targets()[1], candidate);
}

TEST_F(Screening, RunningHeadIsGivenUpWhileOnlyBodiesAreDetected)
{
    // An unusable head detection (zoom-in) leaves the head matched in round 1.
    Tracking::TrackedTarget* head = AddRunning({0, 0, 40, 40}, HEAD_LABEL, 0.5f);
    SetDetections({Det({0, 0, 40, 40}, HEAD_LABEL)});
    mIn.isZoomIn = 1;
    EXPECT_TRUE(RunFrame());
    mIn.isZoomIn = 0;
    ASSERT_EQ(Targets().size(), 1u);
    // The matched head detection keeps this frame from counting as tracker-only, even though its
    // box is not usable.
    EXPECT_EQ(head->OdTrackingKeepCount(), 0);

    // From now on only bodies: the head runs on its tracker alone.
    SetDetections({Det({200, 100, 40, 40}, BODY_LABEL)});
    for (int32_t frame = 1; frame <= 10; ++frame) {
        EXPECT_TRUE(RunFrame());
        // Checked before head is read: the pointer is good only while the target is in the list,
        // and the ASSERT ends the test if it was dropped early.
        ASSERT_EQ(Targets()[0], head) << frame;
        EXPECT_EQ(head->OdTrackingKeepCount(), frame);
    }
    // The 11th tracker-only frame is one too many for the head, and the body moves up to index 0.
    EXPECT_TRUE(RunFrame());
    ASSERT_EQ(Targets().size(), 1u);
    EXPECT_EQ(Targets()[0]->TrackLabel(), BODY_LABEL);  // the body it found meanwhile
}

}  // namespace
