// The tracker's pool of models: a target takes one when it is first
// trained, keeps it, and gives it back; a candidate never holds one.
#include <gtest/gtest.h>

#include "platform/tk_log.h"
#include "support/alloc_counter.h"
#include "test_support/capture_sink.h"
#include "tracker/tracker_fixture.h"

namespace tktest {
namespace {

using Level = xq::log::Level;
using Tracking::TrackedTarget;
using Tracking::TRACKER_INIT;
using Tracking::TRACKER_LOST;
using Tracking::TRACKER_NONE;
using Tracking::TRACKER_UPDATE;
using Tracking::TrackerModel;
using Tracking::TrackerModelPool;

class ModelPoolTest : public TrackerTest {
protected:
    // One frame; the targets trained in it run from the next one on.
    void Frame()
    {
        xq::log::CaptureSink quiet;
        TrainAndRun();
    }

    // Six targets side by side, trained: every model is held.
    void FillPool()
    {
        for (int32_t i = 0; i < TrackerModelPool::CAPACITY; ++i) {
            AddTarget(TRACKER_INIT, {20 + 100 * i, 100, 40, 40});
        }
        Frame();
        ASSERT_EQ(tracker->ModelsHeld(), TrackerModelPool::CAPACITY);
    }
};

TEST_F(ModelPoolTest, TrainingTakesAModelThatReinitialisationKeeps)
{
    TrackedTarget* candidate = AddTarget(TRACKER_NONE, {300, 200, 40, 40});
    TrackedTarget* target = AddTarget(TRACKER_INIT);
    EXPECT_EQ(tracker->ModelOf(*target), nullptr) << "no model before the first training";
    Frame();
    const TrackerModel* model = tracker->ModelOf(*target);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(tracker->ModelOf(*candidate), nullptr);
    EXPECT_EQ(tracker->ModelsHeld(), 1);
    EXPECT_NE(model->energy, 0.0f) << "the training wrote the model it took";

    // A re-initialisation trains the model the target holds.
    Peer::Model(*tracker, *target).apceSum = 5.0f;
    TargetPeer::TrackerState(*target) = TRACKER_INIT;
    Frame();
    EXPECT_EQ(tracker->ModelOf(*target), model);
    EXPECT_EQ(tracker->ModelsHeld(), 1);
}

// A model given back and taken again starts as a new one: nothing of the
// target that held it before (its history, scale, coefficients) is left.
TEST_F(ModelPoolTest, AModelGivenBackIsTakenAgainAsNew)
{
    TrackedTarget* first = AddTarget(TRACKER_INIT);
    Frame();
    Frame();
    const TrackerModel* used = tracker->ModelOf(*first);
    ASSERT_NE(used, nullptr);
    ASSERT_NE(used->confidenceSum, 0.0f);
    tracker->GiveBackModel(*first);
    EXPECT_EQ(tracker->ModelOf(*first), nullptr);
    EXPECT_EQ(first->ModelSlot(), TrackedTarget::NO_MODEL);
    EXPECT_EQ(tracker->ModelsHeld(), 0);
    tracker->GiveBackModel(*first);  // a second time changes nothing
    EXPECT_EQ(tracker->ModelsHeld(), 0);

    TrackedTarget second(nullptr);
    const TrackerModel& fresh = Peer::Model(*tracker, second);
    EXPECT_EQ(&fresh, used) << "the one free model";
    const TrackerModel blank;
    EXPECT_EQ(fresh.scale, blank.scale);
    EXPECT_EQ(fresh.energy, 0.0f);
    EXPECT_EQ(fresh.confidenceSum, 0.0f);
    EXPECT_EQ(fresh.apceSum, 0.0f);
    EXPECT_EQ(fresh.historyAverageConfidence, 0.0f);
    EXPECT_EQ(fresh.historyAverageAPCE, 0.0f);
    EXPECT_EQ(fresh.offsetX, 0.0f);
    EXPECT_FALSE(fresh.qualityDrop);
    EXPECT_FALSE(fresh.modelUpdate);
    for (int32_t i = 0; i < Tracking::PLANE_SIZE; ++i) {
        ASSERT_EQ(fresh.alphaSpectrum[i].re, 0.0f) << i;
        ASSERT_EQ(fresh.labelSpectrum[i].re, 0.0f) << i;
    }
    for (float value : fresh.feature) {
        ASSERT_EQ(value, 0.0f);
    }
}

// More targets to train than models (a second holder of the shared
// tracker): the one left without is given up with a line, not trained.
// A model given back serves the next one.
TEST_F(ModelPoolTest, ATargetLeftWithoutAModelIsGivenUp)
{
    FillPool();
    TrackedTarget* late = AddTarget(TRACKER_INIT, {300, 300, 40, 40});
    xq::log::CaptureSink log;
    tracker->Process(input, rois);
    EXPECT_TRUE(log.Has(Level::Error, "no free tracker model: target given up")) << log.Dump();
    EXPECT_EQ(late->TrackerState(), TRACKER_LOST);
    EXPECT_EQ(tracker->ModelOf(*late), nullptr);
    EXPECT_EQ(late->FrameCount(), 0) << "not trained";
    EXPECT_EQ(executor->calls.size(), 2u) << "detection and update of the six, no training";

    tracker->GiveBackModel(*rois[0]);
    rois.erase(rois.begin());
    TrackedTarget* next = AddTarget(TRACKER_INIT, {300, 300, 40, 40});
    xq::log::CaptureSink again;
    tracker->Process(input, rois);
    EXPECT_FALSE(again.Has(Level::Error, "no free tracker model: target given up"));
    EXPECT_EQ(next->TrackerState(), TRACKER_INIT);
    EXPECT_NE(tracker->ModelOf(*next), nullptr);
    EXPECT_EQ(next->FrameCount(), 1);
}

// A running target that holds no model has nothing to detect with.
TEST_F(ModelPoolTest, ARunningTargetWithoutAModelIsGivenUp)
{
    TrackedTarget* running = AddTarget(TRACKER_UPDATE);
    running->AllowModelUpdate(true);
    TrackedTarget* other = AddTarget(TRACKER_UPDATE, {300, 200, 40, 40});
    other->AllowModelUpdate(true);
    tracker->GiveBackModel(*running);
    xq::log::CaptureSink log;
    tracker->Process(input, rois);
    EXPECT_TRUE(log.Has(Level::Error, "target without a tracker model: target given up"))
        << log.Dump();
    EXPECT_EQ(running->TrackerState(), TRACKER_LOST);
    EXPECT_EQ(other->TrackerState(), TRACKER_UPDATE);
    ASSERT_FALSE(executor->calls.empty());
    EXPECT_EQ(executor->calls[0].count, 1) << "only the target with a model is detected";
}

// The models are allocated once, by Create: taking and giving back
// allocates nothing, and Create fails when they cannot be allocated.
TEST(TrackerModels, AllocatedOnceByCreate)
{
    Tracking::MultiTracker tracker;
    ASSERT_EQ(tracker.Create(), 0);
    TrackedTarget roi(nullptr);
    {
        AllocationCounter counter;
        Tracking::MultiTrackerPeer::Model(tracker, roi);
        tracker.GiveBackModel(roi);
        EXPECT_EQ(counter.Count(), 0u);
    }
    tracker.FreeMemory();

    size_t needed = 0;
    {
        Tracking::MultiTracker counted;
        AllocationCounter counter;
        ASSERT_EQ(counted.Create(), 0);
        needed = counter.Count();
    }
    ASSERT_GT(needed, 0u);
    // The models are the last allocation of Create.
    Tracking::MultiTracker refused;
    int32_t result = 0;
    {
        AllocationFailure failure(needed - 1);
        result = refused.Create();
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Tracking::MultiTrackerPeer::Work(refused), nullptr) << "nothing left allocated";
    EXPECT_EQ(Tracking::MultiTrackerPeer::Geometry(refused), nullptr);
}

}  // namespace
}  // namespace tktest
