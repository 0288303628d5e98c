// Matching detections to targets of the same kind in a strict and a loose
// round, and what each accepted pair does to the two lists.
#include <gtest/gtest.h>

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

using Association = tktest::PipelineTest;
using Ids = std::vector<int32_t>;

// Runs the matching of targets to detections on a pipeline whose target list is filled by hand.
// The two index lists given to HungarianMatch are both input and output: entries leave them as
// they are paired or spent, and what stays is still free. The tests read the outcome from the
// target's state, its match round and the remaining lists, and count the assignment log lines to
// see how many rounds were solved. This helper fills a cost matrix with a marker value, so that
// cells nobody wrote can be told apart.
Tracking::MultiTrackingProcess::CostMatrix Filled(size_t rows, size_t cols, float value)
{
    Tracking::MultiTrackingProcess::CostMatrix m;
    m.Reset(rows, cols);
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < cols; ++c) {
            m.At(r, c) = value;
        }
    }
    return m;
}

TEST_F(Association, FirstRoundAcceptsAboveThreeQuarters)
{
    Tracking::TrackedTarget* roi = AddCandidate({0, 0, 100, 10}, HEAD_LABEL);
    SetDetections({Det({0, 0, 80, 10}, HEAD_LABEL)});  // IoU 0.8
    Ids targets = {0};
    Ids detections = {0};
    xq::log::CaptureSink log;
    mProcess.HungarianMatch(mIn, targets, detections);
    // The candidate already remembers one detection from AddCandidate, so this accepted one is its
    // second and confirms it.
    EXPECT_EQ(roi->TrackerState(), TRACKER_INIT);
    EXPECT_EQ(roi->MatchRound(), 1);
    EXPECT_TRUE(targets.empty());
    EXPECT_TRUE(detections.empty());
    EXPECT_EQ(log.Count(Level::Debug, "assignment: 0, 0, \n"), 1u);  // no second round
}

TEST_F(Association, ExactlyThreeQuartersWaitsForTheSecondRound)
{
    Tracking::TrackedTarget* roi = AddCandidate({0, 0, 100, 10}, HEAD_LABEL);
    // The overlap is 750 / 1000, which a float holds exactly, so this tests equality and not
    // rounding. The strict first round solves the pair but turns it down, and the loose round
    // accepts it, hence round 2 and two identical log lines.
    SetDetections({Det({0, 0, 75, 10}, HEAD_LABEL)});  // IoU 0.75
    Ids targets = {0};
    Ids detections = {0};
    xq::log::CaptureSink log;
    mProcess.HungarianMatch(mIn, targets, detections);
    EXPECT_EQ(roi->TrackerState(), TRACKER_INIT);
    EXPECT_EQ(roi->MatchRound(), 2);
    EXPECT_TRUE(targets.empty());
    EXPECT_TRUE(detections.empty());
    EXPECT_EQ(log.Count(Level::Debug, "assignment: 0, 0, \n"), 2u);
}

TEST_F(Association, LooseThresholdItselfIsRejected)
{
    Tracking::TrackedTarget* roi = AddCandidate({0, 0, 250, 1}, HEAD_LABEL);
    // The overlap sits on the loose bound itself. Both rounds must refuse it and leave the lists
    // and the target's single remembered detection as they were.
    SetDetections({Det({0, 0, 59, 1}, HEAD_LABEL)});  // IoU 59 / 250 = 0.236
    Ids targets = {0};
    Ids detections = {0};
    mProcess.HungarianMatch(mIn, targets, detections);
    EXPECT_EQ(roi->TrackerState(), TRACKER_NONE);
    EXPECT_EQ(roi->OdContinueExistCount(), 1);  // never handed the detection
    EXPECT_EQ(roi->MatchRound(), 0);
    EXPECT_EQ(targets, Ids{0});
    EXPECT_EQ(detections, Ids{0});
}

