// Test access to a target's fields: a test sets up the state it checks
// (a target running since some frames, a detection taken) without playing
// the frames that lead there. The names are the fields' without the m.
#ifndef TK_TEST_SUPPORT_TRACKED_TARGET_PEER_H
#define TK_TEST_SUPPORT_TRACKED_TARGET_PEER_H

#include "target/tracked_target.h"

namespace Tracking {

struct TrackedTargetPeer {
    static bool& OdInputValid(TrackedTarget& t) { return t.mOdInputValid; }
    static bool& NeedUpdate(TrackedTarget& t) { return t.mNeedUpdate; }
    static bool& IsNewTarget(TrackedTarget& t) { return t.mIsNewTarget; }
    static int32_t& FrameCnt(TrackedTarget& t) { return t.mFrameCnt; }
    static int32_t& ImageWidth(TrackedTarget& t) { return t.mImageWidth; }
    static int32_t& ImageHeight(TrackedTarget& t) { return t.mImageHeight; }
    static int32_t& CurrStreamType(TrackedTarget& t) { return t.mCurrStreamType; }
    static int32_t& StreamType(TrackedTarget& t) { return t.mStreamType; }
    static int32_t& TrackId(TrackedTarget& t) { return t.mTrackId; }
    static int32_t& OdTrackingKeepCnt(TrackedTarget& t) { return t.mOdTrackingKeepCnt; }
    static float& Confidence(TrackedTarget& t) { return t.mConfidence; }
    static int32_t& TrackerState(TrackedTarget& t) { return t.mTrackerState; }
    static int32_t& TrackLabel(TrackedTarget& t) { return t.mTrackLabel; }
    static int32_t& TrackingType(TrackedTarget& t) { return t.mTrackingType; }
    static int32_t& MatchRound(TrackedTarget& t) { return t.mMatchRound; }
    static TKRect& OdRect(TrackedTarget& t) { return t.mOdRect; }
    static int32_t& OdLabel(TrackedTarget& t) { return t.mOdLabel; }
    static bool& OdValid(TrackedTarget& t) { return t.mOdValid; }
    static TKTrackRslt& LastTrackerOut(TrackedTarget& t) { return t.mLastTrackerOut; }
    static TrackingRoi& SquareRoi(TrackedTarget& t) { return t.mSquareRoi; }
    static TrackingRoi& TrackerBox(TrackedTarget& t) { return t.mTrackerBox; }
    static TKRect& TrackerRect(TrackedTarget& t) { return t.mTrackerRect; }
    static TrackingRoi& ReportedBox(TrackedTarget& t) { return t.mReportedBox; }
    static TrackingRoi& ResultBox(TrackedTarget& t) { return t.mResultBox; }
    static TrackingRoi& LastResultBox(TrackedTarget& t) { return t.mLastResultBox; }
    static TKRect& ResultRect(TrackedTarget& t) { return t.mResultRect; }
    static float& WindowScale(TrackedTarget& t) { return t.mWindowScale; }
    static float& AspectRatio(TrackedTarget& t) { return t.mAspectRatio; }
    static MotionFilter& Motion(TrackedTarget& t) { return t.mMotion; }
    static TKRect& FirstOdRect(TrackedTarget& t) { return t.mFirstOdRect; }
    static int32_t& CandidateFrames(TrackedTarget& t) { return t.mCandidateFrames; }
    static const MultiTrackingConfig*& Config(TrackedTarget& t) { return t.mConfig; }
    static bool& IsZoomIn(TrackedTarget& t) { return t.mIsZoomIn; }
    static int32_t& OdContinueExistCnt(TrackedTarget& t) { return t.mOdContinueExistCnt; }
    static float& ZoomRatio(TrackedTarget& t) { return t.mZoomRatio; }
    static int32_t& ModelSlot(TrackedTarget& t) { return t.mModelSlot; }

    // A target confirmed on `box` outside the state machine, to be trained
    // by the tracker in its next frame, and one that runs after it.
    static void Confirm(TrackedTarget& t, const TKRect& box, float windowScale)
    {
        t.mTrackerState = TRACKER_INIT;
        t.mOdRect = box;
        t.mTrackerRect = box;
        t.mWindowScale = windowScale;
    }
    static void Run(TrackedTarget& t)
    {
        t.mTrackerState = TRACKER_UPDATE;
        t.mNeedUpdate = true;
    }
};

}  // namespace Tracking

using TargetPeer = Tracking::TrackedTargetPeer;

#endif  // TK_TEST_SUPPORT_TRACKED_TARGET_PEER_H
