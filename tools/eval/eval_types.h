// Records shared by the scorer, the peers and the report: boxes in frame
// pixels as doubles, ground truth, detections and reported track entries.
#ifndef TK_EVAL_EVAL_TYPES_H
#define TK_EVAL_EVAL_TYPES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tkeval {

struct Box {
    double x = 0.0;  // left edge
    double y = 0.0;  // top edge
    double w = 0.0;
    double h = 0.0;

    double Right() const { return x + w; }
    double Bottom() const { return y + h; }
    double CentreX() const { return x + 0.5 * w; }
    double CentreY() const { return y + 0.5 * h; }
    double Area() const { return w > 0.0 && h > 0.0 ? w * h : 0.0; }
};

// Intersection over union; 0 when either box is empty.
double Iou(const Box& a, const Box& b);

// Distance between the two centres.
double CentreDistance(const Box& a, const Box& b);

// Heads (22, 23) are matched with heads and bodies (2, 3) with bodies; a cat
// box followed by a dog-labelled track still counts, because detectors mix up
// the two kinds far more often than heads and bodies.
int32_t LabelGroup(int32_t label);

// `value` with `digits` decimals, as the report and its diagnoses print it.
std::string Fixed(double value, int digits);

struct GtEntry {
    int32_t frame = 0;
    int32_t objectId = 0;
    int32_t label = 0;
    Box box;
};

struct DetEntry {
    int32_t frame = 0;
    int32_t label = 0;
    Box box;
    float score = 1.0f;
    int32_t objectId = -1;  // ground-truth object it belongs to; -1 unknown
};

// Flag bits of a track entry.
constexpr int32_t TRACK_FLAG_NEAR_BORDER = 1;
constexpr int32_t TRACK_FLAG_LOW_CONFIDENCE = 2;

// One reported entry of a tracker in one frame.
struct TrackEntry {
    int32_t frame = 0;
    int32_t trackId = 0;
    int32_t label = 0;
    Box rect;
    Box smooth;
    int32_t trackType = 1;
    float confidence = 1.0f;
    int32_t frameCnt = 0;
    int32_t flags = 0;
};

}  // namespace tkeval

#endif  // TK_EVAL_EVAL_TYPES_H
