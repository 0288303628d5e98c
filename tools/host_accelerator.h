// The CPU stand-in for the device's accelerator: the host's buffer pool and
// CPU executor, as one factory for the replay.
#ifndef TK_TOOLS_HOST_ACCELERATOR_H
#define TK_TOOLS_HOST_ACCELERATOR_H

#include <string>

#include "tools/replay.h"

namespace tktools {

// Allocates the 19 accelerator buffers for a frame size, fills the constant
// tables and creates the CPU executor, its batches on `executorThreads`.
bool CpuAccelerator(int32_t width, int32_t height, Accelerator* accelerator, std::string* error,
                    int32_t executorThreads = 1);

}  // namespace tktools

#endif  // TK_TOOLS_HOST_ACCELERATOR_H
