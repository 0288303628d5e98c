// The frame pipeline: decides whether a frame runs, carries the previous
// results back into the targets, screens and associates detections, prepares
// the tracker input, runs the tracker and writes the output record.
#ifndef TK_PIPELINE_MULTITRACKING_PROCESS_H
#define TK_PIPELINE_MULTITRACKING_PROCESS_H

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "assignment/matrix.h"
#include "multitracking/tk_records.h"
#include "pipeline/target_memory.h"
#include "target/tracked_target.h"
#include "tracker/tracker_input.h"
#include "tracker/tracker_model.h"

namespace Tracking {

class MultiTrackingConfig;
class MultiTracker;
class HungarianOptimizer;
struct MultiTrackingProcessPeer;

// The most targets held at once, and the most pet-head targets.
constexpr int32_t MAX_TRACK_NUM = 6;
constexpr int32_t MAX_HEAD_NUM = 3;

// Every target the list holds can hold a model of the tracker's pool, so a
// target of one pipeline is never refused one.
static_assert(MAX_TRACK_NUM <= TrackerModelPool::CAPACITY,
              "the tracker has a model for every target the pipeline holds");

class MultiTrackingProcess {
public:
    MultiTrackingProcess();
    ~MultiTrackingProcess();
    MultiTrackingProcess(const MultiTrackingProcess&) = delete;
    MultiTrackingProcess& operator=(const MultiTrackingProcess&) = delete;

    // Builds the configuration (reads the control file) and obtains the
    // tracker; 0 or -1.
    int32_t Create();
    // Gives the tracker back, frees the configuration and the targets.
    void Destroy();
    // Forgets every target; track identifiers start again at 1. The tracker
    // takes its buffers from the next frame.
    void ClearUp();
    void Process(const TKParamIn& in, TKParamOut& out);

    // Frame stages, in the order Process runs them.
    // The host's previous results back into the targets that reported them.
    void SetLastTrackerOut(const TKParamIn& in);
    // Whether the tracker runs this frame, judged on the frame's detections
    // and the targets as the frame finds them: with detections, when some
    // target is held; without, when some target is past candidate. Changes
    // nothing.
    bool NeedRun(const TKParamIn& in) const;
    // The frame's detections change the target list: the first ones create
    // candidates, later ones are associated with the targets of their kind
    // and the rest create candidates; a frame without detections ages the
    // targets past candidate. Deletes the targets given up.
    void UpdateTargets(const TKParamIn& in);
    // The three stages above, in that order; true when NeedRun was or when
    // a candidate was confirmed on its first detection.
    bool ScreenFrame(const TKParamIn& in);
    void Prepare(const TKParamIn& in);
    // Whether a running target's model may be updated, given the frame's
    // camera motion (TKParamIn::motionInfo).
    static bool TrackerNeedUpdate(const TrackedTarget& target, const int32_t motionInfo[2]);
    void PostProcessTrackingResult(TKParamOut& out);

    // Detection screening.
    void SplitPetInfo(const OdInfo& od, std::vector<int32_t>& heads, std::vector<int32_t>& bodies);
    void CreateCandidates(const TKParamIn& in, std::vector<int32_t>& heads,
                          std::vector<int32_t>& bodies, int32_t headNum);
    void Valid4Match(const TKParamIn& in, std::vector<int32_t>& heads,
                     std::vector<int32_t>& bodies);
    void Valid4TrackingState(const TKParamIn& in);

    // Association.
    using CostMatrix = Matrix<float>;
    using Assignment = std::vector<std::pair<int32_t, int32_t>>;
    void GetHeadBodyVecIdx(std::vector<int32_t>& headIdx, std::vector<int32_t>& bodyIdx);
    void HungarianMatch(const TKParamIn& in, std::vector<int32_t>& targetIdx,
                        std::vector<int32_t>& odIdx);

    const std::vector<TrackedTarget*>& Targets() const { return mTargets; }
    const MultiTrackingConfig* Config() const { return mConfig; }
    const TrackerInput& GetTrackerInput() const { return mTrackerInput; }

private:
    friend struct MultiTrackingProcessPeer;

    void MaxWeightMatch(const OdInfo& odInfo, const std::vector<int32_t>& targetIdx,
                        const std::vector<int32_t>& odIdx, CostMatrix& costs,
                        Assignment& assignment);
    void CalcIouCostMat(const OdInfo& odInfo, const std::vector<int32_t>& targetIdx,
                        const std::vector<int32_t>& odIdx, CostMatrix& costs);
    void UpdateCosts(const CostMatrix& costs, ReservedGrid<float>* destination);
    // Pairs the candidates the rounds left with detections within their gate.
    void GateCandidates(const TKParamIn& in, std::vector<int32_t>& targetIdx,
                        std::vector<int32_t>& odIdx);
    void AssignmentCheck(const TKParamIn& in, int32_t round, std::vector<int32_t>& targetIdx,
                         std::vector<int32_t>& odIdx, const CostMatrix& costs,
                         const Assignment& assignment);

    // Some target was confirmed in this frame (TRACKER_INIT).
    bool AnyConfirmed() const;
    int32_t ReserveFrameStorage();
    // Deletes the targets in TRACKER_LOST; confirmed ones are remembered
    // for their identifiers when `remember` is set and the control file asks.
    void DeleteLostTargets(bool remember = true);
    // A new target from detection `od`: one it comes back to from the
    // memory, confirmed at once when the control file asks, else a candidate.
    void StartTarget(const TKParamIn& in, TrackedTarget* target, const AiOdRslt& od);
    bool IdInUse(int32_t trackId) const;
    void DeleteAllTargets();
    // Every target is deleted here, after its model went back to the tracker.
    void DeleteTarget(TrackedTarget* target);
    void GiveBackModel(TrackedTarget& target);

    MultiTrackingConfig* mConfig = nullptr;
    MultiTracker* mTracker = nullptr;
    TrackerInput mTrackerInput;
    std::vector<TrackedTarget*> mTargets;
    uint32_t mTrackIdCnt = 0;

    // A frame's working storage, reserved by Create() for the largest frame
    // and reused, so that a frame allocates only the targets it creates.
    std::vector<int32_t> mHeadOdIdx;
    std::vector<int32_t> mBodyOdIdx;
    std::vector<int32_t> mHeadTargetIdx;
    std::vector<int32_t> mBodyTargetIdx;
    CostMatrix mCosts;
    Assignment mAssignment;
    std::vector<bool> mDropTarget;
    std::vector<bool> mDropOd;
    std::unique_ptr<HungarianOptimizer> mOptimizer;
    TargetMemory mMemory;
};

}  // namespace Tracking

#endif  // TK_PIPELINE_MULTITRACKING_PROCESS_H