TEST_F(Association, OneDetectionGoesToTheBetterOfTwoTargets)
{
    Tracking::TrackedTarget* first = AddCandidate({0, 0, 90, 10}, HEAD_LABEL);
    Tracking::TrackedTarget* second = AddCandidate({0, 0, 80, 10}, HEAD_LABEL);
    // Both overlaps pass the strict bound, so the assignment alone decides, and it prefers 0.9 to
    // 0.8.
    SetDetections({Det({0, 0, 100, 10}, HEAD_LABEL)});  // IoU 0.9 and 0.8
    Ids targets = {0, 1};
    Ids detections = {0};
    xq::log::CaptureSink log;
    mProcess.HungarianMatch(mIn, targets, detections);
    EXPECT_EQ(first->TrackerState(), TRACKER_INIT);
    EXPECT_EQ(second->TrackerState(), TRACKER_NONE);
    EXPECT_EQ(second->MatchRound(), 0);
    EXPECT_EQ(targets, Ids{1});
    EXPECT_TRUE(detections.empty());
    // The first round uses up the only detection, so there is nothing left to solve and the line
    // appears once.
    EXPECT_EQ(log.Count(Level::Debug, "assignment: 0, 0, \n"), 1u);
}

TEST_F(Association, ListEntriesAreReportedAsListPositions)
{
    // The targets at list positions 1 and 3 and the detections at indices 4
    // and 7, crossed over.
    AddCandidate({0, 0, 10, 10}, BODY_LABEL);
    Tracking::TrackedTarget* a = AddCandidate({0, 0, 50, 50}, HEAD_LABEL);
    AddCandidate({0, 100, 10, 10}, BODY_LABEL);
    Tracking::TrackedTarget* b = AddCandidate({200, 100, 50, 50}, HEAD_LABEL);
    mIn.odInfo = OdInfo{};
    // The count must cover index 7; the unlisted entries stay zero and must not be considered.
    mIn.odInfo.num = 8;
    mIn.odInfo.rslt[4] = Det({201, 100, 50, 50}, HEAD_LABEL);
    mIn.odInfo.rslt[7] = Det({1, 0, 50, 50}, HEAD_LABEL);
    Ids targets = {1, 3};
    Ids detections = {4, 7};
    xq::log::CaptureSink log;
    mProcess.HungarianMatch(mIn, targets, detections);
    // The logged pair gives positions within the two lists: position 0 is target 1, and position 1
    // is detection 7.
    EXPECT_TRUE(log.Has(Level::Debug, "assignment: 0, 1, \n")) << log.Dump();
    EXPECT_TRUE(log.Has(Level::Debug, "assignment: 1, 0, \n"));
    // The left edges come from the detections and show that positions were turned back into
    // indices: target 1 took detection 7, and target 3 took detection 4.
    EXPECT_EQ(a->OdRect().left, 1);
    EXPECT_EQ(b->OdRect().left, 201);
    EXPECT_TRUE(targets.empty());
    EXPECT_TRUE(detections.empty());
}

TEST_F(Association, LostTargetLeavesItsDetectionAvailable)
{
    Tracking::TrackedTarget* roi = AddCandidate({0, 0, 100, 10}, 22);
    // Both labels are heads, so the two may be paired, and the overlap of 0.8 passes the strict
    // round. It is the target that then refuses the other kind and is lost; it leaves its list,
    // while the detection stays free for another target.
    SetDetections({Det({0, 0, 80, 10}, 23)});  // another head kind
    Ids targets = {0};
    Ids detections = {0};
    mProcess.HungarianMatch(mIn, targets, detections);
    EXPECT_EQ(roi->TrackerState(), Tracking::TRACKER_LOST);
    EXPECT_TRUE(targets.empty());
    EXPECT_EQ(detections, Ids{0});
}

TEST_F(Association, DetectionNotTakenIsSpentWhileTheTargetStays)
{
    // A confirmed target only moves on to running: it does not take the detection.
    Tracking::TrackedTarget* roi = AddConfirmed({0, 0, 100, 10}, HEAD_LABEL);
    // Sets by hand the tracker box and label that Prepare would have copied from the confirming
    // detection.
    TargetPeer::TrackerRect(*roi) = {0, 0, 100, 10};
    TargetPeer::TrackLabel(*roi) = HEAD_LABEL;
    SetDetections({Det({0, 0, 80, 10}, HEAD_LABEL)});
    Ids targets = {0};
    Ids detections = {0};
    mProcess.HungarianMatch(mIn, targets, detections);
    EXPECT_EQ(roi->TrackerState(), TRACKER_UPDATE);
    EXPECT_FALSE(roi->OdInputValid());
    // The reverse of a lost target: here the detection is used up although nobody took it, and the
    // target stays listed.
    EXPECT_EQ(targets, Ids{0});
    EXPECT_TRUE(detections.empty());
}

