// Test access to the tracker's internals.
#ifndef TK_TESTS_TRACKER_MULTI_TRACKER_PEER_H
#define TK_TESTS_TRACKER_MULTI_TRACKER_PEER_H

#include <cstdlib>
#include <vector>

#include "tracker/multi_tracker.h"

namespace Tracking {

struct MultiTrackerPeer {
    static std::vector<KelParam>& Params(MultiTracker& t) { return t.mKelParams; }
    static Complex* Work(MultiTracker& t) { return t.mWorkSpectrum; }
    static Complex* Sample(MultiTracker& t) { return t.mSampleBuffer; }
    static Complex* ResponseSpectrum(MultiTracker& t) { return t.mResponseSpectrum; }
    static float* Response(MultiTracker& t) { return t.mResponse; }
    static CropGeometry* Geometry(MultiTracker& t) { return t.mCropGeometry; }
    static const FeatureInfo& Info(MultiTracker& t) { return t.mFeatureInfo; }
    static int32_t& TargetCount(MultiTracker& t) { return t.mTargetCount; }
    static int32_t& StreamFlag(MultiTracker& t) { return t.mStreamFlag; }
    static float& ScaleStep(MultiTracker& t) { return t.mScaleStep; }
    static bool IsFirstFrame(MultiTracker& t) { return t.mIsFirstFrame; }
    static const TrackerFrame& Frame(MultiTracker& t) { return t.mFrame; }
    static const TrackingRoi& CropRoi(MultiTracker& t) { return t.mCropRoi; }

    // The target's model, taken from the tracker's pool if it holds none,
    // as the tracker's training takes it.
    static TrackerModel& Model(MultiTracker& t, TrackedTarget& roi)
    {
        TrackerModel* model = t.mModels.Take(roi);
        if (model == nullptr) {
            std::abort();  // a test holds more targets than the pool has models
        }
        return *model;
    }
    static void UpdateHistory(MultiTracker& t, TrackedTarget& roi, float peak, float apce)
    {
        t.UpdateHistory(roi, Model(t, roi), peak, apce);
    }
    static void MoveRect(MultiTracker& t, const TrackerInput& input, TrackedTarget& roi,
                         TrackingPoint centre, float w, float h)
    {
        t.MoveRect(input, roi, centre, w, h);
    }
};

}  // namespace Tracking

#endif  // TK_TESTS_TRACKER_MULTI_TRACKER_PEER_H
