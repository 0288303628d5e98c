// The built-in detector: OpenCV's frontal cat-face cascade (label 22).
#ifndef TK_TOOLS_CAT_FACE_DETECTOR_H
#define TK_TOOLS_CAT_FACE_DETECTOR_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "tools/csv_input.h"

namespace tktools {

// Where opencv-data puts the cascade, or "" when it is not installed.
std::string FindCatFaceCascade();

class CatFaceDetector {
public:
    // Loads the cascade file; false with a message when it cannot.
    bool Load(const std::string& path, std::string* error);
    // Cat faces in a BGR frame, as label-22 detections of `frame`.
    std::vector<Detection> Detect(const cv::Mat& bgr, int32_t frame);

private:
    cv::CascadeClassifier mCascade;
};

}  // namespace tktools

#endif  // TK_TOOLS_CAT_FACE_DETECTOR_H
