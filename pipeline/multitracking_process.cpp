#include "pipeline/multitracking_process.h"

#include <new>

#include "interface/multitracking_config.h"
#include "platform/tk_log.h"
#include "tracker/multi_tracker.h"

namespace Tracking {

MultiTrackingProcess::MultiTrackingProcess() = default;

MultiTrackingProcess::~MultiTrackingProcess() = default;

int32_t MultiTrackingProcess::Create()
{
    TK_LOGI("Create MultiTrackingProcess");
    mConfig = new (std::nothrow) MultiTrackingConfig();
    if (mConfig == nullptr) {
        return -1;
    }
    mConfig->LoadConfigParameters();
    mTracker = MultiTracker::GetInstance();
    return mTracker != nullptr ? 0 : -1;
}

void MultiTrackingProcess::Destroy()
{
    TK_LOGI("Destroy MultiTrackingProcess");
    MultiTracker::DestroyInstance();
    mTracker = nullptr;
    delete mConfig;
    mConfig = nullptr;
}

void MultiTrackingProcess::ClearUp()
{
    TK_LOGI("ClearUp MultiTrackingProcess");
}

void MultiTrackingProcess::Process(const TKParamIn& in, TKParamOut& out)
{
    (void)in;
    (void)out;
    if (mConfig->GetTrackingAlgoEnable() == 0) {
        TK_LOGE("multitracking algo disable");
    }
}

}  // namespace Tracking
