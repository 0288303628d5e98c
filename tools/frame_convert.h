// Conversion of decoded video frames into the YUV 4:2:0 order the
// accelerator executor reads.
#ifndef TK_TOOLS_FRAME_CONVERT_H
#define TK_TOOLS_FRAME_CONVERT_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace tktools {

// The executor reads NV12 on stream type 24 and NV21 on every other stream.
bool UsesNv12(int32_t streamType);

// Writes `bgr` (8-bit, 3 channels, even width and height) as a YUV 4:2:0 frame
// of width * height * 3 / 2 bytes: the Y plane, then one half-size plane of
// interleaved chroma, U first for NV12 and V first for NV21.
void BgrToYuv420(const cv::Mat& bgr, bool nv12, std::vector<uint8_t>* yuv);

// The largest even-sized top-left part of a frame; 4:2:0 needs even sides.
cv::Mat EvenCrop(const cv::Mat& frame);

}  // namespace tktools

#endif  // TK_TOOLS_FRAME_CONVERT_H
