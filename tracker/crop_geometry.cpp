#include "tracker/crop_geometry.h"

#include <algorithm>

#include "common/tk_numeric.h"
#include "tracker/tracker_math.h"

namespace Tracking {

int32_t CropGeometry::Create(int32_t templateSize, int32_t cellSize)
{
    // The patch holds a whole number of cell pairs and at least one pair more
    // than the template, so the feature grid keeps a border.
    int64_t pair = 2 * static_cast<int64_t>(cellSize);
    int64_t pairs = pair != 0 ? templateSize / pair : 0;
    int32_t side = ClampToInt32((pairs + 1) * pair);
    mDstWidth = side;
    mDstHeight = side;
    return 0;
}

void CropGeometry::DescribeCrop(TrackerInput input, TrackingRoi roi, const TrackerFrame& frame,
                                int32_t* cropInfo, float& ratio) const
{
    const int64_t x = SaturateToInt32(roi.x);
    const int64_t y = SaturateToInt32(roi.y);
    const int64_t w = SaturateToInt32(roi.width);
    const int64_t h = SaturateToInt32(roi.height);
    const int64_t frameW = input.width;
    const int64_t frameH = input.height;

    KelCropInfo info;
    info.srcHeight = input.height;
    info.srcWidth = input.width;
    info.dstHeight = frame.height;
    info.dstWidth = frame.width;
    // The converter reads 4:2:0 chroma in pairs, so the source corner sits on
    // even pixels.
    info.srcRoiLeft = x > 0 ? static_cast<int32_t>(x) & ~1 : 0;
    info.srcRoiTop = y > 0 ? static_cast<int32_t>(y) & ~1 : 0;
    info.srcRoiRight = ClampToInt32(std::min(x + w, frameW));
    info.srcRoiBottom = ClampToInt32(std::min(y + h, frameH));
    info.distRoiLeft = x > 0 ? 0 : ClampToInt32(-x);
    info.distRoiTop = y > 0 ? 0 : ClampToInt32(-y);
    info.distRoiRight = ClampToInt32(x + w > frameW ? frameW - x : w);
    info.distRoiBottom = ClampToInt32(y + h > frameH ? frameH - y : h);

    const int32_t values[12] = {info.srcHeight,   info.srcWidth,     info.dstHeight,
                                info.dstWidth,    info.srcRoiLeft,   info.srcRoiTop,
                                info.srcRoiRight, info.srcRoiBottom, info.distRoiLeft,
                                info.distRoiTop,  info.distRoiRight, info.distRoiBottom};
    std::copy(values, values + 12, cropInfo);
    ratio = frame.width != 0 ? static_cast<float>(w) / static_cast<float>(frame.width) : 0.0f;
}

}  // namespace Tracking
