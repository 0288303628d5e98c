// Value types shared by the target record and the tracker.
#ifndef TK_TARGET_TRACKING_TYPES_H
#define TK_TARGET_TRACKING_TYPES_H

#include <cstdint>

namespace Tracking {

// A box in floats, frame pixels.
struct TrackingRoi {
    float x;
    float y;
    float width;
    float height;
};

// Feature grid of the tracker: 22 planes of 24 x 24 cells.
constexpr int32_t kFeatureCells = 24;
constexpr int32_t kFeatureChannels = 22;
constexpr int32_t kPlaneSize = kFeatureCells * kFeatureCells;         // 576
constexpr int32_t kFeatureSetFloats = kPlaneSize * kFeatureChannels;  // 12672

// One complex value of a spectrum: real part, then imaginary part.
struct Complex {
    float re;
    float im;
};

static_assert(sizeof(Complex) == 8, "interleaved complex");
static_assert(sizeof(float) * kFeatureSetFloats == 50688, "feature set bytes");
static_assert(sizeof(Complex) * kPlaneSize == 4608, "complex plane bytes");

}  // namespace Tracking

#endif  // TK_TARGET_TRACKING_TYPES_H
