// The host side of the Python module, free of Python: one library instance
// driven by the tools' host loop with the CPU executor and its buffers, fed
// BGR, NV12 or NV21 frames of one size.
#ifndef TK_PYTHON_TRACKER_SESSION_H
#define TK_PYTHON_TRACKER_SESSION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "multitracking/tk_records.h"
#include "platform/tk_log.h"
#include "tools/csv_input.h"
#include "tools/host_loop.h"
#include "tools/replay.h"

namespace tkpy {

enum class PixelFormat { BGR, NV12, NV21 };

// An executor the module can drive, by the name Tracker(executor=) takes.
// Only executors built into the module are listed: a name that is not here
// is refused before anything is opened.
struct ExecutorChoice {
    const char* name;
    bool (*make)(int32_t width, int32_t height, tktools::Accelerator* accelerator,
                 std::string* error);
};
const std::vector<ExecutorChoice>& Executors();

// Tracking switch of a control file (its algoEnable), or -1 when the file
// cannot be read as one; the library's own reading, without its log lines.
int32_t ControlFileAlgoEnable(const std::string& path);

struct SessionOptions {
    int32_t width = 0;
    int32_t height = 0;
    std::string executor = "cpu";
    std::string config;   // control file; empty: the compiled-in one
    std::string logPath;  // every library line appended here; empty: warnings and errors to stderr
};

class Session {
public:
    // The library has one process-wide instance: a second session is
    // refused until the first is closed. Null with `error` set on failure.
    static std::unique_ptr<Session> Open(const SessionOptions& options, std::string* error);

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Stops and destroys the instance and gives its buffers back; safe to
    // call twice.
    void Close();
    bool IsOpen() const { return mOpen; }
    int32_t Width() const { return mOptions.width; }
    int32_t Height() const { return mOptions.height; }

    // Runs one frame. `pixels` holds Height() rows of `rowBytes` bytes (BGR)
    // or a contiguous YUV 4:2:0 frame. Returns the library's result code.
    int32_t Process(const uint8_t* pixels, size_t rowBytes, PixelFormat format,
                    const OdInfo& detections, const tktools::HostState& state, TKTrackInfo* result);
    // True once the library said that its control file switches tracking off.
    bool TrackingDisabled() const { return mDisabled; }

    // Bytes of a YUV 4:2:0 frame of the session's size.
    size_t YuvBytes() const;

private:
    explicit Session(const SessionOptions& options) : mOptions(options) {}
    bool Start(std::string* error);
    const uint8_t* ToExecutorOrder(const uint8_t* pixels, size_t rowBytes, PixelFormat format,
                                   bool nv12);
    static void LogSink(xq::log::Level level, const xq::log::Label& label, const char* text,
                        void* context);

    SessionOptions mOptions;
    tktools::Accelerator mAccelerator;
    std::unique_ptr<tktools::HostLoop> mLoop;
    std::vector<uint8_t> mYuv;
    FILE* mLog = nullptr;
    std::map<std::string, int32_t> mShown;  // times each line went to stderr
    bool mOpen = false;
    bool mDisabled = false;
};

}  // namespace tkpy

#endif  // TK_PYTHON_TRACKER_SESSION_H