TEST_F(Association, TargetsAreSplitByTheirCurrentLabel)
{
    AddCandidate({0, 0, 10, 10}, 23);
    Tracking::TrackedTarget* running = AddRunning({0, 0, 10, 10}, BODY_LABEL);
    Tracking::TrackedTarget* odd = AddCandidate({0, 0, 10, 10}, 5);
    AddCandidate({0, 0, 10, 10}, 3);
    TargetPeer::OdLabel(*running) = 22;  // a running target is known by its track label
    Ids heads;
    Ids bodies = {9};  // appended to, never cleared
    xq::log::CaptureSink log;
    mProcess.GetHeadBodyVecIdx(heads, bodies);
    EXPECT_EQ(heads, Ids{0});
    // Target 1 is a body by its track label although its detector label says head. Target 2 has
    // label 5, which is neither kind, so it enters no list and is logged as an error.
    EXPECT_EQ(bodies, (Ids{9, 1, 3}));
    EXPECT_TRUE(log.Has(Level::Error, "error pet label: 5"));
    EXPECT_EQ(odd->TrackerState(), TRACKER_NONE);
}

TEST_F(Association, CostsUseTheCurrentBoxOfEachTarget)
{
    Tracking::TrackedTarget* running = AddRunning({0, 0, 100, 10}, HEAD_LABEL);
    TargetPeer::OdRect(*running) = {500, 500, 1, 1};  // not used once the target runs
    AddCandidate({0, 0, 50, 10}, HEAD_LABEL);
    SetDetections({Det({0, 0, 100, 10}, HEAD_LABEL), Det({0, 0, 25, 10}, HEAD_LABEL)});
    // An overlap cannot be negative, so a cell that still holds -1 was not written.
    Tracking::MultiTrackingProcess::CostMatrix costs = Filled(2, 2, -1.0f);
    Peer::CalcIouCostMat(mProcess, mIn.odInfo, {0, 1}, {0, 1}, costs);
    // Rows are targets, columns are detections, and a cell holds the overlap itself, so larger is
    // better. The second target covers 500: against 1000 that gives 500 / 1000, against 250 it
    // gives 250 / 500, both 0.5.
    EXPECT_EQ(costs.At(0, 0), 1.0f);
    EXPECT_EQ(costs.At(0, 1), 0.25f);
    EXPECT_EQ(costs.At(1, 0), 0.5f);
    EXPECT_EQ(costs.At(1, 1), 0.5f);

    // Three columns for two detections: the size must be refused before the first cell is written.
    Tracking::MultiTrackingProcess::CostMatrix wrong = Filled(2, 3, -1.0f);
    xq::log::CaptureSink log;
    Peer::CalcIouCostMat(mProcess, mIn.odInfo, {0, 1}, {0, 1}, wrong);
    EXPECT_TRUE(log.Has(Level::Error, "input size error"));
    EXPECT_EQ(wrong.At(0, 0), -1.0f);
}

TEST_F(Association, EmptyListLeavesEverythingAsItWas)
{
    Tracking::TrackedTarget* roi = AddCandidate({0, 0, 10, 10}, BODY_LABEL);
    // Set to a value other than 0, so that a reset of the round would show even when there is
    // nothing to match.
    TargetPeer::MatchRound(*roi) = 1;
    const int32_t state = roi->TrackerState();
    Ids targets = {0};
    Ids detections;
    mProcess.HungarianMatch(mIn, targets, detections);
    EXPECT_EQ(roi->MatchRound(), 1);
    EXPECT_EQ(roi->TrackerState(), state);
    EXPECT_EQ(targets, Ids{0});
}

// A pipeline that was never created has no solver: matching is refused
// with an error line and changes nothing.
TEST(AssociationWithoutCreate, RefusesToMatch)
{
    // A plain TEST without the fixture, whose SetUp would have created the pipeline.
    Tracking::MultiTrackingProcess process;
    TKParamIn in{};
    Ids targets = {0};
    Ids detections = {0};
    xq::log::CaptureSink log;
    process.HungarianMatch(in, targets, detections);
    EXPECT_TRUE(log.Has(Level::Error, "no assignment solver: the pipeline was not created"));
    EXPECT_EQ(targets, Ids{0});
    EXPECT_EQ(detections, Ids{0});
}

}  // namespace
