// The tracker's per-frame input block, filled by the pipeline.
#ifndef TK_TRACKER_TRACKER_INPUT_H
#define TK_TRACKER_TRACKER_INPUT_H

#include <cstdint>
#include <memory>

#include "multitracking/kel_executor.h"
#include "multitracking/tk_records.h"

namespace Tracking {

struct TrackerInput {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* frameData = nullptr;      // YUV 4:2:0, width * height * 3 / 2 bytes
    const uint8_t* aiodFrameData = nullptr;  // the detector's copy, or null
    // The window scale and the keep count are read from each target
    // (TrackedTarget::WindowScale, OdTrackingKeepCount): one target's
    // re-initialisation must not resize the others' search windows. The
    // stream type and the detector's copy describe the frame, not a target,
    // and are read once per frame.
    int32_t streamType = 0;
    // Below this confidence a running target in a tracker-only frame keeps
    // its box instead of following the response peak; 0 is off.
    float lowConfidenceHold = 0.0f;
    uint64_t kelBuffers[TK_KEL_BUFFER_NUM] = {};
    int32_t kelHandles[TK_KEL_BUFFER_NUM] = {};
    std::shared_ptr<KelExecutor> kelExecutor;
};

// Bytes of a YUV 4:2:0 frame: (width * height * 3) >> 1 in unsigned 32-bit
// arithmetic, as the accelerator parameter block records it.
inline uint32_t FrameBytes(int32_t width, int32_t height)
{
    return (static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3u) >> 1;
}

// The same without wrapping, for sizes that do not fit 32 bits.
inline uint64_t ExactFrameBytes(int32_t width, int32_t height)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(width)) * static_cast<uint32_t>(height) *
            3u) >>
           1;
}

}  // namespace Tracking

#endif  // TK_TRACKER_TRACKER_INPUT_H
