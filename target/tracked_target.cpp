#include "target/tracked_target.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/tk_numeric.h"
#include "common/tk_utils.h"
#include "config/multitracking_config.h"
#include "platform/tk_log.h"

namespace Tracking {
namespace {

constexpr float CANDIDATE_IOU_TH = 0.2f;
constexpr float LOW_CONFIDENCE_TO_INIT_TH = 0.2f;
constexpr float CHANGE_RATIO_TH = 1.6f;
constexpr float TRACKING_ERROR_IOU_TH = 0.4f;
constexpr float HIGH_CONFIDENCE_TH = 0.618f;
constexpr float LOST_CONFIDENCE_TH = 0.15f;
constexpr float HOLD_IOU_TH = 0.95f;
constexpr float LAST_WEIGHT = 0.3f;
// A detection's square overlaps the motion estimate by more than this: it
// is where the pet is expected.
constexpr float MOTION_AGREE_IOU_TH = 0.5f;
constexpr float CURR_WEIGHT = 0.7f;

// One smoothed edge.
float BlendEdge(float last, float curr)
{
    return LAST_WEIGHT * last + CURR_WEIGHT * curr;
}

// Larger area over smaller: infinite when only the smaller one is empty and
// not a number when both are, as the float quotient would be, but without
// dividing by zero.
float AreaChangeRatio(int64_t larger, int64_t smaller)
{
    if (smaller == 0) {
        return larger == 0 ? std::numeric_limits<float>::quiet_NaN()
                           : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(larger) / static_cast<float>(smaller);
}

}  // namespace

TrackedTarget::TrackedTarget(const MultiTrackingConfig* config) : mConfig(config) {}

TrackedTarget::~TrackedTarget()
{
    mConfig = nullptr;
}

void TrackedTarget::TakeDetection(const TKParamIn& in, const AiOdRslt& od, int32_t round)
{
    mMatchRound = round;
    SetTrackingState(in, od);
}

void TrackedTarget::AssignTrackId(int32_t id)
{
    mTrackId = id;
    mIsNewTarget = false;
}

void TrackedTarget::CountTrackedFrame()
{
    if (mFrameCnt < INT32_MAX) {
        ++mFrameCnt;
    }
}

void TrackedTarget::GiveLastOutputAnArea()
{
    if (TkUtils::Area(mLastTrackerOut.rect) == 0) {
        mLastTrackerOut.rect = {0, 0, 1, 1};
    }
}

bool TrackedTarget::IsUsableDetection(const AiOdRslt& od) const
{
    if (!mConfig->GetNormalOdEnable(od.label, mZoomRatio, mIsZoomIn)) {
        return false;
    }
    const TKRect& r = od.rect;
    bool inside = r.left >= 0 && r.top >= 0 && r.width >= 0 && r.height >= 0 &&
                  TkUtils::Right(r) <= mImageWidth && TkUtils::Bottom(r) <= mImageHeight;
    if (!inside) {
        TK_LOGD("label=%d, curr odRect[%d %d] is filter", od.label, r.width, r.height);
    }
    return inside;
}

void TrackedTarget::SetTrackingState(const TKParamIn& in, const AiOdRslt& od)
{
    if (mConfig == nullptr) {
        TK_LOGE("pConfig is nullptr");
        return;
    }
    mOdInputValid = false;
    mOdValid = false;
    mImageWidth = in.width;
    mImageHeight = in.height;
    mIsZoomIn = in.isZoomIn != 0;
    mZoomRatio = in.zoomRatio;
    mCurrStreamType = in.streamType;

    if (mTrackingType == OD_TRACKING_TYPE) {
        TK_LOGD("OdTrackingTypeProcess mOdTrackingKeepCnt=%d", mOdTrackingKeepCnt);
        if (mTrackerState == TRACKER_UPDATE) {
            OdTrackerUpdateProcess(od);
        } else if (mTrackerState == TRACKER_INIT) {
            // The frame of training is over: run, whatever this call brings.
            mOdTrackingKeepCnt = 0;
            mOdContinueExistCnt = 0;
            mTrackerState = TRACKER_UPDATE;
        } else {
            TK_LOGE("error mTrackerState=%d!", mTrackerState);
        }
    } else if (mTrackingType == NO_TRACKING_TYPE) {
        NoTrackingTypeProcess(od);
    }
}

void TrackedTarget::NoTrackingTypeProcess(const AiOdRslt& od)
{
    if (mOdContinueExistCnt == 1) {
        // With the gate on, a detector that calls one animal a cat in one
        // frame and a dog in the next still confirms it.
        const bool gated = WithinCandidateGate(od.rect) && SamePart(mOdLabel, od.label);
        if (mOdLabel != od.label && !gated) {
            TK_LOGD("curr_last label[%d %d], iou=%f", mOdLabel, od.label, 0.0);
            mTrackerState = TRACKER_LOST;
            return;
        }
        float iou = TkUtils::GetRectIou(mOdRect, od.rect);
        TK_LOGD("curr_last label[%d %d], iou=%f", mOdLabel, od.label, static_cast<double>(iou));
        if (iou < CANDIDATE_IOU_TH && !WithinCandidateGate(od.rect)) {
            mTrackerState = TRACKER_LOST;
            return;
        }
    }
    if (mOdContinueExistCnt == 0) {
        mFirstOdRect = od.rect;
        mCandidateFrames = 0;
    }
    if (OdInitProcess(od)) {
        mIsNewTarget = true;
        mTrackingType = OD_TRACKING_TYPE;
        mTrackerState = TRACKER_INIT;
    }
}

void TrackedTarget::ConfirmAtOnce(const TKParamIn& in, const AiOdRslt& od)
{
    SetTrackingState(in, od);
    if (mTrackerState != TRACKER_NONE || mOdContinueExistCnt != 1) {
        return;
    }
    mOdContinueExistCnt = OD_CONTINUE_EXIST_TH - 1;
    if (OdInitProcess(od)) {
        mIsNewTarget = true;
        mTrackingType = OD_TRACKING_TYPE;
        mTrackerState = TRACKER_INIT;
    }
}

bool TrackedTarget::WithinCandidateGate(const TKRect& rect) const
{
    const float gate = mConfig != nullptr ? mConfig->GetCandidateGate() : 0.0f;
    if (!(gate > 0.0f)) {
        return false;
    }
    return CentreDistance(BoxOf(mOdRect), BoxOf(rect)) <=
           gate * static_cast<float>(std::max(mOdRect.width, mOdRect.height));
}

bool TrackedTarget::OdInitProcess(const AiOdRslt& od)
{
    ++mOdContinueExistCnt;
    if (mOdContinueExistCnt < OD_CONTINUE_EXIST_TH) {
        mOdRect = od.rect;
        mOdLabel = od.label;
        TK_LOGD("mOdContinueExistCnt=%d < OD_CONTINUE_EXIST_TH=%d", mOdContinueExistCnt,
                OD_CONTINUE_EXIST_TH);
        return false;
    }
    if (!IsUsableDetection(od)) {
        return false;
    }
    mOdInputValid = true;
    mOdValid = true;
    mOdLabel = od.label;
    mOdRect = od.rect;
    TK_LOGD("OdInputValid in OdInitProcess");
    return true;
}

bool TrackedTarget::JudgeOdTrackerReInit()
{
    const TKRect& last = mLastTrackerOut.rect;
    const TKRect& det = mOdRect;
    float iou = TkUtils::GetRectIou(last, det);
    int64_t lastArea = TkUtils::Area(last);
    int64_t detArea = TkUtils::Area(det);
    int64_t larger = lastArea > detArea ? lastArea : detArea;
    int64_t smaller = lastArea > detArea ? detArea : lastArea;
    float changeRatio = AreaChangeRatio(larger, smaller);
    float dist = std::sqrt(
        static_cast<float>(TkUtils::GetDistance(TkUtils::Centre(last), TkUtils::Centre(det))));
    float lastConfidence = mLastTrackerOut.confidence;
    TK_LOGD("Od initOdType curr_last[%d %d], changeRatio=%f, iou=%f, dist = %f, mConfidence = %f",
            mOdLabel, mLastTrackerOut.label, static_cast<double>(changeRatio),
            static_cast<double>(iou), static_cast<double>(dist),
            static_cast<double>(lastConfidence));

    bool isSwitchStream = mCurrStreamType != mStreamType;
    bool lowConfidenceToInit = lastConfidence < LOW_CONFIDENCE_TO_INIT_TH;
    bool isSameType = mOdLabel == mLastTrackerOut.label;
    bool highConfidenceMatch = mMatchRound == 1;
    bool trackingErrorToInit =
        mMatchRound == 2 && (changeRatio > CHANGE_RATIO_TH || iou < TRACKING_ERROR_IOU_TH);
    TK_LOGD(
        "reinit info: isSwitchStream = %d, lowConfidenceToInit = %d, isSameType = %d, "
        "highConfidenceMatch = %d, trackingErrorToInit = %d",
        static_cast<int>(isSwitchStream), static_cast<int>(lowConfidenceToInit),
        static_cast<int>(isSameType), static_cast<int>(highConfidenceMatch),
        static_cast<int>(trackingErrorToInit));
    if (MotionOn()) {
        // Trust a detection only where it agrees with where the pet is
        // expected, or where the tracker has lost it: a pet half hidden by a
        // post is detected smaller and beside the prediction, and
        // re-training there teaches the filter the post. Elsewhere the
        // detection only corrects the box.
        return isSwitchStream || lowConfidenceToInit || AgreesWithMotion(det);
    }
    // The label may change on re-initialisation: isSameType is only reported.
    return isSwitchStream || lowConfidenceToInit || highConfidenceMatch || trackingErrorToInit;
}

bool TrackedTarget::AgreesWithMotion(const TKRect& det) const
{
    return BoxIou(SquareOf(BoxOf(det)), mMotion.Square()) > MOTION_AGREE_IOU_TH;
}

void TrackedTarget::OdTrackerUpdateProcess(const AiOdRslt& od)
{
    if (IsUsableDetection(od)) {
        mOdInputValid = true;
        mOdValid = true;
        mOdLabel = od.label;
        mOdRect = od.rect;
        // A detection that confirms the tracker is evidence too: the target
        // stays matched for the frame and the tracker-only count restarts,
        // whether or not the tracker is re-initialised from it.
        mOdTrackingKeepCnt = 0;
        if (JudgeOdTrackerReInit()) {
            mTrackerState = TRACKER_INIT;
        }
        return;
    }
    if (mMatchRound != 0) {
        // Matched, but the detection cannot be used (zoom-in, outside the frame).
        mOdTrackingKeepCnt = 0;
        return;
    }
    int32_t limit = mConfidence > HIGH_CONFIDENCE_TH ? mConfig->GetOdKeepFramesHighConfidence()
                                                     : mConfig->GetOdKeepFrames();
    if (mConfidence > LOST_CONFIDENCE_TH && mOdTrackingKeepCnt < limit) {
        ++mOdTrackingKeepCnt;
    } else {
        mOdTrackingKeepCnt = 0;
        mTrackingType = NO_TRACKING_TYPE;
        mTrackerState = TRACKER_LOST;
    }
}

void TrackedTarget::SetTrackerBox(const TrackingRoi& box)
{
    mTrackerBox = box;
    mTrackerRect = RoundedRect(box);
}

namespace {

bool SameRect(const TKRect& a, const TKRect& b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// `box` when `rect` is its rounding, else `rect` itself.
TrackingRoi Refined(const TrackingRoi& box, const TKRect& rect)
{
    return SameRect(RoundedRect(box), rect) ? box : BoxOf(rect);
}

}  // namespace

TrackingRoi TrackedTarget::TrackerBox() const
{
    return Refined(mTrackerBox, mTrackerRect);
}

void TrackedTarget::SmoothResultRoi()
{
    const TKRect& lastRect = mLastTrackerOut.rect;
    int64_t edgeSum = static_cast<int64_t>(lastRect.left) + lastRect.top +
                      TkUtils::Right(lastRect) + TkUtils::Bottom(lastRect);
    const TrackingRoi curr = TrackerBox();
    if (edgeSum == 0 || MotionOn()) {
        // No previous output, or the motion estimate, which smooths the box
        // without the lag of a blend with the last one.
        SetResultBox(curr);
        mLastResultBox = curr;
        return;
    }
    // The host hands back whole pixels; when they are the ones reported last,
    // the fractions behind them are known.
    const TrackingRoi last = Refined(mReportedBox, lastRect);
    if (BoxIou(last, curr) > HOLD_IOU_TH && BoxIou(mLastResultBox, curr) > HOLD_IOU_TH) {
        // Hold the reported box still while the target barely moves.
        SetResultBox(mLastResultBox);
        return;
    }
    const float left = BlendEdge(last.x, curr.x);
    const float top = BlendEdge(last.y, curr.y);
    const float right = BlendEdge(last.x + last.width, curr.x + curr.width);
    const float bottom = BlendEdge(last.y + last.height, curr.y + curr.height);
    SetResultBox({left, top, right - left, bottom - top});
    mLastResultBox = mResultBox;
}

void TrackedTarget::SetResultBox(const TrackingRoi& box)
{
    mResultBox = box;
    mResultRect = RoundedRect(box);
}

}  // namespace Tracking
