// Value types shared by the target record and the tracker.
#ifndef TK_TARGET_TRACKING_TYPES_H
#define TK_TARGET_TRACKING_TYPES_H

#include <cstddef>
#include <cstdint>

namespace Tracking {

// Detection and track labels: 2 and 3 pet bodies, 22 and 23 pet heads.
constexpr bool IsHeadLabel(int32_t label)
{
    return label == 22 || label == 23;
}

constexpr bool IsBodyLabel(int32_t label)
{
    return label == 2 || label == 3;
}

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

// Bytes of one complex plane and of one feature set.
constexpr size_t PLANE_BYTES = sizeof(Complex) * kPlaneSize;
constexpr size_t FEATURE_BYTES = sizeof(float) * kFeatureSetFloats;

static_assert(sizeof(Complex) == 8, "interleaved complex");
static_assert(FEATURE_BYTES == 50688, "feature set bytes");
static_assert(PLANE_BYTES == 4608, "complex plane bytes");

}  // namespace Tracking

#endif  // TK_TARGET_TRACKING_TYPES_H
