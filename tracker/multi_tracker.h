// The process-wide kernelized correlation filter tracker, shared by
// reference count. It follows every confirmed target between detections:
// the host's executor crops the search windows and computes features and
// kernel spectra; the tracker builds labels, solves for the filters, reads
// the response peaks, searches three scales and blends the models.
#ifndef TK_TRACKER_MULTI_TRACKER_H
#define TK_TRACKER_MULTI_TRACKER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "multitracking/kel_executor.h"
#include "target/tracked_target.h"
#include "target/tracking_types.h"
#include "tracker/crop_geometry.h"
#include "tracker/frame_rows.h"
#include "tracker/tracker_input.h"
#include "tracker/tracker_model.h"

namespace Tracking {

// Search scales, in the order of the descriptor, ratio and spectrum entries.
constexpr int32_t SCALE_NUM = KEL_SCALE_NUM;
inline constexpr const float (&SCALE_FACTORS)[SCALE_NUM] = KEL_SCALE_FACTORS;

struct TrackingPoint {
    float x;
    float y;
};

struct TrackingResult {
    TrackingPoint point;  // peak offset from the map centre, in cells
    float apce;
    float peakvalue;
    int32_t scale;  // the search scale the peak was found at
};

// The targets that detection and model update visit: those trained this
// frame and the running ones whose model may be updated.
inline bool IsDetectTarget(const TrackedTarget& target)
{
    return target.TrackerState() == TRACKER_INIT ||
           (target.TrackerState() == TRACKER_UPDATE && target.ModelUpdateAllowed());
}

struct MultiTrackerPeer;

class MultiTracker {
public:
    // The shared instance, created on first use; null when it cannot be created.
    static MultiTracker* GetInstance();
    // Gives one reference back; the last one destroys the instance.
    static void DestroyInstance();

    MultiTracker();
    ~MultiTracker();
    MultiTracker(const MultiTracker&) = delete;
    MultiTracker& operator=(const MultiTracker&) = delete;

    // Derives the feature grid and allocates the working buffers and the
    // targets' models; 0 or -1.
    int32_t Create();
    // Releases the working buffers, the models and the feature helper;
    // idempotent.
    void FreeMemory();
    // The target's model goes back to the pool; the pipeline calls this
    // before it deletes a target. Nothing when the target holds none.
    void GiveBackModel(TrackedTarget& target) { mModels.GiveBack(target); }
    // The model the target holds, or null; and how many are held.
    const TrackerModel* ModelOf(const TrackedTarget& target) const { return mModels.Of(target); }
    int32_t ModelsHeld() const { return mModels.Held(); }
    // Describes the host's buffers and the tracker's scalars in the block.
    void InitKelParam(TrackerInput& input);
    // Forgets the buffers captured in the block: the next Process describes
    // the block again from its own frame (buffers, handles, frame size). A
    // block that was lost is built again here.
    void ReleaseBuffers();
    // Trains, detects and updates every target of the frame and returns 0.
    // A target trained for the first time takes a model from the pool; when
    // none is free (more targets than models, which one pipeline never
    // holds) it is given up instead ("no free tracker model"), and so is a
    // running target to be detected that holds none.
    // A frame larger than the captured frame buffer, or one that hands other
    // buffers than the captured ones, is not tracked: every target in
    // TRACKER_INIT or TRACKER_UPDATE is set to TRACKER_LOST, no executor
    // call is made, and the result is -1. So is every frame from the one in
    // which the block was lost ("kel param block lost") until ReleaseBuffers:
    // that frame stops after the stage that lost it. A tracker whose Create
    // never ran or failed tracks no frame either.
    int32_t Process(TrackerInput& input, std::vector<TrackedTarget*>& targets);

