// The stand-ins for the device's accelerator: the host's buffer pool and the
// CPU or the OpenCL executor, as factories for the replay.
#ifndef TK_TOOLS_HOST_ACCELERATOR_H
#define TK_TOOLS_HOST_ACCELERATOR_H

#include <string>

#include "tools/replay.h"

namespace tktools {

// Allocates the accelerator buffers (kelBuffers) for a frame size, fills
// the constant tables and creates the CPU executor, its batches on `executorThreads`.
bool CpuAccelerator(int32_t width, int32_t height, Accelerator* accelerator, std::string* error,
                    int32_t executorThreads = 1);

// The same buffers with the OpenCL executor (host/opencl/). False with the
// reason when this build has none, no OpenCL platform offers a device or
// the executor cannot start on it.
bool OpenClAccelerator(int32_t width, int32_t height, Accelerator* accelerator, std::string* error);

// The accelerator `executor` names ("cpu" or "opencl").
bool HostAccelerator(int32_t width, int32_t height, const ExecutorChoice& executor,
                     Accelerator* accelerator, std::string* error);

}  // namespace tktools

#endif  // TK_TOOLS_HOST_ACCELERATOR_H
