// The replay command: a recorded clip and its detector's output through the
// library, frame by frame, into tracks.csv, an annotated video, summary.json
// and the library's log.
#ifndef TK_TOOLS_REPLAY_H
#define TK_TOOLS_REPLAY_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "multitracking/kel_executor.h"
#include "tools/control_file.h"
#include "tools/host_loop.h"
#include "tools/tracking_api.h"

namespace tktools {

struct ReplayOptions {
    std::string video;
    std::string outFolder = "out";
    std::string detections;      // CSV file; empty with catFaces or for no detections
    std::string motDetections;   // or a MOTChallenge det.txt
    std::string motGroundTruth;  // a MOTChallenge gt.txt in place of groundTruth
    int32_t motLabel = 0;        // label of the MOTChallenge boxes; 0 when not given
    bool catFaces = false;       // run the built-in cat-face detector
    int32_t detectEvery = 5;
    std::string cascade;  // cascade file; empty: find opencv-data's
    std::string hostState;
    std::string groundTruth;
    std::string videoName = "annotated.avi";  // empty: no annotated video
    std::vector<int32_t> snapshots;           // frames saved as PNG
    int64_t maxFrames = -1;                   // -1: the whole clip
    bool quiet = false;
    ControlSettings control;       // the library's control file for this run
    int32_t executorThreads = 1;   // threads of the CPU executor's batches
    std::string executor = "cpu";  // "cpu" or "opencl" (see host_accelerator.h)
    // Decoding, the library and the annotated video on three threads, frames
    // handed on through short queues; false: one after another on one
    // thread. The outputs are the same.
    bool overlap = true;
};

// The accelerator side of the host: buffers for a frame size and an
// executor (on `executorThreads` threads). `keepAlive` holds whatever owns
// the buffers.
struct Accelerator {
    HostLoop::BufferAttach attach;
    std::shared_ptr<KelExecutor> executor;
    std::shared_ptr<void> keepAlive;
};
// Which executor runs the accelerator work: "cpu" (on `threads` threads) or
// "opencl".
struct ExecutorChoice {
    std::string name = "cpu";
    int32_t threads = 1;
};
using AcceleratorFactory =
    std::function<bool(int32_t width, int32_t height, const ExecutorChoice& executor,
                       Accelerator* accelerator, std::string* error)>;

struct ReplayEnvironment {
    TrackingApi api;
    AcceleratorFactory accelerator;
    FILE* messages = stderr;  // errors and warnings
    FILE* report = stdout;    // the closing summary line
};

// Exit codes of the tool.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // bad input, unreadable file, library refused
constexpr int EXIT_USAGE = 2;   // bad command line
// Stopped by SIGINT or SIGTERM: 128 + the signal (tools/stop_signal.h).

// Checks what the command line alone decides: one source of detections and
// of truth, a pet label for MOTChallenge files, --detect-every and
// --max-frames of 1 or more, the annotated video's name. False with the
// message when they are wrong (RunReplay then exits with EXIT_USAGE).
bool CheckReplayOptions(const ReplayOptions& options, std::string* error);

int RunReplay(const ReplayOptions& options, const ReplayEnvironment& environment);

}  // namespace tktools

#endif  // TK_TOOLS_REPLAY_H
