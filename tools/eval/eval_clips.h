// Generated evaluation clips with exact ground truth: cut-outs of real pet
// photographs (found at run time in Debian's packages) moved over a real
// background along scripted paths, with occluders, lighting changes, noise
// and blur, and a simulated detector on a chosen schedule.
//
// Ground truth is the cut-out's visible ellipse extent, clipped to the frame;
// an object is in the truth of a frame while at least a quarter of its pixels
// show (nothing in front of them, inside the frame). The simulated detector
// sees an object when at least half of its pixels show: the truth box
// jittered by up to 4 % of its size in position and 6 % in size, missed 8 %
// of the time, and now and then a false box of a pet label.
#ifndef TK_EVAL_EVAL_CLIPS_H
#define TK_EVAL_EVAL_CLIPS_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/eval/eval_types.h"

namespace tkeval {

enum class DetectorSchedule { EVERY_FRAME, EVERY_THIRD, GAPS };

// "every", "third", "gaps"; GAPS gives 5 frames with detections, then 20
// without, over and over.
const char* ScheduleName(DetectorSchedule schedule);
bool DetectorRuns(DetectorSchedule schedule, int32_t frame);

struct PetCutout {
    std::string name;
    int32_t label = 0;
    cv::Mat bgr;
    cv::Mat alpha;      // CV_32F, 1 inside the ellipse, a soft edge
    cv::Rect2d extent;  // the visible ellipse's bounding box, cut-out pixels
};

struct ClipPhotos {
    std::vector<PetCutout> pets;
    cv::Mat background;
    std::vector<std::string> sources;  // "file (package)" of every photograph used
};

// Finds and loads the photographs; false with a message naming the package
// to install when one is missing.
bool LoadClipPhotos(ClipPhotos* photos, std::string* error);

// Index of a cut-out by name in LoadClipPhotos' list, -1 if unknown.
int PetIndex(const ClipPhotos& photos, const std::string& name);

// A point of an object's path: the centre and the width of its truth box.
// Between keyframes the path is linear; before the first and after the last
// it stands still.
struct Keyframe {
    int32_t frame;
    double cx;
    double cy;
    double width;
};

struct ClipObject {
    std::string pet;  // cut-out name
    std::vector<Keyframe> path;
};

struct ClipScript {
    std::string name;
    std::string what;  // one line for the report
    int32_t frames = 120;
    int32_t width = 640;
    int32_t height = 360;
    std::vector<ClipObject> objects;               // later ones in front
    std::vector<cv::Rect> occluders;               // drawn in front of every pet
    std::vector<std::pair<int32_t, double>> gain;  // brightness keyframes
    double noiseSigma = 0.0;                       // Gaussian pixel noise
    double blurSigma = 0.0;                        // Gaussian blur
    cv::Point2d panPerFrame = {0.0, 0.0};          // background drift
};

// The evaluation set: slow and fast motion, zoom, occlusion, leaving and
// re-entering, two and three pets crossing, lighting, noise and blur, small
// and large targets.
std::vector<ClipScript> StandardClips();

// Clips for the cost curves alone: "count-N", N = 1..5 pets of 64 pixels on
// lanes of their own, and "size-S", one pet S = 24..320 pixels wide; 60
// frames each, slow drift, nothing in the way.
std::vector<ClipScript> TimingClips();

// Number of pets of a "count-N" clip, or the width of a "size-S" one.
int32_t TimingClipValue(const ClipScript& clip);

class ClipRenderer {
public:
    // `photos` must outlive the renderer.
    bool Load(const ClipPhotos& photos, const ClipScript& script, std::string* error);

    // Frame `index` (BGR) and its truth; `visible` receives, per truth row,
    // the share of the object's pixels that show.
    void Render(int32_t index, cv::Mat* frame, std::vector<GtEntry>* truth,
                std::vector<double>* visible) const;

    // The simulated detector on frame `index`, from its truth.
    std::vector<DetEntry> Detect(int32_t index, DetectorSchedule schedule,
                                 const std::vector<GtEntry>& truth,
                                 const std::vector<double>& visible) const;

    const ClipScript& Script() const { return mScript; }

private:
    struct Placement {
        double x;  // top-left of the scaled cut-out in the frame
        double y;
        double scale;
    };
    Placement Place(const ClipObject& object, const PetCutout& pet, int32_t index) const;
    double Gain(int32_t index) const;
    // The drifting background of frame `index`, as floats.
    cv::Mat Background(int32_t index) const;
    // Draws the object over the canvas, marks its pixels in `owner` and
    // gives its truth box and the pixels of its whole cut-out at this scale.
    void PastePet(size_t object, int32_t index, cv::Mat* canvas, cv::Mat* owner, Box* box,
                  double* ownPixels) const;
    void DrawOccluders(cv::Mat* canvas, cv::Mat* owner) const;
    // The light, the blur and the sensor noise of frame `index`.
    void Expose(int32_t index, cv::Mat* canvas) const;

    const ClipPhotos* mPhotos = nullptr;
    ClipScript mScript;
    std::vector<int> mPetOf;         // cut-out of each object
    std::vector<double> mOwnPixels;  // pixels of each object's cut-out at scale 1
    uint64_t mSeed = 0;
};

}  // namespace tkeval

#endif  // TK_EVAL_EVAL_CLIPS_H
