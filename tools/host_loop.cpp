/*
 * Drives the tracking library through a table of function pointers, one frame at a time. Open
 * creates and starts the instance, RunFrame passes it a frame, and Close stops and destroys it.
 * The library's last accepted track record is kept in between and handed back with the next frame.
 * Calls into the library sit between Begin and End, which point stderr at the log and back, while
 * a timing wrapper around the executor collects the cost of each frame.
 */
#include "tools/host_loop.h"
#include "tools/control_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tktools {
namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int32_t TimedExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    int64_t start = NowNs();
    // The time of a failed call counts too, and the result code goes back unchanged, so the
    // library sees what the real executor answered.
    int32_t result = mInner->Execute(op, params);
    mNanoseconds += NowNs() - start;
    ++mCalls;
    if (result != 0) {
        ++mFailures;
    }
    return result;
}

void TimedExecutor::TakeCounts(int64_t* nanoseconds, int32_t* calls, int32_t* failures)
{
    *nanoseconds = mNanoseconds;
    *calls = mCalls;
    *failures = mFailures;
    // Reading resets the counts, so a reading after each frame covers that frame alone.
    mNanoseconds = 0;
    mCalls = 0;
    mFailures = 0;
}

StderrRedirect::~StderrRedirect()
{
    Close();
}

bool StderrRedirect::Open(const std::string& logPath, std::string* error)
{
    // Reopening first restores stderr and closes the old descriptors, which would otherwise leak
    // when overwritten.
    Close();
    mLogFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (mLogFd < 0) {
        *error = logPath + ": cannot create the log file (" + std::strerror(errno) + ")";
        return false;
    }
    // The lower bound of 3 keeps the copy clear of the standard descriptors 0 to 2.
    mSavedFd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (mSavedFd < 0) {
        *error = std::string("cannot save the terminal's stderr (") + std::strerror(errno) + ")";
        // A half-open state is undone: with mLogFd back at -1, a later Begin does nothing.
        close(mLogFd);
        mLogFd = -1;
        return false;
    }
    return true;
}

void StderrRedirect::Begin()
{
    if (mLogFd < 0 || mActive) {
        return;
    }
    // Text buffered before the switch belongs to the terminal; unflushed, it would land in the
    // log. End flushes for the opposite reason.
    fflush(stderr);
    if (dup2(mLogFd, STDERR_FILENO) >= 0) {
        mActive = true;
    }
}

void StderrRedirect::End()
{
    if (!mActive) {
        return;
    }
    fflush(stderr);
    dup2(mSavedFd, STDERR_FILENO);
    mActive = false;
}

void StderrRedirect::Close()
{
    // This must come before the closes, because End restores fd 2 from mSavedFd.
    End();
    if (mLogFd >= 0) {
        close(mLogFd);
        mLogFd = -1;
    }
    if (mSavedFd >= 0) {
        close(mSavedFd);
        mSavedFd = -1;
    }
}

HostLoop::HostLoop(const TrackingApi& api, StderrRedirect* redirect)
    : mApi(api), mRedirect(redirect)
{
}

HostLoop::~HostLoop()
{
    Close();
}

void HostLoop::Begin()
{
    if (mRedirect != nullptr) {
        mRedirect->Begin();
    }
}

void HostLoop::End()
{
    if (mRedirect != nullptr) {
        mRedirect->End();
    }
}

bool HostLoop::Open(std::string* error)
{
    if (mOpen) {
        return true;
    }
    ControlFileSwap control;
    if (!mControl.empty() && !control.Install(mControl, error)) {
        return false;
    }
    Begin();
    int32_t created = mApi.create();
    control.Restore();  // the library has read it
    // Start is tried only on a created instance; the -1 is never reported, since the creation
    // error returns first.
    int32_t started = created == 0 ? mApi.start() : -1;
    if (created != 0) {
        // A failed creation may still have registered an instance; give it
        // back so that the process can try again.
        mApi.destroy();
    }
    End();
    if (created != 0) {
        *error = "the tracking library could not be created (CreateMultiTrackingAlgo returned " +
                 std::to_string(created) + ")";
        return false;
    }
    if (started != 0) {
        Begin();
        mApi.destroy();
        End();
        *error = "the tracking library refused to start (StartMultiTrackingAlgo returned " +
                 std::to_string(started) + ")";
        return false;
    }
    mOpen = true;
    // A new instance has no earlier results, so its first frame hands back a zeroed record.
    mLast = TKTrackInfo{};
    return true;
}

void HostLoop::Close()
{
    if (!mOpen) {
        return;
    }
    Begin();
    mApi.stop();
    mApi.destroy();
    End();
    mOpen = false;
}

void HostLoop::SetAccelerator(BufferAttach attach, std::shared_ptr<KelExecutor> executor)
{
    mAttach = std::move(attach);
    mExecutor = std::move(executor);
    // Without an executor mTimed stays null; RunFrame then passes a null executor and leaves the
    // executor costs at 0.
    mTimed = mExecutor ? std::make_shared<TimedExecutor>(mExecutor) : nullptr;
}

int32_t HostLoop::RunFrame(const uint8_t* yuv, int32_t width, int32_t height,
                           const OdInfo& detections, const HostState& state, TKTrackInfo* result,
                           FrameCost* cost)
{
    TKParamIn in{};
    TKParamOut out{};
    in.width = width;
    in.height = height;
    in.frameData = yuv;
    in.odInfo = detections;
    in.aiodBuffer = yuv;
    in.aiodWidth = width;
    in.aiodHeight = height;
    in.streamType = state.streamType;
    in.motionInfo[0] = state.motionInfo[0];
    in.motionInfo[1] = state.motionInfo[1];
    in.lastTrackerOut = mLast;
    in.zoomRatio = state.zoomRatio;
    in.isZoomIn = state.isZoomIn;
    if (mAttach) {
        mAttach(in);
    }
    in.kelExecutor = mTimed;

    Begin();
    // The clock runs inside the Begin and End pair, so flushing and switching stderr are not
    // charged to the library.
    int64_t start = NowNs();
    int32_t code = mApi.process(&in, &out);
    int64_t elapsed = NowNs() - start;
    End();

    // A refused frame changed nothing in the library: it still expects the
    // results of the frame before.
    if (code == 0) {
        mLast = out.trackInfo;
    }
    *result = out.trackInfo;
    *cost = FrameCost{};
    cost->libraryNs = elapsed;
    if (mTimed) {
        mTimed->TakeCounts(&cost->executorNs, &cost->executorCalls, &cost->executorFailures);
    }
    return code;
}

}  // namespace tktools
