// The frame stages around the tracker: carrying back the previous output,
// preparing the tracker input, the model-update decision and the output.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "pipeline/pipeline_fixture.h"
#include "support/scripted_executor.h"
#include "support/test_config.h"
#include "test_support/capture_sink.h"
#include "tracker/multi_tracker_peer.h"

namespace {

using tktest::BODY_LABEL;
using tktest::Det;
using tktest::HEAD_LABEL;
using Tracking::TRACKER_INIT;
using xq::log::Level;

using Stages = tktest::PipelineTest;

// Tests the stages around the tracker one at a time. SetLastTrackerOut carries the host's previous
// results back into the targets, Prepare turns confirmed and running targets into tracker input,
// and PostProcessTrackingResult writes the output record. Most tests call a stage directly on
// targets put together by hand, without running the tracker; the last one sends a whole frame
// through Process. Loops over cases share one pipeline and one frame record, so each case ends
// with ClearUp to empty the target list before the next adds its own.
TEST_F(Stages, LastOutputIsCopiedEntryByEntryWhenAligned)
{
    Tracking::TrackedTarget* a = AddRunning({10, 20, 30, 40}, HEAD_LABEL);
    Tracking::TrackedTarget* b = AddRunning({50, 60, 70, 80}, BODY_LABEL);
    TargetPeer::TrackId(*a) = 4;
    AddCandidate({0, 0, 5, 5}, BODY_LABEL);  // not reported, not counted
    mIn.lastTrackerOut.num = 2;
    mIn.lastTrackerOut.rslt[0].rect = {11, 21, 31, 41};
    mIn.lastTrackerOut.rslt[0].label = 23;
    mIn.lastTrackerOut.rslt[0].trackId = 4;
    mIn.lastTrackerOut.rslt[0].confidence = 0.75f;
    mIn.lastTrackerOut.rslt[1].rect = {51, 61, 71, 81};
    xq::log::CaptureSink log;
    mProcess.SetLastTrackerOut(mIn);
    EXPECT_EQ(a->LastOutput().rect.left, 11);
    EXPECT_EQ(a->LastOutput().label, 23);
    EXPECT_EQ(a->LastOutput().confidence, 0.75f);
    EXPECT_EQ(b->LastOutput().rect.height, 81);
    // The line sets the target's current box and label beside the values carried back. The labels
    // 22 and 23 differ, and the copy is made all the same.
    EXPECT_TRUE(log.Has(Level::Debug,
                        "mTargets[0][label: 22, trackId: 4, rect:[l: 10, t: 20, w: 30, h: "
                        "40]],\nlastTrackerOut[0][label: 23, trackId: 4, rect:[l: 11, t: 21, w: "
                        "31, h: 41]]"))
        << log.Dump();
    EXPECT_FALSE(log.Has(Level::Error,
                         "tracker results are not aligned, trackerNum = 2, "
                         "lastTrackerNum = 2"));
}

TEST_F(Stages, MisalignedLastOutputKeepsTheCopiesAndMendsEmptyBoxes)
{
    // Two targets run, so none of these counts fits: 1 and 3 miss by one, and the wild values must
    // not be used to index the entries.
    const int32_t counts[] = {1, 3, -1, 11, 1000};
    for (int32_t num : counts) {
        Tracking::TrackedTarget* kept = AddRunning({10, 20, 30, 40}, HEAD_LABEL);
        Tracking::TrackedTarget* empty = AddRunning({50, 60, 70, 80}, BODY_LABEL);
        // A width of 0 makes the box empty although its height is 9. The whole box is then
        // replaced by one pixel at the origin, so the left and top of 5 go as well.
        TargetPeer::LastTrackerOut(*empty).rect = {5, 5, 0, 9};
        mIn.lastTrackerOut.num = num;
        mIn.lastTrackerOut.rslt[0].rect = {99, 99, 99, 99};
        xq::log::CaptureSink log;
        mProcess.SetLastTrackerOut(mIn);
        std::string line = "tracker results are not aligned, trackerNum = 2, lastTrackerNum = " +
                           std::to_string(num);
        EXPECT_TRUE(log.Has(Level::Error, line)) << log.Dump();
        // Still 10 and not the 99 of the host's entry: with a count that does not fit, nothing is
        // copied, not even for positions that exist.
        EXPECT_EQ(kept->LastOutput().rect.left, 10) << num;
        EXPECT_EQ(empty->LastOutput().rect.left, 0) << num;
        EXPECT_EQ(empty->LastOutput().rect.top, 0) << num;
        EXPECT_EQ(empty->LastOutput().rect.width, 1) << num;
        EXPECT_EQ(empty->LastOutput().rect.height, 1) << num;
        xq::log::CaptureSink quiet;
        // Without this the next case would start with two targets too many, and the expected
        // trackerNum of 2 would be wrong.
        mProcess.ClearUp();
    }
}

TEST_F(Stages, NewTargetsGetConsecutiveIdentifiersAndReinitialisedOnesKeepTheirs)
{
    Tracking::TrackedTarget* a = AddConfirmed({10, 10, 40, 30}, HEAD_LABEL);
    Tracking::TrackedTarget* reinit = AddConfirmed({100, 10, 40, 40}, BODY_LABEL);
    // An old target that was confirmed again: it keeps its 42 and uses up no number, so the next
    // new target gets 2 and not 3.
    TargetPeer::IsNewTarget(*reinit) = false;
    TargetPeer::TrackId(*reinit) = 42;
    Tracking::TrackedTarget* b = AddConfirmed({200, 10, 20, 20}, 23);
    mProcess.Prepare(mIn);
    EXPECT_EQ(a->TrackId(), 1);
    EXPECT_EQ(reinit->TrackId(), 42);
    EXPECT_EQ(b->TrackId(), 2);
    // Prepare clears the mark once the identifier is given; left set, the target would be numbered
    // again in the next frame.
    EXPECT_FALSE(a->IsNewTarget());
    EXPECT_EQ(a->TrackerRect().width, 40);
    EXPECT_EQ(a->TrackerRect().height, 30);
    EXPECT_EQ(b->TrackLabel(), 23);
    EXPECT_EQ(Peer::TrackIdCnt(mProcess), 2u);

    xq::log::CaptureSink quiet;
    mProcess.ClearUp();
    // ClearUp also restarts the numbering, so the next new target would get 1 again.
    EXPECT_EQ(Peer::TrackIdCnt(mProcess), 0u);
}

TEST_F(Stages, IdentifiersWrapAfterTheLastUnsignedValue)
{
    // Two below 2 to the power of 32: the first target gets the last unsigned value, and the
    // second would get 0, which is passed over for 1.
    Peer::TrackIdCnt(mProcess) = 4294967294u;
    Tracking::TrackedTarget* last = AddConfirmed({10, 10, 40, 40}, HEAD_LABEL);
    Tracking::TrackedTarget* next = AddConfirmed({100, 10, 40, 40}, HEAD_LABEL);
    mProcess.Prepare(mIn);
    // The target keeps its identifier in a signed field, where this value reads as negative, so it
    // is compared as unsigned. The output record holds it unsigned already.
    EXPECT_EQ(static_cast<uint32_t>(last->TrackId()), 4294967295u);
    EXPECT_EQ(next->TrackId(), 1);
    TKParamOut out{};
    mProcess.PostProcessTrackingResult(out);
    EXPECT_EQ(out.trackInfo.rslt[0].trackId, 4294967295u);
    EXPECT_EQ(out.trackInfo.rslt[1].trackId, 1u);
}

TEST_F(Stages, SearchWindowFactorFollowsTheBoxSide)
{
    struct Case {
        TKRect box;
        float factor;
    };
    // The longer side decides, be it width or height: above 960 the factor is 1.6, from 577 to 960
    // it is 2.0, and up to 576 it is 2.5. The rows sit on both sides of each bound.
    const Case cases[] = {
        {{0, 0, 961, 100}, 1.6f}, {{0, 0, 960, 100}, 2.0f}, {{0, 0, 577, 100}, 2.0f},
        {{0, 0, 576, 100}, 2.5f}, {{0, 0, 100, 961}, 1.6f}, {{0, 0, 10, 10}, 2.5f},
    };
    // Large enough to hold the longest boxes, 961 pixels in either direction.
    mIn.width = 1920;
    mIn.height = 1080;
    for (const Case& c : cases) {
        Tracking::TrackedTarget* roi = AddCandidate(c.box, HEAD_LABEL);
        // One detection leaves only a candidate, so the state and the detector box are set by hand
        // to make Prepare treat it as just confirmed.
        TargetPeer::TrackerState(*roi) = TRACKER_INIT;
        TargetPeer::OdRect(*roi) = c.box;
        mProcess.Prepare(mIn);
        EXPECT_EQ(roi->WindowScale(), c.factor) << c.box.width;
        xq::log::CaptureSink quiet;
        mProcess.ClearUp();
    }
}

TEST_F(Stages, DetectorBufferIsUsedOnlyWhenItsSizeIsTheFrameSize)
{
    struct Case {
        const char* name;
        bool buffer;
        int32_t targetW, targetH;  // frame size the target last saw
        int32_t aiodW, aiodH;
        bool used;
    };
    // The used case comes last: the stream type handed to the tracker is a
    // single value that outlives the frame.
    const Case cases[] = {
        {"no buffer", false, 320, 240, 320, 240, false},
        {"buffer of another size", true, 320, 240, 160, 120, false},
        // The target's size is stale: equal to the buffer, not to the frame.
        {"stale target size", true, 160, 120, 160, 120, false},
        {"matching sizes", true, 320, 240, 320, 240, true},
    };
    // Only the address is compared. Four bytes are far less than a frame of this size, so Prepare
    // must pass the pointer on without reading through it.
    static const uint8_t detectorFrame[4] = {};
    for (const Case& c : cases) {
        Tracking::TrackedTarget* roi = AddConfirmed({10, 10, 40, 40}, HEAD_LABEL);
        // Overwrites the frame size the target took from the record when it was added, which is
        // how the stale case comes about.
        TargetPeer::ImageWidth(*roi) = c.targetW;
        TargetPeer::ImageHeight(*roi) = c.targetH;
        mIn.aiodBuffer = c.buffer ? detectorFrame : nullptr;
        mIn.aiodWidth = c.aiodW;
        mIn.aiodHeight = c.aiodH;
        mIn.streamType = 2;
        xq::log::CaptureSink log;
        mProcess.Prepare(mIn);
        const Tracking::TrackerInput& input = mProcess.GetTrackerInput();
        EXPECT_EQ(input.aiodFrameData, c.used ? detectorFrame : nullptr) << c.name;
        // The record asks for stream type 2 in each case, but it may take effect only together
        // with the detector's buffer; otherwise target and tracker input stay at 0.
        EXPECT_EQ(roi->StreamType(), c.used ? 2 : 0) << c.name;
        EXPECT_EQ(input.streamType, c.used ? 2 : 0) << c.name;
        EXPECT_EQ(log.Has(Level::Debug, "use AIOD buffer to init Tracker"), c.used) << c.name;
        xq::log::CaptureSink quiet;
        mProcess.ClearUp();
    }
    mIn.aiodBuffer = nullptr;
}

TEST_F(Stages, PrepareHandsTheFrameAndBuffersToTheTracker)
{
    tktest::KelBufferSet buffers(320, 240);
    buffers.Attach(mIn);
    auto executor = std::make_shared<tktest::ScriptedExecutor>();
    mIn.kelExecutor = executor;
    static const uint8_t frame[8] = {};
    mIn.frameData = frame;
    AddRunning({10, 10, 40, 40}, HEAD_LABEL);
    mProcess.Prepare(mIn);
    const Tracking::TrackerInput& input = mProcess.GetTrackerInput();
    EXPECT_EQ(input.width, 320);
    EXPECT_EQ(input.height, 240);
    EXPECT_EQ(input.frameData, frame);
    EXPECT_EQ(input.kelExecutor.get(), executor.get());
    // Compares the arrays as a whole, so a buffer or handle that ends up in another slot fails
    // too.
    EXPECT_EQ(memcmp(input.kelBuffers, mIn.kelBuffers, sizeof(mIn.kelBuffers)), 0);
    EXPECT_EQ(memcmp(input.kelHandles, mIn.kelHandles, sizeof(mIn.kelHandles)), 0);
    EXPECT_EQ(executor.use_count(), 3);  // the test, the record, the tracker input

    // The next frame's executor replaces the reference.
    mIn.kelExecutor = std::make_shared<tktest::ScriptedExecutor>();
    mProcess.Prepare(mIn);
    // Both the record and the tracker input have let go. A count of 2 would mean that the tracker
    // input still kept the last frame's executor alive.
    EXPECT_EQ(executor.use_count(), 1);
}

TEST_F(Stages, ModelUpdateIsHeldBackOnlyWhileTheCameraIsStill)
{
    struct Case {
        int32_t m0, m1;
        bool odValid;
        TKRect od;
        bool update;
        const char* line;
    };
    const TKRect box = {0, 0, 100, 10};
    // In these rows the update is held back only when the first motion value is 1 or 2 and the
    // second is 0. A valid detection can lift that: a box of 90 by 10 overlaps the target's 100 by
    // 10 by 0.9 and the update stays off, while 85 by 10 has moved far enough to allow it.
    const Case cases[] = {
        {0, 0, false, box, true, nullptr},
        {3, 0, false, box, true, nullptr},
        {1, 1, false, box, true, nullptr},
        {1, 0, false, box, false, "Motioninfo[1 0]"},
        {2, 0, true, {0, 0, 90, 10}, false, "iou:0.900000"},
        {2, 0, true, {0, 0, 85, 10}, true, "iou:0.850000"},  // not above 0.85
    };
    for (const Case& c : cases) {
        Tracking::TrackedTarget* roi = AddRunning(box, HEAD_LABEL);
        // Decides whether the detector box counts at all. Rows without a valid detection use the
        // target's own box, so they differ in the motion values alone.
        TargetPeer::OdValid(*roi) = c.odValid;
        TargetPeer::OdRect(*roi) = c.od;
        mIn.motionInfo[0] = c.m0;
        mIn.motionInfo[1] = c.m1;
        xq::log::CaptureSink log;
        mProcess.Prepare(mIn);
        EXPECT_EQ(roi->ModelUpdateAllowed(), c.update) << c.m0 << " " << c.m1;
        if (c.line != nullptr) {
            EXPECT_TRUE(log.Has(Level::Debug, c.line)) << log.Dump();
        }
        // A held-back update must be explained in the log by its motion values, also when the
        // overlap was what decided.
        if (!c.update) {
            std::string motion =
                "Motioninfo[" + std::to_string(c.m0) + " " + std::to_string(c.m1) + "]";
            EXPECT_TRUE(log.Has(Level::Debug, motion)) << log.Dump();
        }
        xq::log::CaptureSink quiet;
        mProcess.ClearUp();
    }
}

TEST_F(Stages, BorderFlagWithinATenthOfTheFrame)
{
    struct Case {
        int32_t cx;
        uint8_t near;
    };
    // A tenth of 1920 is 192, so the middle runs from 192 to 1728 with both ends included; 191 and
    // 1729 are the first centres near a border.
    const Case cases[] = {{191, 1}, {192, 0}, {960, 0}, {1728, 0}, {1729, 1}};
    // Set before the targets are added, because Prepare does not run here and the targets take the
    // frame size from this record as they are built.
    mIn.width = 1920;
    mIn.height = 1080;
    for (const Case& c : cases) {
        Tracking::TrackedTarget* roi = AddRunning({0, 0, 10, 10}, HEAD_LABEL);
        TargetPeer::TrackerRect(*roi) = {c.cx - 1, 539, 2, 2};  // centre (cx, 540)
        TKParamOut out{};
        mProcess.PostProcessTrackingResult(out);
        EXPECT_EQ(out.trackInfo.rslt[0].isNearBorder, c.near) << c.cx;
        xq::log::CaptureSink quiet;
        mProcess.ClearUp();
    }
    // A centre past int32 lies beyond the right and bottom edges.
    Tracking::TrackedTarget* far = AddRunning({0, 0, 10, 10}, HEAD_LABEL);
    // Left plus half the width is 2147483647 + 1073741823 = 3221225470, more than an int32 can
    // hold, so the centre has to be worked out in a wider type.
    TargetPeer::TrackerRect(*far) = {2147483647, 2147483647, 2147483647, 2147483647};
    TKParamOut out{};
    mProcess.PostProcessTrackingResult(out);
    EXPECT_EQ(out.trackInfo.rslt[0].isNearBorder, 1);
    xq::log::CaptureSink quiet;
    mProcess.ClearUp();

    // The centre y against the top and bottom tenths.
    const Case rows[] = {{107, 1}, {108, 0}, {972, 0}, {973, 1}};
    for (const Case& c : rows) {
        Tracking::TrackedTarget* roi = AddRunning({0, 0, 10, 10}, HEAD_LABEL);
        TargetPeer::TrackerRect(*roi) = {959, c.cx - 1, 2, 2};
        TKParamOut out{};
        mProcess.PostProcessTrackingResult(out);
        EXPECT_EQ(out.trackInfo.rslt[0].isNearBorder, c.near) << c.cx;
        xq::log::CaptureSink quiet;
        mProcess.ClearUp();
    }
}

TEST_F(Stages, LowConfidenceFlag)
{
    struct Case {
        float confidence;
        int32_t trackingType;
        int32_t keepCnt;
        uint8_t low;
    };
    // A confidence of 0.2 is low for either tracking type, and 0.236 no longer is. The 0.25 rows
    // show the stricter rule: it is low only for a target tracked by detection whose keep count is
    // above 10, so 11 sets the flag and 10 does not. At 0.3 even that rule no longer applies.
    const Case cases[] = {
        {0.2f, Tracking::OD_TRACKING_TYPE, 0, 1},   {0.2f, Tracking::NO_TRACKING_TYPE, 0, 1},
        {0.25f, Tracking::OD_TRACKING_TYPE, 11, 1}, {0.25f, Tracking::OD_TRACKING_TYPE, 10, 0},
        {0.25f, Tracking::NO_TRACKING_TYPE, 11, 0}, {0.3f, Tracking::OD_TRACKING_TYPE, 11, 0},
        {0.236f, Tracking::OD_TRACKING_TYPE, 0, 0},
    };
    for (const Case& c : cases) {
        Tracking::TrackedTarget* roi = AddRunning({100, 100, 40, 40}, HEAD_LABEL);
        // Replaces the confidence of 1 that AddRunning recorded; the output stage judges this
        // latest value.
        roi->RecordConfidence(c.confidence);
        TargetPeer::TrackingType(*roi) = c.trackingType;
        TargetPeer::OdTrackingKeepCnt(*roi) = c.keepCnt;
        TKParamOut out{};
        mProcess.PostProcessTrackingResult(out);
        const TKTrackRslt& entry = out.trackInfo.rslt[0];
        EXPECT_EQ(entry.isLowConfidence, c.low) << c.confidence << " " << c.keepCnt;
        // The output has its own codes: 2 for tracking by detection, 1 for the other type used
        // here.
        EXPECT_EQ(entry.trackType, c.trackingType == Tracking::OD_TRACKING_TYPE ? 2 : 1);
        xq::log::CaptureSink quiet;
        mProcess.ClearUp();
    }
}

TEST_F(Stages, OutputHoldsTheReportedTargetsAndZeroesTheRest)
{
    Tracking::TrackedTarget* a = AddRunning({100, 100, 40, 40}, HEAD_LABEL, 0.8f);
    TargetPeer::TrackId(*a) = 3;
    TargetPeer::FrameCnt(*a) = 9;
    TargetPeer::LastTrackerOut(*a) = TKTrackRslt{};  // no previous output: no smoothing
    AddCandidate({0, 0, 10, 10}, BODY_LABEL);
    Tracking::TrackedTarget* b = AddRunning({200, 100, 40, 40}, BODY_LABEL, 0.5f);
    TargetPeer::TrackId(*b) = 5;

    TKParamOut out;
    // A pattern that is not zero shows up each byte the stage fails to write, and also each byte
    // it should have left alone.
    memset(&out, 0xAB, sizeof(out));
    mProcess.Prepare(mIn);
    mProcess.PostProcessTrackingResult(out);
    // The record's own reserved bytes lie outside the track information and must keep the pattern.
    for (size_t i = 0; i < sizeof(out.reserved); ++i) {
        EXPECT_EQ(out.reserved[i], 0xAB) << i;
    }
    const TKTrackInfo& info = out.trackInfo;
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.reserved, 0u);
    // The candidate between the two running targets is skipped without leaving a gap, so the
    // target at list position 2 becomes output entry 1.
    ASSERT_EQ(info.num, 2);
    EXPECT_EQ(info.rslt[0].trackId, 3u);
    EXPECT_EQ(info.rslt[0].label, HEAD_LABEL);
    EXPECT_EQ(info.rslt[0].rect.left, 100);
    EXPECT_EQ(info.rslt[0].smoothRect.left, 100);
    EXPECT_EQ(info.rslt[0].confidence, 0.8f);
    EXPECT_EQ(info.rslt[0].valid, 1);
    EXPECT_EQ(info.rslt[0].frameCnt, 9);
    EXPECT_EQ(info.rslt[1].trackId, 5u);
    EXPECT_EQ(info.rslt[1].label, BODY_LABEL);
    // Checks from the first unused entry to the end of the track information, so unused entries
    // and whatever follows them must be zero.
    const uint8_t* rest = reinterpret_cast<const uint8_t*>(&info.rslt[2]);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(&info) + sizeof(info);
    for (const uint8_t* p = rest; p < end; ++p) {
        ASSERT_EQ(*p, 0) << (p - rest);
    }
    // The filler bytes inside a used entry must be cleared too, or the caller's old memory would
    // show through.
    EXPECT_EQ(info.rslt[0].filler[0], 0);
    EXPECT_EQ(info.rslt[0].filler[1], 0);
}

