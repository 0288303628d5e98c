// A deterministic clip made from real pet photographs that Debian packages
// ship, pasted as cut-outs over a real background photograph and moved along
// fixed paths, with its exact ground truth and a simulated detector.
#ifndef TK_TOOLS_SAMPLE_CLIP_H
#define TK_TOOLS_SAMPLE_CLIP_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/csv_input.h"

namespace tktools {

struct SampleOptions {
    std::string folder = "sample";
    int32_t frames = 150;
    int32_t width = 640;
    int32_t height = 480;
    double fps = 25.0;
    int32_t detectEvery = 3;  // the simulated detector runs on every n-th frame
    uint64_t seed = 1;
};

// The photographs the clip is made of, found at run time.
struct SamplePhotos {
    std::string background;
    std::string backgroundSource;  // package and licence of the background
    std::string kitten;            // python3-pyglet
    std::string chelsea;           // python3-skimage
    std::string portrait;          // puzzle-jigsaw
};

// Finds the photographs; false with a message naming the missing package.
bool FindSamplePhotos(SamplePhotos* photos, std::string* error);

// Renders frames and truth in memory, for the writer and for tests.
class SampleRenderer {
public:
    bool Load(const SamplePhotos& photos, const SampleOptions& options, std::string* error);
    // Frame `index` (BGR) and the truth boxes in it.
    void Render(int32_t index, cv::Mat* frame, std::vector<GroundTruthBox>* truth) const;
    // The simulated detector's output for a frame, given its truth.
    std::vector<Detection> Detect(int32_t index, const std::vector<GroundTruthBox>& truth) const;

    struct Part {
        int32_t label;
        cv::Rect2d box;  // in cut-out pixels; empty: the cut-out's visible extent
    };
    struct Pet {
        cv::Mat bgr;
        cv::Mat alpha;  // CV_32F, 1 inside the cut-out
        cv::Rect2d visible;
        std::vector<Part> parts;
        int32_t firstId;
    };

private:
    void Place(int32_t pet, int32_t index, cv::Point* topLeft, double* scale) const;

    SampleOptions mOptions;
    cv::Mat mBackground;
    std::vector<Pet> mPets;
};

// Writes clip.avi, groundtruth.csv, detections.csv, hoststate.csv and
// SOURCES.txt into options.folder.
bool WriteSample(const SampleOptions& options, std::string* error);

// The options WriteSample refuses: a frame size that is odd or below
// 160 x 120, no frames, a frame rate not above 0, --detect-every below 1.
bool CheckSampleOptions(const SampleOptions& options, std::string* error);

// True when a folder holds a complete sample.
bool SampleComplete(const std::string& folder);

}  // namespace tktools

#endif  // TK_TOOLS_SAMPLE_CLIP_H
