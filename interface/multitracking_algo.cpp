#include "interface/multitracking_algo.h"

#include <new>

#include "interface/guarded_call.h"
#include "multitracking/multitracking.h"
#include "pipeline/multitracking_process.h"
#include "platform/tk_log.h"
#include "platform/tk_mutex.h"

namespace Tracking {

MultiTrackingAlgo::~MultiTrackingAlgo()
{
    TK_LOGI("Enter::~MultiTrackingAlgo");
    // After DestroyMultiTrackingAlgo this second call finds a null pointer and does nothing; it
    // matters when the object is deleted with a pipeline still held.
    DestroyProcess();
}

int32_t MultiTrackingAlgo::OnCreate()
{
    TK_LOGI("Enter::OnCreate");
    mProcess = new (std::nothrow) MultiTrackingProcess();
    if (mProcess == nullptr) {
        TK_LOGE("create pTrackingProcess failed.");
        return -1;
    }
    if (mProcess->Create() == 0) {
        return 0;
    }
    DestroyProcess();
    TK_LOGE("create pTrackingProcess failed.");
    return -1;
}

void MultiTrackingAlgo::DestroyProcess()
{
    if (mProcess != nullptr) {
        mProcess->Destroy();
        delete mProcess;
        mProcess = nullptr;
    }
}

}  // namespace Tracking

namespace {

Tracking::MultiTrackingAlgo* gTrackingAlgo = nullptr;
// Serialises the six functions: a host calling from several threads waits
// instead of racing on the instance.
xq::os::StaticMutex gApiMutex;
// Set while this thread runs one of the six functions.
thread_local bool tInCall = false;

// Holds the lock for one call. A call made from inside another on the same
// thread (an executor calling back) would wait for ever: it is refused.
class ApiCall {
public:
    explicit ApiCall(const char* name) : mEntered(!tInCall)
    {
        if (!mEntered) {
            TK_LOGE("%s called from inside a call of the library: refused", name);
            return;
        }
        gApiMutex.Lock();
        tInCall = true;
    }
    ~ApiCall()
    {
        if (mEntered) {
            tInCall = false;
            gApiMutex.Unlock();
        }
    }
    ApiCall(const ApiCall&) = delete;
    ApiCall& operator=(const ApiCall&) = delete;

    bool Refused() const { return !mEntered; }

private:
    // Fixed at construction, so the destructor gives back only what this object took: a refused
    // inner call leaves the lock and the flag of the outer call alone.
    bool mEntered;
};

// Deletes the instance, whatever state a failure left it in.
void DropInstance()
{
    if (gTrackingAlgo == nullptr) {
        return;
    }
    try {
        gTrackingAlgo->DestroyProcess();
    } catch (...) {
        // What the pipeline could not give back is lost; the instance goes.
        gTrackingAlgo->mProcess = nullptr;
    }
    delete gTrackingAlgo;
    gTrackingAlgo = nullptr;
}

template <typename Body>
int32_t Guarded(const char* name, Body body)
{
    return Tracking::GuardedCall(name, body, DropInstance);
}

int32_t Create()
{
    if (gTrackingAlgo != nullptr) {
        return -1;
    }
    gTrackingAlgo = new (std::nothrow) Tracking::MultiTrackingAlgo();
    if (gTrackingAlgo == nullptr) {
        TK_LOGE("failed to new the algorithm object");
        return -1;
    }
    const int32_t ret = gTrackingAlgo->OnCreate();
    TK_LOGI("ret= %d, Create TKAlgo Version is: %u.%u.%u", ret, MULTITRACKING_VERSION_MAJOR,
            MULTITRACKING_VERSION_MINOR, MULTITRACKING_VERSION_PATCH);
    if (ret != 0) {
        // A failed creation leaves no instance: the next Create starts afresh.
        DropInstance();
    }
    return ret;
}

bool InputIsUsable(const TKParamIn* in, const TKParamOut* out)
{
    // A negative size is refused like 0: the frame copy would read far past
    // the frame.
    return in != nullptr && out != nullptr && in->frameData != nullptr && in->width > 0 &&
           in->height > 0;
}

}  // namespace

extern "C" {

MULTITRACKING_API int32_t CreateMultiTrackingAlgo()
{
    ApiCall call(__func__);
    if (call.Refused()) {
        return -1;
    }
    return Guarded(__func__, Create);
}

MULTITRACKING_API int32_t StartMultiTrackingAlgo()
{
    ApiCall call(__func__);
    if (call.Refused()) {
        return -1;
    }
    return Guarded(__func__, [] {
        if (gTrackingAlgo == nullptr) {
            return -1;
        }
        TK_LOGI("Enter::OnInit");
        return 0;
    });
}

MULTITRACKING_API int32_t ProcessMultiTrackingAlgo(const TKParamIn* in, TKParamOut* out)
{
    ApiCall call(__func__);
    if (call.Refused()) {
        return -1;
    }
    return Guarded(__func__, [in, out] {
        if (gTrackingAlgo == nullptr) {
            return -1;
        }
        if (!InputIsUsable(in, out)) {
            TK_LOGE("CheckInputError");
            return -1;
        }
        if (gTrackingAlgo->mProcess != nullptr) {
            gTrackingAlgo->mProcess->Process(*in, *out);
        }
        return 0;
    });
}

MULTITRACKING_API void ClearUpMultiTrackingAlgo()
{
    ApiCall call(__func__);
    if (call.Refused()) {
        return;
    }
    Guarded(__func__, [] {
        if (gTrackingAlgo == nullptr) {
            return 0;
        }
        TK_LOGD("Enter::OnClearUp");
        if (gTrackingAlgo->mProcess != nullptr) {
            gTrackingAlgo->mProcess->ClearUp();
        }
        return 0;
    });
}

MULTITRACKING_API void StopMultiTrackingAlgo()
{
    ApiCall call(__func__);
    if (call.Refused()) {
        return;
    }
    Guarded(__func__, [] {
        if (gTrackingAlgo != nullptr) {
            TK_LOGI("Enter::OnDeInit");
        }
        return 0;
    });
}

MULTITRACKING_API void DestroyMultiTrackingAlgo()
{
    ApiCall call(__func__);
    if (call.Refused()) {
        return;
    }
    Guarded(__func__, [] {
        if (gTrackingAlgo != nullptr) {
            TK_LOGI("Enter::OnDestory");
            DropInstance();
        }
        TK_LOGI("Destroy TKAlgo");
        return 0;
    });
}

}  // extern "C"
