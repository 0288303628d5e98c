// The shared instance, the parameter block and the aspect restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/tk_log.h"
#include "test_support/capture_sink.h"
#include "tracker/tracker_fixture.h"

namespace tktest {
namespace {

using Tracking::MultiTracker;
using Tracking::MultiTrackerPeer;
using Tracking::TrackedTarget;
using Tracking::TRACKER_INIT;
using Tracking::TRACKER_LOST;
using Tracking::TRACKER_NONE;
using Tracking::TRACKER_UPDATE;

TEST(MultiTrackerInstance, SharedByReferenceCount)
{
    MultiTracker* first = MultiTracker::GetInstance();
    ASSERT_NE(first, nullptr);
    MultiTracker* second = MultiTracker::GetInstance();
    EXPECT_EQ(second, first);

    // Mark the instance: a fresh one builds its parameter block again.
    Tracking::TrackerInput input;
    std::vector<TrackedTarget*> none;
    first->Process(input, none);
    ASSERT_FALSE(MultiTrackerPeer::IsFirstFrame(*first));

    MultiTracker::DestroyInstance();
    MultiTracker* third = MultiTracker::GetInstance();
    EXPECT_EQ(third, first);
    EXPECT_FALSE(MultiTrackerPeer::IsFirstFrame(*third)) << "still the same, marked instance";
    MultiTracker::DestroyInstance();
    MultiTracker::DestroyInstance();  // the last holder: deleted
    MultiTracker::DestroyInstance();  // no instance: nothing happens

    MultiTracker* fresh = MultiTracker::GetInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(MultiTrackerPeer::IsFirstFrame(*fresh));
    // One reference only: the stray release above did not count.
    MultiTracker::DestroyInstance();
    MultiTracker* again = MultiTracker::GetInstance();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(MultiTrackerPeer::IsFirstFrame(*again));
    MultiTracker::DestroyInstance();
}

TEST(MultiTrackerInstance, CreateAllocatesZeroedBuffersAndFreeMemoryIsRepeatable)
{
    MultiTracker tracker;
    ASSERT_EQ(tracker.Create(), 0);
    const Tracking::FeatureInfo& info = MultiTrackerPeer::Info(tracker);
    EXPECT_EQ(info.width, 24);
    EXPECT_EQ(info.height, 24);
    EXPECT_EQ(info.channels, 22);
    ASSERT_NE(MultiTrackerPeer::Geometry(tracker), nullptr);
    EXPECT_EQ(MultiTrackerPeer::Geometry(tracker)->mDstWidth, 104);
    EXPECT_EQ(MultiTrackerPeer::Geometry(tracker)->mDstHeight, 104);
    const Complex* sample = MultiTrackerPeer::Sample(tracker);
    for (int i = 0; i < Tracking::FEATURE_SET_FLOATS; ++i) {
        ASSERT_EQ(sample[i].re, 0.0f);
        ASSERT_EQ(sample[i].im, 0.0f);
    }
    for (int i = 0; i < PLANE_SIZE; ++i) {
        ASSERT_EQ(MultiTrackerPeer::Response(tracker)[i], 0.0f);
        ASSERT_EQ(MultiTrackerPeer::Work(tracker)[i].re, 0.0f);
        ASSERT_EQ(MultiTrackerPeer::ResponseSpectrum(tracker)[i].im, 0.0f);
    }
    EXPECT_EQ(MultiTrackerPeer::Params(tracker).size(), 21u);

    tracker.FreeMemory();
    EXPECT_EQ(MultiTrackerPeer::Geometry(tracker), nullptr);
    EXPECT_EQ(MultiTrackerPeer::Sample(tracker), nullptr);
    tracker.FreeMemory();
}

// A tracker without its buffers (its Create never ran, or they were freed)
// tracks no frame: each frame says so, ends the running targets as a frame
// the tracker cannot run does, and returns -1; candidates stay candidates and
// no box moves.
TEST(MultiTrackerInstance, WithoutItsBuffersEveryFrameEndsTracking)
{
    MultiTracker neverCreated;
    MultiTracker freed;
    ASSERT_EQ(freed.Create(), 0);
    freed.FreeMemory();
    struct Case {
        int32_t state;
        int32_t after;
    };
    const Case cases[] = {{TRACKER_NONE, TRACKER_NONE},
                          {TRACKER_INIT, TRACKER_LOST},
                          {TRACKER_UPDATE, TRACKER_LOST},
                          {TRACKER_LOST, TRACKER_LOST}};
    for (MultiTracker* tracker : {&neverCreated, &freed}) {
        SCOPED_TRACE(tracker == &freed ? "freed" : "never created");
        std::vector<std::unique_ptr<TrackedTarget>> targets;
        std::vector<TrackedTarget*> rois;
        for (const Case& c : cases) {
            targets.push_back(std::make_unique<TrackedTarget>(nullptr));
            TargetPeer::TrackerState(*targets.back()) = c.state;
            TargetPeer::TrackerRect(*targets.back()) = {10, 20, 30, 40};
            rois.push_back(targets.back().get());
        }
        Tracking::TrackerInput input;
        xq::log::CaptureSink log;
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_EQ(tracker->Process(input, rois), -1);
        }
        EXPECT_EQ(
            log.Count(xq::log::Level::Error, "tracker not created: tracking ends for this frame"),
            2u)
            << log.Dump();
        for (size_t i = 0; i < rois.size(); ++i) {
            SCOPED_TRACE("state " + std::to_string(cases[i].state));
            EXPECT_EQ(rois[i]->TrackerState(), cases[i].after);
            EXPECT_EQ(rois[i]->TrackerRect().width, 30);
            EXPECT_EQ(rois[i]->FrameCount(), 0);
        }
    }
}

class ParameterBlockTest : public TrackerTest {};

TEST_F(ParameterBlockTest, FirstProcessBuildsTheBlockOnceAndTheTablesWaitForTheFirstCall)
{
    input.streamType = 24;
    EXPECT_EQ(tracker->Process(input, rois), 0);
    EXPECT_TRUE(executor->calls.empty()) << "an empty list makes no call";

    // The block as multitracking/kel_block.h describes it (whose values the
    // public tables test pins), at this tracker's buffers and frame.
    std::vector<KelParam>& params = MultiTrackerPeer::Params(*tracker);
    ASSERT_EQ(params.size(), static_cast<size_t>(KEL_ENTRY_NUM));
    for (int e = 0; e < KEL_ENTRY_NUM; ++e) {
        SCOPED_TRACE("entry " + std::to_string(e));
        const KelEntrySpec& x = KEL_ENTRIES[e];
        if (x.slot != KEL_NO_SLOT) {
            EXPECT_EQ(params[e].addr, reinterpret_cast<uintptr_t>(buffers.Buffer(x.slot)));
            EXPECT_EQ(params[e].handle, 100 + x.slot);
        } else {
            EXPECT_EQ(params[e].handle, 0);
        }
        const int64_t size = e == KEL_ENTRY_FRAME ? KelFrameBytes(input.width, input.height)
                                                  : KelEntryBytes(e, KEL_TARGET_CAPACITY);
        EXPECT_EQ(params[e].size, size);
        EXPECT_EQ(params[e].kind, x.kind);
        EXPECT_EQ(params[e].refresh, x.refresh);
    }
    EXPECT_EQ(params[8].addr,
              reinterpret_cast<uintptr_t>(&MultiTrackerPeer::TargetCount(*tracker)));
    EXPECT_EQ(params[9].addr, reinterpret_cast<uintptr_t>(&MultiTrackerPeer::StreamFlag(*tracker)));
    EXPECT_EQ(MultiTrackerPeer::StreamFlag(*tracker), 1);

    // The block is built once. No executor has had the tables yet, so a
    // later frame without a call still offers them.
    const std::vector<KelParam> first = params;
    input.streamType = 2;
    tracker->Process(input, rois);
    for (int e = 0; e < 21; ++e) {
        SCOPED_TRACE("entry " + std::to_string(e));
        EXPECT_EQ(params[e].addr, first[e].addr);
        EXPECT_EQ(params[e].handle, first[e].handle);
        EXPECT_EQ(params[e].size, first[e].size);
        EXPECT_EQ(params[e].kind, first[e].kind);
        EXPECT_EQ(params[e].refresh, first[e].refresh);
    }
    EXPECT_EQ(MultiTrackerPeer::StreamFlag(*tracker), 0);
}

// Refresh as the executor sees it: the inputs that change on every call
// (models, energies, modes, frame, descriptors, ratios) on every call, the
// tables on the first call only, outputs and scalars never; an executor
// that clears the flags does not change what the next call gets.
TEST_F(ParameterBlockTest, InputsAreRefreshedOnEveryCallAndTheTablesOnTheFirstOnly)
{
    AddTarget(TRACKER_INIT, {200, 100, 40, 40});
    executor->keepHistory = true;
    size_t cleared = 0;
    executor->custom = [&](const ExecutorCall&, int32_t, std::vector<KelParam>& p) {
        if (executor->callCount == 1) {
            for (KelParam& e : p) {
                e.refresh = 0;
            }
            ++cleared;
        }
    };
    xq::log::CaptureSink log;
    std::vector<size_t> firstCallOfFrame;
    for (int32_t frame = 0; frame < 4; ++frame) {
        firstCallOfFrame.push_back(executor->callCount);
        tracker->Process(input, rois);
        for (auto* roi : rois) {
            TargetPeer::TrackerState(*roi) = TRACKER_UPDATE;
            roi->AllowModelUpdate(true);
        }
    }
    ASSERT_EQ(cleared, 1u);
    ASSERT_GE(executor->calls.size(), 6u);
    // The frame: on the first call of each frame, and on a later one that
    // reads rows the calls before it in the frame did not.
    std::vector<const ExecutorCall*> frameCalls;
    for (size_t c = 0; c < executor->calls.size(); ++c) {
        const ExecutorCall& call = executor->calls[c];
        if (std::find(firstCallOfFrame.begin(), firstCallOfFrame.end(), c) !=
            firstCallOfFrame.end()) {
            frameCalls.clear();
        }
        const bool newRows = frameCalls.empty() || ReadsNewFrameRows(call, frameCalls, HEIGHT);
        EXPECT_EQ(call.params[7].refresh, newRows ? 1 : 0) << "call " << c;
        frameCalls.push_back(&call);
    }
    for (size_t c = 0; c < executor->calls.size(); ++c) {
        const std::vector<KelParam>& params = executor->calls[c].params;
        for (int e = 0; e < 21; ++e) {
            if (e == 7) {
                continue;
            }
            SCOPED_TRACE("call " + std::to_string(c) + ", entry " + std::to_string(e));
            const bool everyCall = e == 0 || e == 5 || e == 6 || (e >= 10 && e <= 15);
            const bool table = e >= 1 && e <= 4;
            EXPECT_EQ(params[e].refresh, everyCall || (table && c == 0) ? 1 : 0);
        }
    }
}

TEST_F(ParameterBlockTest, EntrySevenFollowsTheFrameSizeOfEveryCopy)
{
    tracker->Process(input, rois);
    // A smaller frame later: copied and described with its own size.
    input.width = 320;
    input.height = 240;
    AddTarget(TRACKER_INIT, {100, 100, 40, 40});
    tracker->Process(input, rois);
    ASSERT_FALSE(executor->calls.empty());
    for (const ExecutorCall& call : executor->calls) {
        EXPECT_EQ(call.frameSize, 320 * 240 * 3 / 2);
        EXPECT_TRUE(HoldsCropRows(call, frame.data(), 320, 240));
    }
}

// The tracker works on square boxes; the output takes the detection's shape.
struct AspectCase {
    // Width divided by height, so 2 is a wide box and 0.5 a tall one.
    float ratio;
    TKRect square;
    TKRect expected;
};

class AspectRestoreTest : public TrackerTest, public ::testing::WithParamInterface<AspectCase> {};

TEST_P(AspectRestoreTest, KeepsTheCentre)
{
    const AspectCase& c = GetParam();
    // A running target that is not detected this frame: only the restore acts.
    TrackedTarget* roi = AddTarget(TRACKER_UPDATE);
    roi->AllowModelUpdate(false);
    TargetPeer::AspectRatio(*roi) = c.ratio;
    TargetPeer::TrackerRect(*roi) = c.square;
    tracker->Process(input, rois);
    EXPECT_EQ(roi->TrackerRect().left, c.expected.left);
    EXPECT_EQ(roi->TrackerRect().top, c.expected.top);
    EXPECT_EQ(roi->TrackerRect().width, c.expected.width);
    EXPECT_EQ(roi->TrackerRect().height, c.expected.height);
    // A restored rectangle stays as it is.
    tracker->Process(input, rois);
    EXPECT_EQ(roi->TrackerRect().left, c.expected.left);
    EXPECT_EQ(roi->TrackerRect().top, c.expected.top);
    EXPECT_EQ(roi->TrackerRect().width, c.expected.width);
    EXPECT_EQ(roi->TrackerRect().height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AspectRestoreTest,
                         ::testing::Values(AspectCase{2.0f, {100, 50, 30, 30}, {85, 50, 60, 30}},
                                           AspectCase{0.5f, {100, 50, 30, 30}, {100, 35, 30, 60}},
                                           AspectCase{1.0f, {100, 50, 30, 30}, {100, 50, 30, 30}},
                                           // The product and the halves in fractions,
                                           // the edges rounded once: 2.25 .. 48.75.
                                           AspectCase{1.5f, {10, 10, 31, 31}, {2, 10, 47, 31}}));

TEST_F(AspectRestoreTest, TrainedDetectionComesBackInItsShape)
{
    TrackedTarget* wide = AddTarget(TRACKER_INIT, {100, 50, 60, 30});
    TrackedTarget* tall = AddTarget(TRACKER_INIT, {300, 50, 30, 60});
    tracker->Process(input, rois);
    EXPECT_EQ(wide->TrackerRect().left, 100);
    EXPECT_EQ(wide->TrackerRect().top, 50);
    EXPECT_EQ(wide->TrackerRect().width, 60);
    EXPECT_EQ(wide->TrackerRect().height, 30);
    EXPECT_FLOAT_EQ(tall->AspectRatio(), 0.5f);
    EXPECT_EQ(tall->TrackerRect().left, 300);
    EXPECT_EQ(tall->TrackerRect().top, 50);
    EXPECT_EQ(tall->TrackerRect().width, 30);
    EXPECT_EQ(tall->TrackerRect().height, 60);
}

TEST_F(AspectRestoreTest, CandidatesAndLostTargetsAreLeftAlone)
{
    TrackedTarget* candidate = AddTarget(TRACKER_NONE, {100, 50, 60, 30});
    TrackedTarget* lost = AddTarget(TRACKER_LOST, {300, 50, 30, 60});
    TargetPeer::AspectRatio(*candidate) = 2.0f;
    TargetPeer::AspectRatio(*lost) = 0.5f;
    lost->AllowModelUpdate(true);
    tracker->Process(input, rois);
    EXPECT_TRUE(executor->calls.empty());
    for (TrackedTarget* roi : rois) {
        EXPECT_EQ(roi->TrackerRect().left, roi->OdRect().left);
        EXPECT_EQ(roi->TrackerRect().top, roi->OdRect().top);
        EXPECT_EQ(roi->TrackerRect().width, roi->OdRect().width);
        EXPECT_EQ(roi->TrackerRect().height, roi->OdRect().height);
        EXPECT_EQ(roi->FrameCount(), 0);
        EXPECT_EQ(tracker->ModelOf(*roi), nullptr) << "no model for a target never trained";
    }
}

}  // namespace
}  // namespace tktest
