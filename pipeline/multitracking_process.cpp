/*
 * Runs the tracking pipeline for one frame at a time over a list of targets that lives across
 * frames. Process first settles the list against the host's returned results and the new
 * detections, then fills one shared tracker input, lets the tracker work on the targets, drops the
 * lost ones and writes the rest to the output. Candidates sit in the same list but are neither
 * tracked nor reported until their state moves on. Create must succeed before frames are
 * processed; ClearUp empties the per-stream state but keeps the pipeline usable, and Destroy gives
 * up the configuration and the tracker.
 */
#include "pipeline/multitracking_process.h"

#include <cstring>
#include <new>

#include "assignment/hungarian_optimizer.h"
#include "common/tk_utils.h"
#include "config/multitracking_config.h"
#include "platform/tk_log.h"
#include "tracker/multi_tracker.h"

namespace Tracking {
namespace {

constexpr float MOTION_IOU_TH = 0.85f;
// A confidence below 0.236 is low for every target. The stricter 0.3 applies only to
// detection-driven targets kept for more than 10 counts: at 0.25 such a target is flagged at count
// 11, but not at count 10.
constexpr float LOW_CONFIDENCE_TH = 0.236f;
constexpr float OD_LOW_CONFIDENCE_TH = 0.3f;
constexpr int32_t OD_LOW_CONFIDENCE_KEEP_CNT = 10;
constexpr uint32_t TRACK_ID_LAST = 0xFFFFFFFFu;

// TRACKER_NONE marks a candidate. SetLastTrackerOut counts with this same test that
// PostProcessTrackingResult reports with, so the two must stay in step or the host's returned
// count stops matching.
bool IsActive(const TrackedTarget* target)
{
    return target->TrackerState() != TRACKER_NONE;
}

// Side of the search window over the side of the target's square box: large
// targets get a tighter window.
float WindowScale(const TKRect& box, int32_t width, int32_t height)
{
    // Compares longer side with longer side, whatever the orientation. In a 1920x1080 frame a box
    // side of 1000 (over 960) gives 1.6, 600 (over 576) gives 2.0 and 500 gives 2.5; a side of
    // exactly 960 still gives 2.0.
    float boxSide = static_cast<float>(box.width > box.height ? box.width : box.height);
    float frameSide = static_cast<float>(width > height ? width : height);
    if (boxSide > 0.5f * frameSide) {
        return 1.6f;
    }
    if (boxSide > 0.3f * frameSide) {
        return 2.0f;
    }
    return 2.5f;
}

// Tests the centre of the box, not its edges, against the outer tenth of the image. At width 1920
// a centre x below 192 or above 1728 is near the border, while 192 and 1728 themselves are not.
bool IsNearBorder(const TKRect& box, int32_t imageWidth, int32_t imageHeight)
{
    // Widened to 64 bits because left plus half the width could overflow 32 bits for an extreme
    // box.
    int64_t cx = static_cast<int64_t>(box.left) + box.width / 2;
    int64_t cy = static_cast<int64_t>(box.top) + box.height / 2;
    int64_t w10 = imageWidth / 10;
    int64_t h10 = imageHeight / 10;
    return cx < w10 || cy < h10 || cx > imageWidth - w10 || cy > imageHeight - h10;
}

}  // namespace

MultiTrackingProcess::MultiTrackingProcess() = default;

MultiTrackingProcess::~MultiTrackingProcess() = default;

// A failure returns with whatever was already acquired still held; MultiTrackingAlgo::OnCreate
// then calls Destroy to release it.
int32_t MultiTrackingProcess::Create()
{
    TK_LOGI("Create MultiTrackingProcess");
    mConfig = new (std::nothrow) MultiTrackingConfig();
    if (mConfig == nullptr) {
        return -1;
    }
    mConfig->LoadConfigParameters();
    mTracker = MultiTracker::GetInstance();
    if (mTracker == nullptr) {
        return -1;
    }
    return ReserveFrameStorage();
}

int32_t MultiTrackingProcess::ReserveFrameStorage()
{
    // A frame holds at most TK_MAX_OD_NUM detections and MAX_TRACK_NUM
    // targets; an assignment pairs at most as many as the smaller side.
    try {
        mTargets.reserve(MAX_TRACK_NUM);
        mHeadOdIdx.reserve(TK_MAX_OD_NUM);
        mBodyOdIdx.reserve(TK_MAX_OD_NUM);
        mHeadTargetIdx.reserve(MAX_TRACK_NUM);
        mBodyTargetIdx.reserve(MAX_TRACK_NUM);
        // Sized once for the largest possible matching, so the smaller resets made for each round
        // can work in storage that already exists.
        mCosts.Reset(MAX_TRACK_NUM, TK_MAX_OD_NUM);
        mAssignment.reserve(MAX_TRACK_NUM);
        mDropTarget.reserve(MAX_TRACK_NUM);
        mDropOd.reserve(TK_MAX_OD_NUM);
        if (mOptimizer == nullptr) {
            mOptimizer.reset(new (std::nothrow) HungarianOptimizer());
        }
    } catch (const std::bad_alloc&) {
        // Dropping the solver turns a failed reservation into the same null check that catches a
        // failed allocation of the solver itself.
        mOptimizer.reset();
    }
    if (mOptimizer == nullptr) {
        TK_LOGE("failed to reserve the frame storage");
        return -1;
    }
    return 0;
}

void MultiTrackingProcess::Destroy()
{
    TK_LOGI("Destroy MultiTrackingProcess");
    // The models go back while the shared tracker is still held.
    for (TrackedTarget* target : mTargets) {
        GiveBackModel(*target);
    }
    MultiTracker::DestroyInstance();
    mTracker = nullptr;
    if (mConfig != nullptr) {
        delete mConfig;
        mConfig = nullptr;
    }
    // mTracker is already null here, so the GiveBackModel inside DeleteTarget does nothing and the
    // targets are simply freed. Their models went back in the loop above.
    DeleteAllTargets();
}

void MultiTrackingProcess::ClearUp()
{
    TK_LOGI("ClearUp MultiTrackingProcess");
    // Must run while mTracker is still set, as it is here: deleting a target also hands its model
    // back. This happens before the tracker releases its buffers.
    DeleteAllTargets();
    mMemory.Clear();
    // Identifiers start again at 1, since Prepare increments the counter before it assigns one.
    mTrackIdCnt = 0;
    // The host may hand other buffers, for another frame size, from the
    // next frame on.
    if (mTracker != nullptr) {
        mTracker->ReleaseBuffers();
    }
}

// The list keeps its reserved capacity when cleared, so the next frames can refill it without
// allocating.
void MultiTrackingProcess::DeleteAllTargets()
{
    for (TrackedTarget*& target : mTargets) {
        DeleteTarget(target);
        target = nullptr;
    }
    mTargets.clear();
}

// Does nothing without a tracker, which is the case after a creation that failed early and in the
// last step of Destroy.
void MultiTrackingProcess::GiveBackModel(TrackedTarget& target)
{
    if (mTracker != nullptr) {
        mTracker->GiveBackModel(target);
    }
}

// The target must not be null, and the caller has to remove or null its own pointer in the list
// afterwards.
void MultiTrackingProcess::DeleteTarget(TrackedTarget* target)
{
    GiveBackModel(*target);
    delete target;
}

// When the algorithm is disabled or the frame is screened out, this returns without writing to
// out.
void MultiTrackingProcess::Process(const TKParamIn& in, TKParamOut& out)
{
    if (mConfig == nullptr || mConfig->GetTrackingAlgoEnable() == 0) {
        TK_LOGE("multitracking algo disable");
        return;
    }
    for (TrackedTarget* target : mTargets) {
        target->BeginFrameMotion();
    }
    mMemory.Age(mConfig->GetReacquireFrames());
    if (!ScreenFrame(in)) {
        return;
    }
    // Saved before Prepare hands out identifiers. With the counter at 5, two new targets get 6 and
    // 7; if the tracker then fails, the counter returns to 5 and 6 is handed out again.
    const uint32_t lastIdBefore = mTrackIdCnt;
    Prepare(in);
    const int32_t tracked = mTracker->Process(mTrackerInput, mTargets);
    // The targets the tracker ended are not reported: all confirmed ones
    // when it could not run, or one it had no model for.
    DeleteLostTargets(false);
    if (tracked != 0) {
        // The identifiers handed out in Prepare were never reported: the
        // next confirmed target takes them.
        mTrackIdCnt = lastIdBefore;
    }
    for (const TrackedTarget* target : mTargets) {
        TK_LOGI(
            "[TINY:0/2, SVEY:24], streamType:%u, trackingState:%d, confidence=%f, "
            "trackLabel=%u, trackId=%u",
            static_cast<unsigned>(target->StreamType()), target->TrackerState(),
            static_cast<double>(target->Confidence()), static_cast<unsigned>(target->TrackLabel()),
            static_cast<unsigned>(target->TrackId()));
    }
    PostProcessTrackingResult(out);
}

// The order matters: the host's results belong to the list as the previous frame left it, and
// NeedRun must also judge that list, before UpdateTargets adds or changes targets. UpdateTargets
// runs even when NeedRun says no, because that is how the first candidates come into being.
bool MultiTrackingProcess::ScreenFrame(const TKParamIn& in)
{
    SetLastTrackerOut(in);
    const bool run = NeedRun(in);
    UpdateTargets(in);
    // Candidates that the control file confirms on their first detection
    // are trained in this frame.
    return run || AnyConfirmed();
}

bool MultiTrackingProcess::AnyConfirmed() const
{
    for (const TrackedTarget* target : mTargets) {
        if (target->TrackerState() == TRACKER_INIT) {
            return true;
        }
    }
    return false;
}

// With detections, any existing target is enough, even a candidate, since a match may confirm it.
// Without them, only a target past candidate justifies a run.
bool MultiTrackingProcess::NeedRun(const TKParamIn& in) const
{
    if (in.odInfo.num >= 1) {
        // The first targets are only candidates: nothing to track yet.
        return !mTargets.empty();
    }
    for (const TrackedTarget* target : mTargets) {
        if (IsActive(target)) {
            return true;
        }
    }
    return false;
}

void MultiTrackingProcess::UpdateTargets(const TKParamIn& in)
{
    if (in.odInfo.num < 1) {
        // Only targets past candidate take a step; without any the call
        // changes nothing.
        Valid4TrackingState(in);
        return;
    }
    // These lists are members reused from frame to frame, so the previous frame's indices have to
    // go before the split.
    mHeadOdIdx.clear();
    mBodyOdIdx.clear();
    SplitPetInfo(in.odInfo, mHeadOdIdx, mBodyOdIdx);
    if (mTargets.empty()) {
        CreateCandidates(in, mHeadOdIdx, mBodyOdIdx, 0);
        return;
    }
    Valid4Match(in, mHeadOdIdx, mBodyOdIdx);
}

void MultiTrackingProcess::SetLastTrackerOut(const TKParamIn& in)
{
    // The host hands back one entry per reported target, in list order.
    int32_t count = 0;
    for (const TrackedTarget* target : mTargets) {
        count += IsActive(target) ? 1 : 0;
    }
    const TKTrackInfo& last = in.lastTrackerOut;
    // The limit on count keeps the reads inside the fixed rslt array. If the counts differ, say 3
    // active targets against 2 returned entries, no entry is used and each active target takes the
    // fallback below.
    if (last.num == count && count <= TK_MAX_OD_NUM) {
        for (int32_t j = 0; j < count; ++j) {
            TrackedTarget* target = mTargets[j];
            if (!IsActive(target)) {
                continue;
            }
            const TKTrackRslt& entry = last.rslt[j];
            const TKRect& own = target->TrackerRect();
            TK_LOGD(
                "mTargets[%d][label: %d, trackId: %d, rect:[l: %d, t: %d, w: %d, h: %d]],\n"
                "lastTrackerOut[%d][label: %d, trackId: %d, rect:[l: %d, t: %d, w: %d, h: %d]]",
                j, target->TrackLabel(), target->TrackId(), own.left, own.top, own.width,
                own.height, j, entry.label, static_cast<int>(entry.trackId), entry.rect.left,
                entry.rect.top, entry.rect.width, entry.rect.height);
            target->SetLastOutput(entry);
        }
        return;
    }
    TK_LOGE("tracker results are not aligned, trackerNum = %d, lastTrackerNum = %d", count,
            last.num);
    for (TrackedTarget* target : mTargets) {
        if (IsActive(target)) {
            target->GiveLastOutputAnArea();
        }
    }
}

void MultiTrackingProcess::Prepare(const TKParamIn& in)
{
    memcpy(mTrackerInput.kelBuffers, in.kelBuffers, sizeof(mTrackerInput.kelBuffers));
    memcpy(mTrackerInput.kelHandles, in.kelHandles, sizeof(mTrackerInput.kelHandles));
    mTrackerInput.kelExecutor = in.kelExecutor;
    mTrackerInput.width = in.width;
    mTrackerInput.height = in.height;
    mTrackerInput.frameData = in.frameData;
    // Reset every frame, so that a detector buffer from an earlier frame is not used again; it is
    // set below only if a target being trained fits it.
    mTrackerInput.aiodFrameData = nullptr;
    mTrackerInput.lowConfidenceHold = mConfig->GetLowConfidenceHold();

    for (TrackedTarget* target : mTargets) {
        if (target->TrackerState() == TRACKER_UPDATE) {
            target->PrepareMotion();
            target->AllowModelUpdate(TrackerNeedUpdate(*target, in.motionInfo));
            continue;
        }
        if (target->TrackerState() != TRACKER_INIT) {
            continue;
        }
        if (target->IsNewTarget()) {
            ++mTrackIdCnt;
            target->AssignTrackId(static_cast<int32_t>(mTrackIdCnt));
            // After 0xFFFFFFFF the counter restarts, so the next identifier is 1 and 0 is never
            // handed out.
            if (mTrackIdCnt == TRACK_ID_LAST) {
                mTrackIdCnt = 0;
            }
        }
        // The box has to be set first: the window scale below is computed from TrackerRect.
        target->SetTrackerBox(BoxOf(target->OdRect()));
        target->PrepareMotion();
        target->TakeDetectionLabel();
        target->SetWindowScale(
            WindowScale(target->TrackerRect(), mTrackerInput.width, mTrackerInput.height));
        // The detector's buffer must match the current frame as well as the
        // target's: training copies a whole current-size frame out of it.
        bool aiodFits = in.aiodBuffer != nullptr && target->ImageWidth() == in.aiodWidth &&
                        target->ImageHeight() == in.aiodHeight && in.aiodWidth == in.width &&
                        in.aiodHeight == in.height;
        // The input record is shared by all targets, so one fitting target is enough to pass the
        // detector's frame to the tracker for this call.
        if (aiodFits) {
            mTrackerInput.aiodFrameData = in.aiodBuffer;
            target->SetStreamType(in.streamType);
            mTrackerInput.streamType = in.streamType;
            TK_LOGD("use AIOD buffer to init Tracker");
        }
    }
}

// Only motion values {1, 0} and {2, 0} can hold back a model update; any other pair allows it.
// Under those two, an update still happens when a valid detection disagrees with the tracker box:
// an overlap of 0.80 allows it, 0.90 does not, and without a valid detection there is none.
bool MultiTrackingProcess::TrackerNeedUpdate(const TrackedTarget& target,
                                             const int32_t motionInfo[2])
{
    int32_t m0 = motionInfo[0];
    int32_t m1 = motionInfo[1];
    if ((m0 != 1 && m0 != 2) || m1 != 0) {
        return true;
    }
    if (!target.OdValid()) {
        TK_LOGD("Motioninfo[%d %d]", m0, m1);
        return false;
    }
    float iou = TkUtils::GetRectIou(target.TrackerRect(), target.OdRect());
    TK_LOGD("iou:%f", static_cast<double>(iou));
    if (iou > MOTION_IOU_TH) {
        TK_LOGD("Motioninfo[%d %d]", m0, m1);
        return false;
    }
    return true;
}

void MultiTrackingProcess::PostProcessTrackingResult(TKParamOut& out)
{
    TKTrackInfo& info = out.trackInfo;
    // Clears unused entries and reserved bytes too, and sets num to 0, from which the loop below
    // counts.
    memset(&info, 0, sizeof(info));
    info.width = mTrackerInput.width;
    info.height = mTrackerInput.height;
    for (TrackedTarget* target : mTargets) {
        if (!IsActive(target) || info.num >= TK_MAX_OD_NUM) {
            continue;
        }
        // Smoothing comes before the entry is filled because ResultRect is read for smoothRect.
        target->SmoothResultRoi();
        target->MarkReported();
        bool odDriven = target->TrackingType() == OD_TRACKING_TYPE;
        bool lowConfidence = target->Confidence() < LOW_CONFIDENCE_TH ||
                             (odDriven && target->Confidence() < OD_LOW_CONFIDENCE_TH &&
                              target->OdTrackingKeepCount() > OD_LOW_CONFIDENCE_KEEP_CNT);
        TKTrackRslt& entry = info.rslt[info.num];
        entry.rect = target->TrackerRect();
        entry.smoothRect = target->ResultRect();
        entry.trackType = odDriven ? 2 : 1;
        entry.label = target->TrackLabel();
        // Reverses the signed cast made in Prepare, so identifiers above 0x7FFFFFFF reach the host
        // as large positive numbers.
        entry.trackId = static_cast<uint32_t>(target->TrackId());
        entry.confidence = target->Confidence();
        entry.valid = 1;
        entry.frameCnt = target->FrameCount();
        entry.isNearBorder =
            IsNearBorder(target->TrackerRect(), target->ImageWidth(), target->ImageHeight()) ? 1
                                                                                             : 0;
        entry.isLowConfidence = lowConfidence ? 1 : 0;
        ++info.num;
    }
}

}  // namespace Tracking
