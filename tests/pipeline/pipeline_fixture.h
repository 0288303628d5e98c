// A created pipeline whose target list the tests fill directly, and the
// private parts of the pipeline that the tests reach.
#ifndef TK_TESTS_PIPELINE_PIPELINE_FIXTURE_H
#define TK_TESTS_PIPELINE_PIPELINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "multitracking/tk_records.h"
#include "pipeline/multitracking_process.h"
#include "platform/tk_log.h"
#include "target/tracked_target.h"
#include "test_support/capture_sink.h"
#include "test_support/tracked_target_peer.h"

namespace Tracking {

// Gives the pipeline tests a created pipeline, a frame record and helpers that add targets at
// chosen stages of their life. The helpers build on one another: a candidate has seen one
// detection, a confirmed target two matching ones, and a running target is a confirmed one that
// was then given an empty detection. The state changes go through the real SetTrackingState, and
// only then are further fields patched through the peers. Added targets go straight into the
// pipeline's own list, and the tests do not delete them.
struct MultiTrackingProcessPeer {
    // Handed out by reference, so that tests can change the list and the counter inside the
    // pipeline.
    static std::vector<TrackedTarget*>& Targets(MultiTrackingProcess& p) { return p.mTargets; }
    static uint32_t& TrackIdCnt(MultiTrackingProcess& p) { return p.mTrackIdCnt; }
    static int32_t ReserveFrameStorage(MultiTrackingProcess& p) { return p.ReserveFrameStorage(); }
    static void CalcIouCostMat(MultiTrackingProcess& p, const OdInfo& od,
                               const std::vector<int32_t>& targets,
                               const std::vector<int32_t>& detections,
                               MultiTrackingProcess::CostMatrix& costs)
    {
        p.CalcIouCostMat(od, targets, detections, costs);
    }
};

}  // namespace Tracking

namespace tktest {

constexpr int32_t HEAD_LABEL = 22;
constexpr int32_t BODY_LABEL = 2;

// Fields other than the box and the label are zero.
inline AiOdRslt Det(TKRect rect, int32_t label)
{
    AiOdRslt od{};
    od.rect = rect;
    od.label = label;
    return od;
}

class PipelineTest : public testing::Test {
protected:
    using Peer = Tracking::MultiTrackingProcessPeer;

    void SetUp() override
    {
        // Takes the log lines of Create, and goes out of scope before the test body installs a
        // sink of its own.
        xq::log::CaptureSink quiet;
        ASSERT_EQ(mProcess.Create(), 0);
        mIn.width = 320;
        mIn.height = 240;
        mIn.zoomRatio = 1.0f;
    }

    void TearDown() override
    {
        xq::log::CaptureSink quiet;
        mProcess.Destroy();
    }

    std::vector<Tracking::TrackedTarget*>& Targets() { return Peer::Targets(mProcess); }

    void SetDetections(std::initializer_list<AiOdRslt> detections)
    {
        // Clears the whole record first, so no detection of an earlier call remains. The count is
        // not checked against the array, so pass no more detections than it holds.
        mIn.odInfo = OdInfo{};
        for (const AiOdRslt& od : detections) {
            mIn.odInfo.rslt[mIn.odInfo.num++] = od;
        }
    }

    // The stages before the tracker: what Process runs on an enabled pipeline.
    bool RunFrame()
    {
        // A refused frame must not reach Prepare, so the caller gets false and the targets are not
        // prepared.
        if (!mProcess.ScreenFrame(mIn)) {
            return false;
        }
        mProcess.Prepare(mIn);
        return true;
    }

    // A candidate remembering one detection.
    Tracking::TrackedTarget* AddCandidate(TKRect rect, int32_t label)
    {
        auto* roi = new Tracking::TrackedTarget(mProcess.Config());
        // Appended at the end, so the order of the Add calls gives the list positions that tests
        // use as indices.
        Targets().push_back(roi);
        xq::log::CaptureSink quiet;
        roi->SetTrackingState(mIn, Det(rect, label));
        return roi;
    }

    // A target confirmed in this frame, as association leaves it.
    Tracking::TrackedTarget* AddConfirmed(TKRect rect, int32_t label)
    {
        Tracking::TrackedTarget* roi = AddCandidate(rect, label);
        xq::log::CaptureSink quiet;
        // The second detection repeats the box and label of the first, which is what turns a
        // candidate into a confirmed target.
        roi->SetTrackingState(mIn, Det(rect, label));
        EXPECT_EQ(roi->TrackerState(), Tracking::TRACKER_INIT);
        return roi;
    }

    // A running target whose previous output was `rect`.
    Tracking::TrackedTarget* AddRunning(TKRect rect, int32_t label, float confidence = 1.0f)
    {
        Tracking::TrackedTarget* roi = AddConfirmed(rect, label);
        // Without this, Prepare would take the target for a new one and give it a fresh
        // identifier.
        TargetPeer::IsNewTarget(*roi) = false;
        TargetPeer::TrackerRect(*roi) = rect;
        TargetPeer::TrackLabel(*roi) = label;
        xq::log::CaptureSink quiet;
        // The empty detection stands for a frame without a match: it moves the target from
        // initialising to running.
        roi->SetTrackingState(mIn, AiOdRslt{});
        EXPECT_EQ(roi->TrackerState(), Tracking::TRACKER_UPDATE);
        roi->SetStreamType(mIn.streamType);
        roi->RecordConfidence(confidence);
        // Filled with the current box, so the target looks as if it had been reported in the frame
        // before.
        TargetPeer::LastTrackerOut(*roi).rect = rect;
        TargetPeer::LastTrackerOut(*roi).label = label;
        TargetPeer::LastTrackerOut(*roi).confidence = confidence;
        return roi;
    }

    Tracking::MultiTrackingProcess mProcess;
    // Starts zeroed and lasts for the whole test: a field set for one case of a loop stays set for
    // the next.
    TKParamIn mIn{};
};

}  // namespace tktest

#endif  // TK_TESTS_PIPELINE_PIPELINE_FIXTURE_H