    // Stages of a frame.
    void InitTrain(TrackerInput& input, std::vector<TrackedTarget*>& targets);
    // Detection reads and writes each target's model, so a target to be
    // detected holds one (InitTrain gave it); one that does not is given up.
    void InitUpdateDetect(TrackerInput& input, std::vector<TrackedTarget*>& targets);
    void DetectPostProcess(TrackerInput& input, std::vector<TrackedTarget*>& targets);
    // Response of a kernel spectrum under the coefficients `alpha`: the peak
    // value, its APCE and its offset from the map centre in cells. The
    // product of the two spectra replaces `spectrum`.
    float DetectKel(Complex* spectrum, const Complex* alpha, float& apce, TrackingPoint& point);
    // The other two scales of the target at batch position `position`
    // with the model `model`: a scale whose weighted peak beats `result`
    // replaces it and scales the box (w, h) and the model's scale.
    void MultiscaleDetectKel(TrackerInput& input, int32_t position, TrackingResult& result,
                             float& w, float& h, TrackerModel& model);
    void InitUpdateTrain(TrackerInput& input, std::vector<TrackedTarget*>& targets);
    // Blends a sample's features and coefficients into a model with the
    // learning rate and recomputes the model energy.
    void UpdateLearningModel(TrackerModel& model, const float* sampleFeature,
                             const Complex* sampleAlpha) const;
    // The target's Gaussian label and its spectrum in its model, narrowed
    // by the target's window scale; a window scale or width near 0 leaves
    // the label as it was.
    void BuildLabel(const TrackedTarget& target, TrackerModel& model);
    // label / (kernel + lambda) per element; elements whose denominator
    // vanishes keep their value in `out`.
    void SolveCoefficients(const Complex* kernel, const Complex* label, Complex* out) const;

private:
    friend struct MultiTrackerPeer;

    enum class ExecResult { OK, FAILED, BLOCK_CHANGED };

    bool Ready() const;
    // The block could not be put back after an executor changed it: no
    // executor call can be described until ReleaseBuffers builds it again.
    bool BlockLost() const;
    // Ends every confirmed target of a frame that lost its block; -1.
    static int32_t EndTrackingWithoutBlock(std::vector<TrackedTarget*>& targets);
    bool SameBuffers(const TrackerInput& input) const;
    bool FrameFits(const TrackerInput& input) const;
    static int32_t EndTracking(std::vector<TrackedTarget*>& targets);
    void RestoreAspect(std::vector<TrackedTarget*>& targets) const;

    // Host buffers: the current frame's buffer of a parameter entry, and
    // bounded copies of one batch position, limited by the entry's size in
    // the block. Both return the memcpy_s result.
    static uint8_t* HostBuffer(const TrackerInput& input, int32_t entry);
    int32_t StoreAt(const TrackerInput& input, int32_t entry, int32_t position, const void* src,
                    size_t bytes) const;
    int32_t LoadFrom(const TrackerInput& input, int32_t entry, int32_t position, void* dst,
                     size_t bytes) const;
    // Same, logging "memcpy failed" on a refused copy.
    void StoreOrLog(const TrackerInput& input, int32_t entry, int32_t position, const void* src,
                    size_t bytes) const;
    void LoadOrLog(const TrackerInput& input, int32_t entry, int32_t position, void* dst,
                   size_t bytes) const;