// A target confirmed while another holder of the shared tracker holds every
// model: the tracker gives it up, and the pipeline neither reports nor
// keeps it.
TEST_F(Stages, ATargetTheTrackerHasNoModelForIsNeitherReportedNorKept)
{
    if (!tktest::ScopedControlFile::Writable()) {
        GTEST_SKIP() << "configure with -DMULTITRACK_CONFIG_PATH to run";
    }
    {
        xq::log::CaptureSink quiet;
        // The fixture has already created the pipeline without the enabling file. It has to be
        // created again while the file exists, which is only until the end of this block.
        mProcess.Destroy();
        tktest::ScopedControlFile enabling(tktest::ENABLING_CONFIG);
        ASSERT_EQ(mProcess.Create(), 0);
    }
    tktest::KelBufferSet buffers(320, 240);
    buffers.Attach(mIn);
    mIn.kelExecutor = std::make_shared<tktest::ScriptedExecutor>();
    // Declared in the test body, so the pixels outlive the Process call that is given a pointer to
    // them.
    std::vector<uint8_t> frame(Tracking::FrameBytes(320, 240), 100);
    mIn.frameData = frame.data();

    Tracking::MultiTracker* shared = Tracking::MultiTracker::GetInstance();
    ASSERT_NE(shared, nullptr);
    std::vector<std::unique_ptr<Tracking::TrackedTarget>> others;
    // Takes as many models as the pool holds, one for each foreign target, so that none is left
    // for the pipeline's own target.
    for (int32_t i = 0; i < Tracking::TrackerModelPool::CAPACITY; ++i) {
        others.emplace_back(new Tracking::TrackedTarget(nullptr));
        Tracking::MultiTrackerPeer::Model(*shared, *others.back());
    }

    // The candidate and the detection share this box, so they overlap fully and the target is
    // confirmed in this very frame, which is when it first needs a model.
    const TKRect box = {100, 100, 40, 40};
    AddCandidate(box, HEAD_LABEL);
    SetDetections({Det(box, HEAD_LABEL)});
    TKParamOut out;
    memset(&out, 0, sizeof(out));
    xq::log::CaptureSink log;
    mProcess.Process(mIn, out);
    EXPECT_TRUE(log.Has(Level::Error, "no free tracker model: target given up")) << log.Dump();
    // The target is given up and removed within the same frame, so neither the list nor the output
    // shows it.
    EXPECT_TRUE(Targets().empty());
    EXPECT_EQ(out.trackInfo.num, 0);

    // The models go back while both the foreign targets and the shared tracker still exist. The
    // targets themselves are destroyed only at the end of the test, after DestroyInstance.
    for (auto& other : others) {
        shared->GiveBackModel(*other);
    }
    Tracking::MultiTracker::DestroyInstance();
}

}  // namespace
