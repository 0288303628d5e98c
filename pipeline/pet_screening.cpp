// Turning a frame's detections into changes of the target list.
#include <algorithm>
#include <new>

#include "pipeline/multitracking_process.h"
#include "platform/tk_log.h"

namespace Tracking {

void MultiTrackingProcess::SplitPetInfo(const OdInfo& od, std::vector<int32_t>& heads,
                                        std::vector<int32_t>& bodies)
{
    // A count above the array's capacity reads only the array.
    int32_t num = std::min(od.num, TK_MAX_OD_NUM);
    for (int32_t i = 0; i < num; ++i) {
        int32_t label = od.rslt[i].label;
        if (IsBodyLabel(label)) {
            bodies.push_back(i);
        } else if (IsHeadLabel(label)) {
            heads.push_back(i);
        } else {
            TK_LOGE("error pet label, index: %d, label: %d", i, label);
        }
    }
}

// Starts targets from leftover detections, heads before bodies, within the room left. With 3
// targets held, 2 of them heads, and 2 heads and 4 bodies waiting: freeSlots is 3, newHeads is
// min(3, 1, 2) = 1 and newBodies is min(2, 4) = 2. The first detections in each list win.
void MultiTrackingProcess::InValid4OdInput(const TKParamIn& in, std::vector<int32_t>& heads,
                                           std::vector<int32_t>& bodies, int32_t headNum)
{
    if (headNum > MAX_HEAD_NUM) {
        TK_LOGE("invalid head num");
    }
    int32_t n = static_cast<int32_t>(trackingRoiVec.size());
    int32_t freeSlots = MAX_TRACK_NUM - n;
    int32_t newHeads =
        std::min({freeSlots, MAX_HEAD_NUM - headNum, static_cast<int32_t>(heads.size())});
    // A headNum of 4 makes the middle term -1; unclamped, it would give the bodies one slot more
    // than is free.
    newHeads = std::max(newHeads, 0);
    int32_t newBodies = std::min(freeSlots - newHeads, static_cast<int32_t>(bodies.size()));
    newBodies = std::max(newBodies, 0);

    // Appended as heads first, then bodies; the two loops below rely on that order for their
    // indexes n + k and n + newHeads + k.
    for (int32_t k = 0; k < newHeads + newBodies; ++k) {
        MultiTrackingRoi* roi = new (std::nothrow) MultiTrackingRoi(mConfig);
        if (roi == nullptr) {
            TK_LOGE("create state pointer fail");
            return;
        }
        trackingRoiVec.push_back(roi);
    }
    for (int32_t k = 0; k < newHeads; ++k) {
        MultiTrackingRoi* roi = trackingRoiVec[n + k];
        roi->mMatchRound = 0;
        roi->SetTrackingState(in, in.odInfo.rslt[heads[k]]);
    }
    for (int32_t k = 0; k < newBodies; ++k) {
        MultiTrackingRoi* roi = trackingRoiVec[n + newHeads + k];
        roi->mMatchRound = 0;
        roi->SetTrackingState(in, in.odInfo.rslt[bodies[k]]);
    }
}

// Runs in a fixed order: match heads with heads and bodies with bodies, settle the targets by
// state, delete the lost ones, then start new targets from the indexes that heads and bodies still
// hold.
void MultiTrackingProcess::Valid4Match(const TKParamIn& in, std::vector<int32_t>& heads,
                                       std::vector<int32_t>& bodies)
{
    // A round left over from an earlier frame would make a target look
    // matched in this one and skip its tracker-only step.
    for (MultiTrackingRoi* roi : trackingRoiVec) {
        roi->mMatchRound = 0;
    }
    mHeadTargetIdx.clear();
    mBodyTargetIdx.clear();
    GetHeadBodyVecIdx(mHeadTargetIdx, mBodyTargetIdx);
    HungarianMatch(in, mHeadTargetIdx, heads);
    HungarianMatch(in, mBodyTargetIdx, bodies);

    const AiOdRslt noDetection = {};
    for (MultiTrackingRoi* roi : trackingRoiVec) {
        if (roi->mTrackerState == TRACKER_NONE) {
            // A candidate that this frame did not confirm.
            roi->mTrackerState = TRACKER_LOST;
        } else if (roi->mTrackerState == TRACKER_INIT) {
            // Trained last frame and not matched now: it runs and ages like
            // any running target instead of being retrained where it was.
            if (roi->mMatchRound == 0) {
                roi->SetTrackingState(in, noDetection);
            }
        } else if (roi->mTrackerState == TRACKER_UPDATE) {
            if (roi->mMatchRound == 0) {
                roi->SetTrackingState(in, noDetection);
            }
            // Tested for matched targets too, so a match does not keep a running target whose two
            // stream types differ.
            if (roi->mCurrStreamType != roi->mStreamType) {
                TK_LOGI("delete other state exclude TRACKER_INIT, trackId=%u",
                        static_cast<unsigned>(roi->mTrackId));
                roi->mTrackerState = TRACKER_LOST;
            }
        }
    }
    // Deleting before the size test below lets a new detection take a slot freed in this same
    // frame.
    DeleteLostTargets();

    if (static_cast<int32_t>(trackingRoiVec.size()) < MAX_TRACK_NUM &&
        (!heads.empty() || !bodies.empty())) {
        int32_t headNum = 0;
        for (const MultiTrackingRoi* roi : trackingRoiVec) {
            // A target in TRACKER_INIT is counted by mOdLabel, any other by mTrackLabel. The sum
            // limits how many heads InValid4OdInput may add.
            int32_t label = roi->mTrackerState == TRACKER_INIT ? roi->mOdLabel : roi->mTrackLabel;
            headNum += IsHeadLabel(label) ? 1 : 0;
        }
        InValid4OdInput(in, heads, bodies, headNum);
    }
}

// Steps the targets without any detection, passing a zeroed record. Those in TRACKER_NONE are left
// as they are, whereas Valid4Match drops a candidate that is still unconfirmed.
void MultiTrackingProcess::Valid4TrackingState(const TKParamIn& in)
{
    const AiOdRslt noDetection = {};
    for (MultiTrackingRoi* roi : trackingRoiVec) {
        if (roi->mTrackerState != TRACKER_NONE) {
            roi->mMatchRound = 0;
            roi->SetTrackingState(in, noDetection);
        }
    }
    DeleteLostTargets();
}

void MultiTrackingProcess::DeleteLostTargets()
{
    // The predicate frees the target itself. That works because remove_if calls it exactly once
    // per element, and the erase then cuts off the tail without reading its pointers. Survivors
    // keep their order.
    auto lost = [](MultiTrackingRoi* roi) {
        if (roi->mTrackerState != TRACKER_LOST) {
            return false;
        }
        delete roi;
        return true;
    };
    trackingRoiVec.erase(std::remove_if(trackingRoiVec.begin(), trackingRoiVec.end(), lost),
                         trackingRoiVec.end());
}

}  // namespace Tracking