    bool HasRoom() const { return mTargetCount < mMaxTargets; }
    // Copies into entry 7 the rows of `source` that this call's crops read
    // and that no earlier call of the frame copied from it (tracker/
    // frame_rows.h); sets entry 7's size (0 after a refused copy) and its
    // refresh flag (1 on the frame's first call and whenever rows came in).
    void CopyFrameRows(const TrackerInput& input, const uint8_t* source);
    int32_t CopyRows(const TrackerInput& input, const uint8_t* source, uint8_t* buffer,
                     bool wholeFrame, RowSpan rows) const;
    // Executes the batch. A missing executor fails, so does one that throws.
    // BLOCK_CHANGED: the executor resized the block or changed a field of an
    // entry (address, handle, size, kind or refresh); the block is put back
    // as it was handed over and the batch's outputs must not be read.
    // FAILED: the stages log the batch's descriptors and still read its
    // outputs. The reads stay in bounds (host buffers of the sizes of the
    // unchanged block), a failure is the exception and not a way to say
    // "nothing to do", and a target fed what the call left behind loses
    // confidence and is given up by its own rules; skipping the read would
    // be a second behaviour for the device's executor to match, frame for
    // frame.
    ExecResult RunExecutor(const TrackerInput& input);
    // Refresh of this call: the inputs that change on every call, the
    // tables until an executor has been handed them once, the frame as
    // CopyFrameRows found it, never the outputs or the tracker's scalars.
    void MarkRefresh();
    int32_t ExecuteGuarded(KelExecutor& executor);
    bool BlockUnchanged(const KelParam* described) const;
    // Crop window of one target at one scale into the batch position's
    // descriptor and ratio entries.
    void PrepareCrop(const TrackerInput& input, const TrackedTarget& target, int32_t scale);
    void PutMode(const TrackerInput& input, int32_t mode);
    void LogCropDescriptors(const TrackerInput& input) const;
    void LogDetectDescriptors(const TrackerInput& input) const;
    KelCropInfo ReadCrop(const TrackerInput& input, int32_t scale, int32_t position) const;
    float ReadFloat(const TrackerInput& input, int32_t entry, int32_t position) const;
    // The model of a target to train: the one it holds, or one taken from
    // the pool on its first training. Null when none is free: the target is
    // then given up with a log line.
    TrackerModel* TakeModel(TrackedTarget& target);
    void TrainTarget(const TrackerInput& input, TrackedTarget& target, TrackerModel& model);
    void UpdateHistory(const TrackedTarget& target, TrackerModel& model, float peak,
                       float apce) const;
    // Centre of the target found at `result` in the window of its scale at
    // batch position `position`.
    TrackingPoint FoundCentre(const TrackerModel& model, int32_t position,
                              const TrackingResult& result) const;
    // Places the target's box of size (w, h) around `centre`, keeping a
    // pixel of it inside the frame.
    void MoveRect(const TrackerInput& input, TrackedTarget& target, TrackingPoint centre, float w,
                  float h) const;
    // Keeps the window the executor cuts from `crop` for the current batch
    // position and `scale`.
    void RecordWindow(const int32_t* crop, float ratio, int32_t scale);

    CropGeometry* mCropGeometry = nullptr;
    TrackerModelPool mModels;
    TrackingRoi mCropRoi = {};
    Complex* mWorkSpectrum = nullptr;
    Complex* mSampleBuffer = nullptr;
    int32_t mTemplateSize = 96;
    int32_t mCellSize = 4;
    FeatureInfo mFeatureInfo = {};
    int32_t mFftSize = FEATURE_CELLS;
    float mLearningRate = 0.012f;
    float mSigmaFactor = 0.1f;
    float mLambda = 0.0001f;
    float mScaleStep = 1.08f;
    float mScaleWeight = 0.96f;
    Complex* mResponseSpectrum = nullptr;
    float* mResponse = nullptr;
    std::vector<KelParam> mKelParams;
    int32_t mMaxTargets = KEL_TARGET_CAPACITY;
    int32_t mTargetCount = 0;
    int32_t mStreamFlag = 0;
    TrackerFrame mFrame = {};
    float mResizeRatio[SCALE_NUM] = {};
    bool mIsFirstFrame = true;
    // An executor has been called with the block as last described, so it
    // holds the tables.
    bool mTablesTaken = false;
    // The windows as the executor cuts them (whole-pixel corner, side from
    // the ratio), per batch position and scale, and how far the asked
    // window's centre lies from the cut one's, in cells.
    TrackingRoi mWindows[KEL_TARGET_CAPACITY][SCALE_NUM] = {};
    TrackingPoint mWindowOffset[KEL_TARGET_CAPACITY][SCALE_NUM] = {};
    // Bytes of the frame buffer (entry 7) as the block first described it;
    // no frame copy goes beyond it.
    uint32_t mFrameCapacity = 0;
    // The rows of entry 7 that hold this frame, and the executor calls
    // made for it so far.
    FrameRows mFrameRows;
    int32_t mFrameCalls = 0;
    // Entry 7's refresh flag for the next call, set by CopyFrameRows.
    int32_t mFrameRefresh = 1;
    // The host buffers and handles the block was described from.
    uint64_t mCapturedBuffers[TK_KEL_BUFFER_NUM] = {};
    int32_t mCapturedHandles[TK_KEL_BUFFER_NUM] = {};
};

}  // namespace Tracking

#endif  // TK_TRACKER_MULTI_TRACKER_H
