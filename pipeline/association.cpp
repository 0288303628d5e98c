// Matching the detections of a frame to the targets of the same kind.
#include <vector>

#include "assignment/hungarian_optimizer.h"
#include "common/tk_utils.h"
#include "config/multitracking_config.h"
#include "pipeline/multitracking_process.h"
#include "platform/tk_log.h"

namespace Tracking {
namespace {

constexpr float FIRST_ROUND_IOU_TH = 0.75f;
constexpr float SECOND_ROUND_IOU_TH = 0.236f;

// A candidate is known only by the detection it remembers.
int32_t CurrentLabel(const TrackedTarget* target)
{
    return target->TrackerState() == TRACKER_NONE ? target->OdLabel() : target->TrackLabel();
}

const TKRect& CurrentRect(const TrackedTarget* target)
{
    return target->TrackerState() == TRACKER_NONE ? target->OdRect() : target->TrackerRect();
}

// Keeps the entries whose position is not flagged, in order.
void RemoveFlagged(std::vector<int32_t>& list, const std::vector<bool>& flagged)
{
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!flagged[i]) {
            list[kept++] = list[i];
        }
    }
    list.resize(kept);
}

}  // namespace

void MultiTrackingProcess::GetHeadBodyVecIdx(std::vector<int32_t>& headIdx,
                                             std::vector<int32_t>& bodyIdx)
{
    for (size_t i = 0; i < mTargets.size(); ++i) {
        int32_t label = CurrentLabel(mTargets[i]);
        if (IsHeadLabel(label)) {
            headIdx.push_back(static_cast<int32_t>(i));
        } else if (IsBodyLabel(label)) {
            bodyIdx.push_back(static_cast<int32_t>(i));
        } else {
            TK_LOGE("error pet label: %d", label);
        }
    }
}

void MultiTrackingProcess::HungarianMatch(const TKParamIn& in, std::vector<int32_t>& targetIdx,
                                          std::vector<int32_t>& odIdx)
{
    // A strict round first; a loose one for what it left.
    for (int32_t round = 1; round <= 2; ++round) {
        if (targetIdx.empty() || odIdx.empty()) {
            return;
        }
        if (mOptimizer == nullptr) {
            TK_LOGE("no assignment solver: the pipeline was not created");
            return;
        }
        // Rebuilt for every round, in the storage of the earlier rounds.
        mCosts.Reset(targetIdx.size(), odIdx.size());
        mAssignment.clear();
        MaxWeightMatch(in.odInfo, targetIdx, odIdx, mCosts, mAssignment);
        AssignmentCheck(in, round, targetIdx, odIdx, mCosts, mAssignment);
    }
    GateCandidates(in, targetIdx, odIdx);
}

void MultiTrackingProcess::GateCandidates(const TKParamIn& in, std::vector<int32_t>& targetIdx,
                                          std::vector<int32_t>& odIdx)
{
    if (!(mConfig->GetCandidateGate() > 0.0f) || targetIdx.empty() || odIdx.empty()) {
        return;
    }
    // A small, fast pet seen every few frames overlaps its last detection too
    // little for the rounds: a candidate takes the nearest detection left
    // that lies within its gate.
    mDropTarget.assign(targetIdx.size(), false);
    mDropOd.assign(odIdx.size(), false);
    for (size_t r = 0; r < targetIdx.size(); ++r) {
        TrackedTarget* target = mTargets[targetIdx[r]];
        if (target->TrackerState() != TRACKER_NONE) {
            continue;
        }
        int32_t nearest = -1;
        float best = 0.0f;
        for (size_t c = 0; c < odIdx.size(); ++c) {
            const AiOdRslt& od = in.odInfo.rslt[odIdx[c]];
            if (mDropOd[c] || !SamePart(od.label, target->OdLabel()) ||
                !target->WithinCandidateGate(od.rect)) {
                continue;
            }
            const float d = CentreDistance(BoxOf(target->OdRect()), BoxOf(od.rect));
            if (nearest < 0 || d < best) {
                nearest = static_cast<int32_t>(c);
                best = d;
            }
        }
        if (nearest < 0) {
            continue;
        }
        target->TakeDetection(in, in.odInfo.rslt[odIdx[nearest]], 2);
        mDropTarget[r] = true;
        // A detection the candidate did not take stays available.
        mDropOd[nearest] = target->TrackerState() != TRACKER_LOST;
    }
    RemoveFlagged(targetIdx, mDropTarget);
    RemoveFlagged(odIdx, mDropOd);
}

