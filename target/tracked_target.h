// One tracked target: its detection-driven state machine, the boxes it
// reports, and the index of the tracker's model it holds once trained.
#ifndef TK_TARGET_TRACKED_TARGET_H
#define TK_TARGET_TRACKED_TARGET_H

#include <cstdint>

#include "multitracking/tk_records.h"
#include "target/motion_filter.h"
#include "target/tracking_types.h"

namespace Tracking {

class MultiTrackingConfig;

// Values of mTrackerState.
constexpr int32_t TRACKER_NONE = 0;    // candidate, not yet confirmed
constexpr int32_t TRACKER_INIT = 1;    // confirmed or re-initialised: trained this frame
constexpr int32_t TRACKER_UPDATE = 2;  // running
constexpr int32_t TRACKER_LOST = 3;    // finished; deleted in the same frame

// Values of mTrackingType.
constexpr int32_t NO_TRACKING_TYPE = 0;
constexpr int32_t OD_TRACKING_TYPE = 1;

// Detections a candidate must count before it can be confirmed.
constexpr int32_t OD_CONTINUE_EXIST_TH = 2;

class TrackedTarget {
public:
    explicit TrackedTarget(const MultiTrackingConfig* config);
    ~TrackedTarget();
    TrackedTarget(const TrackedTarget&) = delete;
    TrackedTarget& operator=(const TrackedTarget&) = delete;

    // Steps the state machine with the frame input and the detection given
    // to this target (the all-zero detection when there is none).
    void SetTrackingState(const TKParamIn& in, const AiOdRslt& od);
    // The same with the association's round that gave the detection (0: none
    // did), which the state machine reads.
    void TakeDetection(const TKParamIn& in, const AiOdRslt& od, int32_t round);
    // A frame's association starts: no round has matched the target yet.
    void ResetMatch() { mMatchRound = 0; }
    // Ends the target in this frame; the pipeline deletes it with the
    // frame's other lost targets.
    void GiveUp() { mTrackerState = TRACKER_LOST; }
    // The identifier the target is reported under from now on.
    void AssignTrackId(int32_t id);
    // What the host reported for this target in the previous frame.
    void SetLastOutput(const TKTrackRslt& entry) { mLastTrackerOut = entry; }
    // A previous output without area becomes a one-pixel box at the origin,
    // so that the state machine's ratios and distances stay finite.
    void GiveLastOutputAnArea();
    // Whether the tracker may update the model of this running target.
    void AllowModelUpdate(bool allowed) { mNeedUpdate = allowed; }
    // A confirmed or re-initialised target reports the detection's label
    // and searches windows of `windowScale` times its square box.
    void TakeDetectionLabel() { mTrackLabel = mOdLabel; }
    void SetWindowScale(float windowScale) { mWindowScale = windowScale; }
    // The stream the target was trained on (its detector's buffer).
    void SetStreamType(int32_t streamType) { mStreamType = streamType; }
    // Fills mResultRect from mTrackerRect and the previous raw output box.
    void SmoothResultRoi();
    // Places the tracker's box; mTrackerRect becomes its nearest whole-pixel box.
    void SetTrackerBox(const TrackingRoi& box);
    // The tracker's box with its fractions, or mTrackerRect itself when the
    // rect was placed without them.
    TrackingRoi TrackerBox() const;
    // Remembers the box behind the rect about to be reported, so that the
    // next frame's smoothing starts from its fractions.
    void MarkReported() { mReportedBox = TrackerBox(); }

    // Takes the first detection of a new target and confirms it at once,
    // when the detection is usable, instead of waiting for a second one.
    void ConfirmAtOnce(const TKParamIn& in, const AiOdRslt& od);

    // The motion model, when the control file switches it on: one step a
    // frame for a started estimate (and a frame more of age for a candidate).
    bool MotionOn() const;
    void BeginFrameMotion();
    // After the state step: starts the estimate of a newly confirmed target,
    // corrects it with this frame's matched detection, and centres the
    // search window and the box of a running target on it.
    void PrepareMotion();
    // The tracker found the target at `found` (square, the peak's scale) at
    // `confidence`; returns the fused square box.
    TrackingRoi FuseTrackerPeak(const TrackingRoi& found, float confidence);
    // Nothing confirms where the peak went: the box coasts on the prediction.
    TrackingRoi CoastMotion();

    // The tracker's model this target holds (an index the tracker gives
    // out), or NO_MODEL.
    static constexpr int32_t NO_MODEL = -1;
    int32_t ModelSlot() const { return mModelSlot; }
    void HoldModel(int32_t slot) { mModelSlot = slot; }
    void LeaveModel() { mModelSlot = NO_MODEL; }

    // Detection usable by this target: label enabled now and box inside the frame.
    bool IsUsableDetection(const AiOdRslt& od) const;
    // A candidate's next detection at `rect` lies within the configured
    // centre distance of its last one (never when the gate is off).
    bool WithinCandidateGate(const TKRect& rect) const;

