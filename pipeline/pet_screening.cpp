// Turning a frame's detections into changes of the target list.
#include <algorithm>
#include <new>

#include "config/multitracking_config.h"
#include "pipeline/multitracking_process.h"
#include "platform/tk_log.h"

namespace Tracking {

// Stores positions in od.rslt rather than copies, so both lists mean something only together with
// the same frame's record. It appends without clearing, so the caller passes empty lists. A
// detection with a label of neither kind is logged and left out.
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

// Shares out the free slots, heads before bodies. With 4 targets held, 2 of them heads, and 3
// detections of each kind, freeSlots is 2, newHeads is min(2, 1, 3) = 1 and newBodies is min(1, 3)
// = 1. Earlier detections in each list win; the rest start nothing in this call.
void MultiTrackingProcess::CreateCandidates(const TKParamIn& in, std::vector<int32_t>& heads,
                                            std::vector<int32_t>& bodies, int32_t headNum)
{
    if (headNum > MAX_HEAD_NUM) {
        TK_LOGE("invalid head num");
    }
    int32_t n = static_cast<int32_t>(mTargets.size());
    int32_t freeSlots = MAX_TRACK_NUM - n;
    int32_t newHeads =
        std::min({freeSlots, MAX_HEAD_NUM - headNum, static_cast<int32_t>(heads.size())});
    // A headNum above the limit makes the minimum negative, which would enlarge the bodies' share
    // below.
    newHeads = std::max(newHeads, 0);
    int32_t newBodies = std::min(freeSlots - newHeads, static_cast<int32_t>(bodies.size()));
    newBodies = std::max(newBodies, 0);

    for (int32_t k = 0; k < newHeads + newBodies; ++k) {
        TrackedTarget* target = new (std::nothrow) TrackedTarget(mConfig);
        if (target == nullptr) {
            TK_LOGE("create state pointer fail");
            return;
        }
        mTargets.push_back(target);
    }
    // n still holds the size before the list grew, so the new targets begin there, heads first.
    for (int32_t k = 0; k < newHeads; ++k) {
        StartTarget(in, mTargets[n + k], in.odInfo.rslt[heads[k]]);
    }
    for (int32_t k = 0; k < newBodies; ++k) {
        StartTarget(in, mTargets[n + newHeads + k], in.odInfo.rslt[bodies[k]]);
    }
}

void MultiTrackingProcess::StartTarget(const TKParamIn& in, TrackedTarget* target,
                                       const AiOdRslt& od)
{
    target->ResetMatch();
    int32_t trackId = 0;
    int32_t trackLabel = 0;
    // The frame count is tested first, so with the memory switched off no entry is looked up or
    // used up. Take removes the entry it returns, so two detections cannot share one remembered
    // identifier.
    if (mConfig->GetReacquireFrames() > 0 &&
        mMemory.Take(od.label, od.rect, &trackId, &trackLabel) && !IdInUse(trackId)) {
        target->ConfirmAtOnce(in, od);
        // The old identifier is handed over only if the confirmation reached TRACKER_INIT; either
        // way no other start is tried.
        if (target->TrackerState() == TRACKER_INIT) {
            target->AssignTrackId(trackId);
            TK_LOGI("trackId=%d reacquired", trackId);
        }
        return;
    }
    if (mConfig->GetConfirmOnFirstDetection()) {
        target->ConfirmAtOnce(in, od);
        return;
    }
    target->SetTrackingState(in, od);
}

bool MultiTrackingProcess::IdInUse(int32_t trackId) const
{
    for (const TrackedTarget* target : mTargets) {
        // The target being started is already in mTargets, so targets still in TRACKER_NONE do not
        // count as users of an identifier.
        if (target->TrackId() == trackId && target->TrackerState() != TRACKER_NONE) {
            return true;
        }
    }
    return false;
}

void MultiTrackingProcess::Valid4Match(const TKParamIn& in, std::vector<int32_t>& heads,
                                       std::vector<int32_t>& bodies)
{
    // A round left over from an earlier frame would make a target look
    // matched in this one and skip its tracker-only step.
    for (TrackedTarget* target : mTargets) {
        target->ResetMatch();
    }
    mHeadTargetIdx.clear();
    mBodyTargetIdx.clear();
    GetHeadBodyVecIdx(mHeadTargetIdx, mBodyTargetIdx);
    // Heads and bodies are matched separately; the detections left in the two lists go to
    // CreateCandidates below.
    HungarianMatch(in, mHeadTargetIdx, heads);
    HungarianMatch(in, mBodyTargetIdx, bodies);

    const AiOdRslt noDetection = {};
    // Targets given up here stay in the list until the loop ends, because erasing from mTargets
    // would invalidate the iteration.
    for (TrackedTarget* target : mTargets) {
        if (target->TrackerState() == TRACKER_NONE) {
            // A candidate that this frame did not confirm.
            target->GiveUp();
        } else if (target->TrackerState() == TRACKER_INIT) {
            // Trained last frame and not matched now: it runs and ages like
            // any running target instead of being retrained where it was.
            if (target->MatchRound() == 0) {
                target->SetTrackingState(in, noDetection);
            }
        } else if (target->TrackerState() == TRACKER_UPDATE) {
            if (target->MatchRound() == 0) {
                target->SetTrackingState(in, noDetection);
            }
            if (target->CurrentStreamType() != target->StreamType()) {
                TK_LOGI("delete other state exclude TRACKER_INIT, trackId=%u",
                        static_cast<unsigned>(target->TrackId()));
                target->GiveUp();
            }
        }
    }
    DeleteLostTargets();

    // Heads are counted after the deletion, so places freed in this frame can be filled in it.
    if (static_cast<int32_t>(mTargets.size()) < MAX_TRACK_NUM &&
        (!heads.empty() || !bodies.empty())) {
        int32_t headNum = 0;
        for (const TrackedTarget* target : mTargets) {
            int32_t label =
                target->TrackerState() == TRACKER_INIT ? target->OdLabel() : target->TrackLabel();
            headNum += IsHeadLabel(label) ? 1 : 0;
        }
        CreateCandidates(in, heads, bodies, headNum);
    }
}

void MultiTrackingProcess::Valid4TrackingState(const TKParamIn& in)
{
    const AiOdRslt noDetection = {};
    for (TrackedTarget* target : mTargets) {
        // Candidates are left as they are by a frame without detections; the other targets take an
        // empty detection with round 0, which stands for unmatched.
        if (target->TrackerState() != TRACKER_NONE) {
            target->TakeDetection(in, noDetection, 0);
        }
    }
    DeleteLostTargets();
}

void MultiTrackingProcess::DeleteLostTargets(bool remember)
{
    remember = remember && mConfig != nullptr && mConfig->GetReacquireFrames() > 0;
    // Remember has to read the target before DeleteTarget frees it. remove_if calls this once per
    // target and keeps the survivors in order; erase then drops the leftover tail without
    // following its pointers.
    auto lost = [this, remember](TrackedTarget* target) {
        if (target->TrackerState() != TRACKER_LOST) {
            return false;
        }
        if (remember) {
            mMemory.Remember(*target);
        }
        DeleteTarget(target);
        return true;
    };
    mTargets.erase(std::remove_if(mTargets.begin(), mTargets.end(), lost), mTargets.end());
}

}  // namespace Tracking