void MultiTrackingProcess::MaxWeightMatch(const OdInfo& odInfo,
                                          const std::vector<int32_t>& targetIdx,
                                          const std::vector<int32_t>& odIdx, CostMatrix& costs,
                                          Assignment& assignment)
{
    CalcIouCostMat(odInfo, targetIdx, odIdx, costs);
    // One solver for every round of every frame: each run prepares all it
    // reads, so only its storage is carried over.
    UpdateCosts(costs, mOptimizer->Costs());
    mOptimizer->Maximize(&assignment);
    for (const auto& pair : assignment) {
        TK_LOGD("assignment: %d, %d, \n", pair.first, pair.second);
    }
}

void MultiTrackingProcess::CalcIouCostMat(const OdInfo& odInfo,
                                          const std::vector<int32_t>& targetIdx,
                                          const std::vector<int32_t>& odIdx, CostMatrix& costs)
{
    if (costs.Rows() == 0 || costs.Rows() != targetIdx.size() || costs.Cols() != odIdx.size()) {
        TK_LOGE("input size error");
        return;
    }
    for (size_t i = 0; i < costs.Rows(); ++i) {
        const TKRect& rect = CurrentRect(mTargets[targetIdx[i]]);
        for (size_t j = 0; j < costs.Cols(); ++j) {
            costs.At(i, j) = TkUtils::GetRectIou(rect, odInfo.rslt[odIdx[j]].rect);
        }
    }
}

void MultiTrackingProcess::UpdateCosts(const CostMatrix& costs, ReservedGrid<float>* destination)
{
    size_t rows = costs.Rows();
    size_t cols = rows == 0 ? 0 : costs.Cols();
    destination->SetSize(rows, cols);
    for (size_t i = 0; i < rows; ++i) {
        for (size_t j = 0; j < cols; ++j) {
            destination->At(i, j) = costs.At(i, j);
        }
    }
}

void MultiTrackingProcess::AssignmentCheck(const TKParamIn& in, int32_t round,
                                           std::vector<int32_t>& targetIdx,
                                           std::vector<int32_t>& odIdx, const CostMatrix& costs,
                                           const Assignment& assignment)
{
    float threshold = round == 1 ? FIRST_ROUND_IOU_TH : SECOND_ROUND_IOU_TH;
    mDropTarget.assign(targetIdx.size(), false);
    mDropOd.assign(odIdx.size(), false);
    for (const auto& pair : assignment) {
        size_t r = static_cast<size_t>(pair.first);
        size_t c = static_cast<size_t>(pair.second);
        if (pair.first < 0 || pair.second < 0 || r >= targetIdx.size() || c >= odIdx.size()) {
            continue;
        }
        // Not greater: also a NaN cost.
        if (!(costs.At(r, c) > threshold)) {
            continue;
        }
        TrackedTarget* target = mTargets[targetIdx[r]];
        target->TakeDetection(in, in.odInfo.rslt[odIdx[c]], round);
        if (target->TrackerState() == TRACKER_LOST) {
            // Its detection stays available.
            mDropTarget[r] = true;
            continue;
        }
        if (target->OdInputValid()) {
            mDropTarget[r] = true;
        }
        // An accepted detection is spent even when the target did not take it.
        mDropOd[c] = true;
    }
    RemoveFlagged(targetIdx, mDropTarget);
    RemoveFlagged(odIdx, mDropOd);
}

}  // namespace Tracking
