/*
 * Finds cat faces in a frame with an OpenCV cascade classifier and returns them as labelled
 * detections. The path from FindCatFaceCascade, or one given by the user, goes to Load, which must
 * succeed before Detect is called.
 */
#include "tools/cat_face_detector.h"

#include <opencv2/imgproc.hpp>

#include "tools/data_files.h"

namespace tktools {
namespace {

constexpr int32_t CAT_HEAD_LABEL = TK_LABEL_CAT_HEAD;
// Settings that find the frontal faces of the packaged cat photographs.
constexpr double SCALE_FACTOR = 1.05;
// Higher values drop faces backed by few overlapping hits, giving fewer false finds but more
// misses.
constexpr int MIN_NEIGHBOURS = 3;
// Faces smaller than 24 x 24 pixels are not reported.
constexpr int MIN_SIZE = 24;

}  // namespace

std::string FindCatFaceCascade()
{
    const char* name = "haarcascade_frontalcatface_extended.xml";
    return FindPackageFile("opencv-data", std::string("/") + name,
                           {std::string("/usr/share/opencv4/haarcascades/") + name,
                            std::string("/usr/share/opencv/haarcascades/") + name});
}

bool CatFaceDetector::Load(const std::string& path, std::string* error)
{
    // An empty path is how the search reports that it found nothing, so it gets a message that
    // says what to install.
    if (path.empty()) {
        *error =
            "the cat-face cascade haarcascade_frontalcatface_extended.xml was not found; "
            "install opencv-data or name the file with --cascade";
        return false;
    }
    if (!FileExists(path)) {
        *error = path + ": cascade file not found";
        return false;
    }
    bool loaded = false;
    // OpenCV can throw on a malformed file; that is turned into the same failure as a false
    // return.
    try {
        loaded = mCascade.load(path);
    } catch (const cv::Exception&) {
        loaded = false;
    }
    if (!loaded || mCascade.empty()) {
        *error = path + ": not a cascade classifier OpenCV can load";
        return false;
    }
    return true;
}

std::vector<Detection> CatFaceDetector::Detect(const cv::Mat& bgr, int32_t frame)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // Evening out the contrast helps with dark or flat pictures; it needs the single-channel image
    // made above.
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> faces;
    mCascade.detectMultiScale(grey, faces, SCALE_FACTOR, MIN_NEIGHBOURS, 0,
                              cv::Size(MIN_SIZE, MIN_SIZE));
    std::vector<Detection> detections;
    for (const cv::Rect& face : faces) {
        Detection d;
        d.frame = frame;
        d.label = CAT_HEAD_LABEL;
        d.rect = {face.x, face.y, face.width, face.height};
        detections.push_back(d);
    }
    return detections;
}

}  // namespace tktools
