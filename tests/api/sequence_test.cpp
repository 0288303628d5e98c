// Whole frame sequences through the six functions with the tracker running
// on a scripted executor: confirmation, identifiers, tracker-only frames,
// stream switches, list limits, clear-up and re-creation.
#include <gtest/gtest.h>

#include <set>

#include "api/host_fixture.h"
#include "test_support/capture_sink.h"

namespace {

using tktest::Detection;
using xq::log::Level;

// The tests also use label 23 as a second head label and 3 as a second body label.
constexpr int32_t HEAD = 22;
constexpr int32_t BODY = 2;

// The base fixture destroys whatever instance is left before each test, so a test starts with a
// new library and can expect identifiers from 1.
class Sequence : public tktest::HostTest {
protected:
    void SetUp() override
    {
        tktest::HostTest::SetUp();
        // GTEST_SKIP returns from the base SetUp alone, so this one has to ask before it goes on
        // to create the library.
        if (!IsSkipped()) {
            Create();
        }
    }
};

TEST_F(Sequence, SecondDetectionConfirmsCandidatesWithConsecutiveIdentifiers)
{
    // False means the output still holds the 0xAB fill that Run put there, so the library wrote no
    // result at all.
    EXPECT_FALSE(Run({Detection({40, 40, 40, 40}, HEAD), Detection({200, 120, 60, 40}, BODY),
                      Detection({120, 40, 30, 30}, 23)}));  // candidates only

    // Capturing starts after the first frame, so the line looked for below must come from the
    // confirming frame.
    xq::log::CaptureSink log;
    ASSERT_TRUE(Run({Detection({42, 40, 40, 40}, HEAD), Detection({200, 122, 60, 40}, BODY),
                     Detection({120, 42, 30, 30}, 23)}));
    ASSERT_EQ(Info().num, 3);
    EXPECT_EQ(Info().width, WIDTH);
    EXPECT_EQ(Info().height, HEIGHT);
    // Heads are served first, in detection order, then bodies.
    const int32_t labels[] = {HEAD, 23, BODY};
    // Only the first head moved sideways, from 40 to 42, so 42 can come only from the second
    // detection. Label 23 was detected last but is reported before the body.
    const int32_t lefts[] = {42, 120, 200};
    for (int32_t i = 0; i < 3; ++i) {
        const TKTrackRslt& r = Info().rslt[i];
        EXPECT_EQ(r.trackId, static_cast<uint32_t>(i + 1)) << i;
        EXPECT_EQ(r.label, labels[i]) << i;
        EXPECT_EQ(r.rect.left, lefts[i]) << i;  // trained on the detection
        EXPECT_EQ(r.trackType, 2) << i;
        EXPECT_EQ(r.valid, 1) << i;
        EXPECT_EQ(r.frameCnt, 1) << i;
        EXPECT_GT(r.confidence, 0.9f) << i;
        EXPECT_EQ(r.isLowConfidence, 0) << i;
    }
    // The confidence sits between prefix and suffix and is left out of the match, as its exact
    // digits are not fixed here.
    EXPECT_TRUE(tktest::HasLine(log, Level::Info,
                                "[TINY:0/2, SVEY:24], streamType:0, trackingState:1, confidence=",
                                ", trackLabel=23, trackId=2"))
        << log.Dump();
}

TEST_F(Sequence, FramesWithoutDetectionsChangeNothingWhileAllAreCandidates)
{
    EXPECT_FALSE(Run({Detection({40, 40, 40, 40}, HEAD)}));
    EXPECT_FALSE(Run({}));
    EXPECT_FALSE(Run({}));
    ASSERT_TRUE(Run({Detection({41, 40, 40, 40}, HEAD)}));  // the candidate survived
    EXPECT_EQ(Info().num, 1);
    EXPECT_EQ(Info().rslt[0].trackId, 1u);
}

struct KeepCase {
    float gain;             // detection peak, hence confidence
    int32_t trackerFrames;  // tracker-only frames the target survives
};

class KeepLimit : public Sequence, public testing::WithParamInterface<KeepCase> {};

TEST_P(KeepLimit, RunningTargetIsGivenUpAfterItsLastTrackerOnlyFrame)
{
    mExecutor->detectGain = {GetParam().gain, GetParam().gain, GetParam().gain};
    Run({Detection({100, 80, 40, 40}, HEAD)});
    ASSERT_TRUE(Run({Detection({100, 80, 40, 40}, HEAD)}));
    ASSERT_EQ(Info().num, 1);
    ASSERT_TRUE(Run({}));  // confirmed -> running
    ASSERT_EQ(Info().num, 1);
    EXPECT_NEAR(Info().rslt[0].confidence, GetParam().gain, 0.01f);
    // The confirming frame reports frameCnt 1 and the first running frame 2, so this loop starts
    // at 3. With gain 0.5 it ends at 12, with 0.9 at 17.
    for (int32_t frame = 1; frame <= GetParam().trackerFrames; ++frame) {
        ASSERT_TRUE(Run({})) << frame;
        ASSERT_EQ(Info().num, 1) << frame;
        EXPECT_EQ(Info().rslt[0].trackId, 1u);
        EXPECT_EQ(Info().rslt[0].frameCnt, frame + 2);
    }
    // The frame that gives the target up still writes its output, with an empty list. The frame
    // after it writes nothing, which is why Run then returns false.
    ASSERT_TRUE(Run({}));
    EXPECT_EQ(Info().num, 0);
    EXPECT_FALSE(Run({}));  // nothing left to run
}

INSTANTIATE_TEST_SUITE_P(Confidence, KeepLimit,
                         testing::Values(KeepCase{0.5f, 10}, KeepCase{0.9f, 15}));

TEST_F(Sequence, RunningHeadIsGivenUpWhileOnlyBodiesAreDetected)
{
    mExecutor->detectGain = {0.5f, 0.5f, 0.5f};
    Run({Detection({100, 80, 40, 40}, HEAD)});
    Run({Detection({100, 80, 40, 40}, HEAD)});
    Run({});
    // A head detection while zooming in: matched, but not usable.
    mIn->isZoomIn = 1;
    ASSERT_TRUE(Run({Detection({100, 80, 40, 40}, HEAD)}));
    mIn->isZoomIn = 0;
    ASSERT_EQ(Info().num, 1);
    // Bodies only from here on; the head runs on its tracker alone.
    int32_t frames = 0;
    // The body is soon confirmed and reported too, so the count of targets cannot tell whether the
    // head is gone; its label can.
    auto headReported = [this]() {
        for (int32_t i = 0; i < Info().num; ++i) {
            if (Info().rslt[i].label == HEAD) {
                return true;
            }
        }
        return false;
    };
    // The bound ends the loop if the head is never dropped; frames is then 30 and the check below
    // fails.
    while (frames < 30) {
        Run({Detection({240, 160, 50, 50}, BODY)});
        ++frames;
        if (!headReported()) {
            break;
        }
    }
    // As in KeepLimit at gain 0.5, the head survives ten frames on its tracker and is missing from
    // the eleventh. The matched zoom-in frame does not use up one of the ten.
    EXPECT_EQ(frames, 11);
}

TEST_F(Sequence, StreamSwitchDropsTheRunningTarget)
{
    mIn->streamType = 2;
    mIn->aiodBuffer = mFrame.data();  // the detector ran on this frame
    mIn->aiodWidth = WIDTH;
    mIn->aiodHeight = HEIGHT;
    Run({Detection({100, 80, 40, 40}, HEAD)});
    ASSERT_TRUE(Run({Detection({100, 80, 40, 40}, HEAD)}));
    ASSERT_TRUE(Run({Detection({102, 80, 40, 40}, HEAD)}));
    ASSERT_EQ(Info().num, 1);  // same stream: kept

    mIn->streamType = 24;
    mIn->aiodBuffer = nullptr;
    ASSERT_TRUE(Run({}));  // without detections the switch is not judged
    ASSERT_EQ(Info().num, 1);
    xq::log::CaptureSink log;
    // The first frame with a detection after the switch drops the old target. It writes an output
    // even though the list is now empty.
    ASSERT_TRUE(Run({Detection({250, 180, 40, 40}, HEAD)}));
    EXPECT_TRUE(log.Has(Level::Info, "delete other state exclude TRACKER_INIT, trackId=1"))
        << log.Dump();
    EXPECT_EQ(Info().num, 0);  // the new detection is only a candidate
}

TEST_F(Sequence, AtMostThreeHeadsAndSixTargets)
{
    // Ten detections, five heads and five bodies, so both kinds exceed their three places. The
    // count just fits TK_MAX_OD_NUM; Run would silently cut off more.
    auto detections = {Detection({0, 0, 30, 30}, HEAD),     Detection({40, 0, 30, 30}, HEAD),
                       Detection({80, 0, 30, 30}, 23),      Detection({120, 0, 30, 30}, HEAD),
                       Detection({160, 0, 30, 30}, HEAD),   Detection({0, 100, 40, 40}, BODY),
                       Detection({50, 100, 40, 40}, 3),     Detection({100, 100, 40, 40}, BODY),
                       Detection({150, 100, 40, 40}, BODY), Detection({200, 100, 40, 40}, 3)};
    EXPECT_FALSE(Run(detections));
    ASSERT_TRUE(Run(detections));
    ASSERT_EQ(Info().num, 6);
    std::set<uint32_t> ids;
    for (int32_t i = 0; i < 6; ++i) {
        ids.insert(Info().rslt[i].trackId);
        bool head = Info().rslt[i].label == HEAD || Info().rslt[i].label == 23;
        EXPECT_EQ(head, i < 3) << i;
    }
    // Comparing sets also catches duplicates, since a repeated identifier would leave fewer than
    // six members.
    EXPECT_EQ(ids, (std::set<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Info().rslt[2].rect.left, 80);   // the first three heads
    EXPECT_EQ(Info().rslt[5].rect.left, 100);  // the first three bodies

    // A full list takes no new target.
    ASSERT_TRUE(Run({Detection({250, 200, 30, 30}, BODY)}));
    EXPECT_EQ(Info().num, 6);
    // The same detection again would confirm a candidate, had the previous frame stored one, so it
    // takes both frames to show that none was taken.
    ASSERT_TRUE(Run({Detection({250, 200, 30, 30}, BODY)}));
    EXPECT_EQ(Info().num, 6);
}

TEST_F(Sequence, ClearUpForgetsTargetsAndRestartsIdentifiers)
{
    Run({Detection({40, 40, 40, 40}, HEAD), Detection({200, 100, 40, 40}, BODY)});
    ASSERT_TRUE(Run({Detection({40, 40, 40, 40}, HEAD), Detection({200, 100, 40, 40}, BODY)}));
    ASSERT_EQ(Info().num, 2);
    EXPECT_EQ(Info().rslt[1].trackId, 2u);
    {
        xq::log::CaptureSink log;
        ClearUpMultiTrackingAlgo();
        EXPECT_TRUE(log.Has(Level::Debug, "Enter::OnClearUp"));
        EXPECT_TRUE(log.Has(Level::Info, "ClearUp MultiTrackingProcess"));
    }
    // The host still hands back the two old targets in lastTrackerOut, and that must not revive
    // them.
    EXPECT_FALSE(Run({}));  // no target left
    EXPECT_FALSE(Run({Detection({200, 100, 40, 40}, BODY)}));
    ASSERT_TRUE(Run({Detection({200, 100, 40, 40}, BODY)}));
    ASSERT_EQ(Info().num, 1);
    // This body had identifier 2 before the clear-up, so 1 shows that the numbering restarted.
    EXPECT_EQ(Info().rslt[0].trackId, 1u);
}

TEST_F(Sequence, DestroyAndCreateAgainStartsAfresh)
{
    Run({Detection({40, 40, 40, 40}, HEAD)});
    ASSERT_TRUE(Run({Detection({40, 40, 40, 40}, HEAD)}));
    {
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
    }
    Create();
    EXPECT_FALSE(Run({Detection({40, 40, 40, 40}, HEAD)}));  // a candidate again
    ASSERT_TRUE(Run({Detection({40, 40, 40, 40}, HEAD)}));
    ASSERT_EQ(Info().num, 1);
    EXPECT_EQ(Info().rslt[0].trackId, 1u);
    EXPECT_EQ(Info().rslt[0].frameCnt, 1);
}

TEST_F(Sequence, ZeroedDetectionCountOrLabelsOutsideThePetsCreateNothing)
{
    mIn->odInfo.num = 0;
    EXPECT_FALSE(Run({}));
    xq::log::CaptureSink log;
    EXPECT_FALSE(Run({Detection({40, 40, 40, 40}, 1), Detection({80, 40, 40, 40}, 24)}));
    // A first frame returns false for mere candidates as well; only the repeat shows that neither
    // label created one.
    EXPECT_FALSE(Run({Detection({40, 40, 40, 40}, 1), Detection({80, 40, 40, 40}, 24)}));
    // The index counts from zero, so 1 is the second detection, the one labelled 24.
    EXPECT_TRUE(log.Has(Level::Error, "error pet label, index: 1, label: 24"));
}

}  // namespace
