// The process-wide kernelized correlation filter tracker, shared by
// reference count. It follows every confirmed target between detections.
#ifndef TK_TRACKER_MULTI_TRACKER_H
#define TK_TRACKER_MULTI_TRACKER_H

#include <cstdint>
#include <vector>

#include "target/multitracking_roi.h"
#include "tracker/tracker_input.h"

namespace Tracking {

class MultiTracker {
public:
    // The shared instance, created on first use; null when it cannot be created.
    static MultiTracker* GetInstance();
    // Gives one reference back; the last one destroys the instance.
    static void DestroyInstance();

    MultiTracker() = default;
    ~MultiTracker();
    MultiTracker(const MultiTracker&) = delete;
    MultiTracker& operator=(const MultiTracker&) = delete;

    int32_t Create();
    void FreeMemory();
    // Trains, detects and updates every target of the frame; always 0.
    int32_t Process(TrackerInput& input, std::vector<MultiTrackingRoi*>& rois);
};

}  // namespace Tracking

#endif  // TK_TRACKER_MULTI_TRACKER_H