    // What the tracker changes: a (re)training starts the count of tracked
    // frames at 1 and takes the detection's shape, each running frame
    // counts one more (up to INT32_MAX); the search square is placed where
    // the next window centres (or on the box the tracker just placed), and
    // every detection records its confidence.
    void RestartFrameCount() { mFrameCnt = 1; }
    void CountTrackedFrame();
    void SetAspectRatio(float ratio) { mAspectRatio = ratio; }
    void PlaceSearchSquare(const TrackingRoi& square) { mSquareRoi = square; }
    void SearchOnTrackerBox() { mSquareRoi = mTrackerBox; }
    void RecordConfidence(float confidence) { mConfidence = confidence; }

    int32_t TrackerState() const { return mTrackerState; }
    int32_t TrackingType() const { return mTrackingType; }
    int32_t TrackId() const { return mTrackId; }
    int32_t TrackLabel() const { return mTrackLabel; }
    // The detection last taken, and whether this frame's was usable.
    const TKRect& OdRect() const { return mOdRect; }
    int32_t OdLabel() const { return mOdLabel; }
    bool OdValid() const { return mOdValid; }
    bool OdInputValid() const { return mOdInputValid; }
    int32_t MatchRound() const { return mMatchRound; }
    // Confirmed in this frame and not yet given an identifier.
    bool IsNewTarget() const { return mIsNewTarget; }
    int32_t FrameCount() const { return mFrameCnt; }
    int32_t OdTrackingKeepCount() const { return mOdTrackingKeepCnt; }
    int32_t OdContinueExistCount() const { return mOdContinueExistCnt; }
    float Confidence() const { return mConfidence; }
    bool ModelUpdateAllowed() const { return mNeedUpdate; }
    // The frame of the last state step, and the stream trained on.
    int32_t ImageWidth() const { return mImageWidth; }
    int32_t ImageHeight() const { return mImageHeight; }
    int32_t CurrentStreamType() const { return mCurrStreamType; }
    int32_t StreamType() const { return mStreamType; }
    const TKTrackRslt& LastOutput() const { return mLastTrackerOut; }
    const TrackingRoi& SearchSquare() const { return mSquareRoi; }
    const TKRect& TrackerRect() const { return mTrackerRect; }
    const TrackingRoi& ResultBox() const { return mResultBox; }
    const TKRect& ResultRect() const { return mResultRect; }
    float WindowScale() const { return mWindowScale; }
    float AspectRatio() const { return mAspectRatio; }
    const MotionFilter& Motion() const { return mMotion; }

private:
    friend struct TrackedTargetPeer;

    // The state machine's steps: a candidate's, the confirmation's and a
    // running target's, and whether a detection re-initialises it.
    void NoTrackingTypeProcess(const AiOdRslt& od);
    bool OdInitProcess(const AiOdRslt& od);
    void OdTrackerUpdateProcess(const AiOdRslt& od);
    bool JudgeOdTrackerReInit();
    // The square of `det` overlaps the motion estimate's by more than an
    // IoU of 0.5: the pet is where it is expected.
    bool AgreesWithMotion(const TKRect& det) const;
    // Places the square box `square` in the target's own shape.
    void SetShapedBox(const TrackingRoi& square);
    void SetResultBox(const TrackingRoi& box);

    bool mOdInputValid = false;
    bool mNeedUpdate = false;
    bool mIsNewTarget = false;
    int32_t mFrameCnt = 0;
    int32_t mImageWidth = 0;
    int32_t mImageHeight = 0;
    int32_t mCurrStreamType = 0;
    int32_t mStreamType = 0;
    int32_t mTrackId = 0;
    int32_t mOdTrackingKeepCnt = 0;
    float mConfidence = 0.0f;
    int32_t mTrackerState = TRACKER_NONE;
    int32_t mTrackLabel = 0;
    int32_t mTrackingType = NO_TRACKING_TYPE;
    int32_t mMatchRound = 0;
    TKRect mOdRect = {};
    int32_t mOdLabel = 0;
    bool mOdValid = false;
    TKTrackRslt mLastTrackerOut = {};

    // The tracker places mSquareRoi and mTrackerRect and sets mAspectRatio;
    // the pipeline places mTrackerRect on the detection of a target it
    // (re-)initialises, and SmoothResultRoi writes mResultRect and
    // mLastResultBox.
    TrackingRoi mSquareRoi = {};
    // The tracker's box in fractions of a pixel; mTrackerRect is its
    // rounding, the form in which it is compared and reported.
    TrackingRoi mTrackerBox = {};
    TKRect mTrackerRect = {};
    TrackingRoi mReportedBox = {};
    TrackingRoi mResultBox = {};
    TrackingRoi mLastResultBox = {};
    TKRect mResultRect = {};
    // Search-window side over square-box side, chosen by the pipeline when
    // the target is (re)trained; each target keeps its own.
    float mWindowScale = 1.0f;
    // Width over height of the detection the target was last trained on.
    float mAspectRatio = 1.0f;

    MotionFilter mMotion;
    // A candidate's first detection and the frames since it, for the
    // velocity it starts with once confirmed.
    TKRect mFirstOdRect = {};
    int32_t mCandidateFrames = 0;

    const MultiTrackingConfig* mConfig = nullptr;
    bool mIsZoomIn = false;
    int32_t mOdContinueExistCnt = 0;
    float mZoomRatio = 0.0f;
    int32_t mModelSlot = NO_MODEL;
};

}  // namespace Tracking

#endif  // TK_TARGET_TRACKED_TARGET_H
