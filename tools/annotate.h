// Drawing of one replayed frame: the detections fed to the library, every
// reported target's tracker box and smoothed box with its id, label and
// confidence, and marks for low confidence and for boxes near the border.
#ifndef TK_TOOLS_ANNOTATE_H
#define TK_TOOLS_ANNOTATE_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "multitracking/tk_records.h"
#include "tools/csv_input.h"

namespace tktools {

struct FrameOverlay {
    int32_t frame = 0;
    OdInfo detections{};
    TKTrackInfo tracks{};
    std::vector<GroundTruthBox> groundTruth;  // optional, drawn thin and grey
};

// Draws onto `image` (BGR, the frame's size).
void DrawOverlay(const FrameOverlay& overlay, cv::Mat* image);

// A stable colour per track id.
cv::Scalar TrackColour(uint32_t trackId);

}  // namespace tktools

#endif  // TK_TOOLS_ANNOTATE_H
