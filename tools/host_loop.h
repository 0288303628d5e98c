// The camera host's side of the library, frame after frame.
//
// One TKParamIn / TKParamOut pair per frame: the frame (also passed as the
// detector's frame, so new targets start from the detector's pixels), its
// detections, the host's camera state, the accelerator buffers and executor,
// and the trackInfo of the previous frame handed back unchanged.
#ifndef TK_TOOLS_HOST_LOOP_H
#define TK_TOOLS_HOST_LOOP_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "multitracking/kel_executor.h"
#include "multitracking/tk_records.h"
#include "tools/csv_input.h"
#include "tools/tracking_api.h"

namespace tktools {

// Forwards to the real executor and adds up the time spent in Execute.
class TimedExecutor : public KelExecutor {
public:
    explicit TimedExecutor(std::shared_ptr<KelExecutor> inner) : mInner(std::move(inner)) {}

    int32_t Init() override { return mInner->Init(); }
    int32_t DeInit() override { return mInner->DeInit(); }
    int32_t Prepare(int32_t op) override { return mInner->Prepare(op); }
    int32_t Release(int32_t op) override { return mInner->Release(op); }
    int32_t Execute(int32_t op, std::vector<KelParam>* params) override;

    // Time and calls since the last TakeCounts.
    void TakeCounts(int64_t* nanoseconds, int32_t* calls, int32_t* failures);

private:
    std::shared_ptr<KelExecutor> mInner;
    int64_t mNanoseconds = 0;
    int32_t mCalls = 0;
    int32_t mFailures = 0;
};

// Points fd 2 at a log file while the library runs, so that its log lines
// land in the file; the terminal stays reachable through TerminalFd().
class StderrRedirect {
public:
    StderrRedirect() = default;
    ~StderrRedirect();
    StderrRedirect(const StderrRedirect&) = delete;
    StderrRedirect& operator=(const StderrRedirect&) = delete;

    // Opens (truncates) the log file and saves the current fd 2.
    bool Open(const std::string& logPath, std::string* error);
    void Begin();
    void End();
    void Close();
    int TerminalFd() const { return mSavedFd; }

private:
    int mLogFd = -1;
    int mSavedFd = -1;
    bool mActive = false;
};

// What one frame cost.
struct FrameCost {
    int64_t libraryNs = 0;
    int64_t executorNs = 0;
    int32_t executorCalls = 0;
    int32_t executorFailures = 0;
};

class HostLoop {
public:
    // Fills kelBuffers and kelHandles of a frame record.
    using BufferAttach = std::function<void(TKParamIn& in)>;

    HostLoop(const TrackingApi& api, StderrRedirect* redirect);
    ~HostLoop();
    HostLoop(const HostLoop&) = delete;
    HostLoop& operator=(const HostLoop&) = delete;

    // Creates and starts the library instance. False with a message when the
    // library refuses.
    bool Open(std::string* error);
    // Stops and destroys the instance; safe to call twice.
    void Close();

    void SetAccelerator(BufferAttach attach, std::shared_ptr<KelExecutor> executor);
    // The control file the instance is created with (see control_file.h);
    // empty: the one compiled into the library, as it is.
    void SetControl(std::string xml) { mControl = std::move(xml); }

    // Runs one frame of width x height YUV 4:2:0 pixels. Returns the library's
    // result code; `result` receives the frame's trackInfo (all zero when the
    // library wrote none, e.g. on the frame that creates the first targets).
    int32_t RunFrame(const uint8_t* yuv, int32_t width, int32_t height, const OdInfo& detections,
                     const HostState& state, TKTrackInfo* result, FrameCost* cost);

    // The record the next frame will hand back.
    const TKTrackInfo& LastTrackInfo() const { return mLast; }

private:
    void Begin();
    void End();

    TrackingApi mApi;
    StderrRedirect* mRedirect;
    BufferAttach mAttach;
    std::shared_ptr<KelExecutor> mExecutor;
    std::shared_ptr<TimedExecutor> mTimed;
    TKTrackInfo mLast{};
    std::string mControl;
    bool mOpen = false;
};

}  // namespace tktools

#endif  // TK_TOOLS_HOST_LOOP_H
