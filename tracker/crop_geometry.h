// Patch geometry of the tracker and the crop descriptors handed to the
// accelerator executor. Touches no pixels itself: the executor crops,
// resizes and converts each search window as the descriptor says.
#ifndef TK_TRACKER_CROP_GEOMETRY_H
#define TK_TRACKER_CROP_GEOMETRY_H

#include <cstdint>

#include "target/tracking_types.h"
#include "tracker/tracker_input.h"

namespace Tracking {

// The patch the executor resizes every crop to, and its layout code.
struct TrackerFrame {
    int32_t width;
    int32_t height;
    int32_t format;  // KEL_FORMAT_NV12 for stream type 24, else KEL_FORMAT_NV21
};

// Feature grid: cells per side and planes.
struct FeatureInfo {
    int32_t width;
    int32_t height;
    int32_t channels;
};

class CropGeometry {
public:
    CropGeometry() = default;
    ~CropGeometry() = default;
    CropGeometry(const CropGeometry&) = delete;
    CropGeometry& operator=(const CropGeometry&) = delete;

    // Derives the patch size from the template and cell sizes; always 0.
    int32_t Create(int32_t templateSize, int32_t cellSize);

    // Fills the 12 int32 of a KelCropInfo for the crop window `roi` of the
    // input's frame and sets `ratio` to the window width over the patch width.
    void DescribeCrop(TrackerInput input, TrackingRoi roi, const TrackerFrame& frame,
                      int32_t* cropInfo, float& ratio) const;

    int32_t mDstWidth = 0;
    int32_t mDstHeight = 0;
};

}  // namespace Tracking

#endif  // TK_TRACKER_CROP_GEOMETRY_H
