// Value types shared by the target record and the tracker.
#ifndef TK_TARGET_TRACKING_TYPES_H
#define TK_TARGET_TRACKING_TYPES_H

#include <cstddef>
#include <cstdint>

#include "multitracking/kel_block.h"
#include "multitracking/tk_labels.h"

namespace Tracking {

// Detection and track labels: multitracking/tk_labels.h.
constexpr bool IsHeadLabel(int32_t label)
{
    return TkIsHeadLabel(label);
}

constexpr bool IsBodyLabel(int32_t label)
{
    return TkIsBodyLabel(label);
}

// A box in floats, frame pixels.
struct TrackingRoi {
    float x;
    float y;
    float width;
    float height;
};

// Feature grid of the tracker: that of the executor's block.
constexpr int32_t FEATURE_CELLS = KEL_FEATURE_CELLS;
constexpr int32_t FEATURE_CHANNELS = KEL_FEATURE_CHANNELS;
constexpr int32_t PLANE_SIZE = KEL_PLANE_CELLS;
constexpr int32_t FEATURE_SET_FLOATS = KEL_FEATURE_FLOATS;

// One complex value of a spectrum: real part, then imaginary part.
using Complex = KelComplex;

// Bytes of one complex plane and of one feature set.
constexpr size_t PLANE_BYTES = KEL_SPECTRUM_BYTES;
constexpr size_t FEATURE_BYTES = KEL_FEATURE_BYTES;

}  // namespace Tracking

#endif  // TK_TARGET_TRACKING_TYPES_H
