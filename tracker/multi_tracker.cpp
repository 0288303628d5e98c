#include "tracker/multi_tracker.h"

#include <new>

#include "common/tk_numeric.h"
#include "platform/tk_log.h"
#include "platform/tk_mutex.h"

namespace Tracking {
namespace {

MultiTracker* g_multiTrack = nullptr;
int32_t g_multiTrackRefCnt = 0;
xq::os::Mutex g_multiTrackMutex;

}  // namespace

MultiTracker* MultiTracker::GetInstance()
{
    xq::os::Mutex::AutoLock lock(g_multiTrackMutex);
    if (g_multiTrack != nullptr) {
        ++g_multiTrackRefCnt;
        return g_multiTrack;
    }
    g_multiTrack = new (std::nothrow) MultiTracker();
    if (g_multiTrack == nullptr) {
        TK_LOGE("failed to new g_multiTrack");
        return nullptr;
    }
    if (g_multiTrack->Create() != 0) {
        delete g_multiTrack;
        g_multiTrack = nullptr;
        return nullptr;
    }
    ++g_multiTrackRefCnt;
    return g_multiTrack;
}

void MultiTracker::DestroyInstance()
{
    xq::os::Mutex::AutoLock lock(g_multiTrackMutex);
    if (g_multiTrack == nullptr) {
        return;
    }
    if (--g_multiTrackRefCnt == 0) {
        g_multiTrack->FreeMemory();
        delete g_multiTrack;
        g_multiTrack = nullptr;
    }
}

MultiTracker::~MultiTracker()
{
    FreeMemory();
}

int32_t MultiTracker::Create()
{
    return 0;
}

void MultiTracker::FreeMemory() {}

int32_t MultiTracker::Process(TrackerInput& input, std::vector<MultiTrackingRoi*>& rois)
{
    (void)input;
    // Placeholder until the filter stages land: keep the boxes where the
    // pipeline placed them.
    for (MultiTrackingRoi* roi : rois) {
        if (roi->mTrackerState == TRACKER_INIT) {
            roi->mFrameCnt = 1;
            roi->mConfidence = 1.0f;
        } else if (roi->mTrackerState == TRACKER_UPDATE && roi->mFrameCnt < INT32_MAX) {
            ++roi->mFrameCnt;
        }
    }
    return 0;
}

}  // namespace Tracking
