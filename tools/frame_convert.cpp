/*
 * Prepares BGR frames for code that takes YUV 4:2:0 bytes, by cropping to even sides and
 * interleaving the chroma planes.
 */
#include "tools/frame_convert.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace tktools {

bool UsesNv12(int32_t streamType)
{
    return streamType == 24;
}

void BgrToYuv420(const cv::Mat& bgr, bool nv12, std::vector<uint8_t>* yuv)
{
    // Both sides must be even, as 4:2:0 chroma halves each; EvenCrop provides that.
    const int width = bgr.cols;
    const int height = bgr.rows;
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const size_t chromaBytes = lumaBytes / 4;
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    // I420: the Y plane, then the U plane, then the V plane.
    const uint8_t* planar = i420.ptr<uint8_t>(0);
    const uint8_t* u = planar + lumaBytes;
    const uint8_t* v = u + chromaBytes;
    yuv->resize(lumaBytes + 2 * chromaBytes);
    uint8_t* out = yuv->data();
    std::copy(planar, planar + lumaBytes, out);
    uint8_t* chroma = out + lumaBytes;
    // NV12 stores U before V in each pair, the other layout V before U.
    const uint8_t* first = nv12 ? u : v;
    const uint8_t* second = nv12 ? v : u;
    for (size_t i = 0; i < chromaBytes; ++i) {
        chroma[2 * i] = first[i];
        chroma[2 * i + 1] = second[i];
    }
}

cv::Mat EvenCrop(const cv::Mat& frame)
{
    // Clearing the lowest bit turns 641 into 640. The result shares its pixels with the input
    // frame.
    int width = frame.cols & ~1;
    int height = frame.rows & ~1;
    if (width == frame.cols && height == frame.rows) {
        return frame;
    }
    return frame(cv::Rect(0, 0, width, height));
}

}  // namespace tktools
