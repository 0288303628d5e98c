// Scores one sequence of reported tracks against its ground truth.
//
// An object is a ground-truth id and part (head or body: labels 22 and 23,
// or 2 and 3), so a pet's head and body that share one id are two objects; a
// track likewise is a track id and part.
//
// Single-object figures (per object, then pooled over the sequence): in each
// frame every visible object is paired one-to-one with a track box of its
// label group by a maximum-total-IoU assignment over the pairs that overlap;
// an object left without a box scores IoU 0 and an infinite centre error.
// The success curve is the share of object-frames whose IoU exceeds each
// threshold 0, 0.05, ..., 1; its area (AUC) is the curve's mean. Precision is
// the share of object-frames with a centre error of at most 20 pixels.
//
// Multi-object figures (CLEAR MOT, IoU at least 0.5, same label group): each
// frame first keeps the previous frame's pairs that still qualify, then pairs
// the rest by a Hungarian assignment that favours more pairs, then higher IoU.
// A pair whose object was last paired with another track is an ID switch.
// MOTA = 1 - (misses + false positives + ID switches) / ground-truth boxes.
// IDF1 pairs object ids with track ids once for the whole sequence so that the
// frames where paired boxes overlap by IoU 0.5 or more are the most (IDTP);
// IDF1 = 2 IDTP / (ground-truth boxes + track boxes).
#ifndef TK_EVAL_SCORER_H
#define TK_EVAL_SCORER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/eval/eval_types.h"

namespace tkeval {

// Number of IoU thresholds of a success curve: 0, 0.05, ..., 1.
constexpr int SUCCESS_STEPS = 21;
constexpr double PRECISION_PIXELS = 20.0;
constexpr double MOT_IOU = 0.5;

enum class BoxChoice { TRACKER, SMOOTHED };

struct ScoreOptions {
    BoxChoice box = BoxChoice::SMOOTHED;
    bool matchLabelGroups = true;
    // Asked between frames and before the whole-sequence assignment; true
    // ends the score early, its figures then incomplete. Empty: never.
    std::function<bool()> stopRequested;
};

// Counts of the single-object figures, summable over objects and sequences.
struct OverlapTally {
    int64_t frames = 0;                                                   // visible object-frames
    int64_t withinPixels = 0;                                             // centre error <= 20 px
    std::vector<int64_t> above = std::vector<int64_t>(SUCCESS_STEPS, 0);  // IoU > t
    // Signed centre offsets (box centre minus truth centre) over the
    // object-frames whose box overlaps the object: a bias of the box, such
    // as a lag behind motion or a drift to one side, that the IoU hides.
    int64_t overlapped = 0;
    double offsetXSum = 0.0;
    double offsetYSum = 0.0;

    void Add(double iou, double centreError);
    // An object-frame whose box overlaps the object, centred (dx, dy) off it.
    void AddOffset(double dx, double dy);
    void Merge(const OverlapTally& other);
    std::vector<double> SuccessCurve() const;
    double SuccessAuc() const;
    double Precision() const;
    // Mean signed offsets in pixels; 0 without an overlapping box.
    double MeanOffsetX() const;
    double MeanOffsetY() const;
};

struct ObjectScore {
    int32_t objectId = 0;
    int32_t label = 0;
    OverlapTally overlap;
    double meanIou = 0.0;
    int64_t idtpFrames = 0;  // frames matched to the object's IDF1 track
    int32_t idfTrack = -1;   // track id paired with the object by IDF1, -1 none
};

struct MotTally {
    int64_t gtBoxes = 0;
    int64_t trackBoxes = 0;
    int64_t matches = 0;
    int64_t misses = 0;
    int64_t falsePositives = 0;
    int64_t idSwitches = 0;
    int64_t idtp = 0;
    double iouSum = 0.0;  // over matches, for MOTP

    void Merge(const MotTally& other);
    double Mota() const;
    double Motp() const;  // mean IoU of the matches
    double Idf1() const;
    double Idp() const;
    double Idr() const;
};

struct SequenceScore {
    std::vector<ObjectScore> objects;  // ascending object id, bodies before heads
    OverlapTally overlap;              // pooled over the objects
    MotTally mot;
};

SequenceScore ScoreSequence(const std::vector<GtEntry>& truth,
                            const std::vector<TrackEntry>& tracks,
                            const ScoreOptions& options = ScoreOptions());

// Rows paired with columns so that the sum of the positive weights taken is
// the largest; result[r] is the column of row r or -1. Pairs of weight 0 or
// below are never reported.
std::vector<int> MaxWeightAssignment(const std::vector<std::vector<int64_t>>& weights,
                                     size_t columns);

// What in the inputs of a score still scores but likely is a mistake, one
// line each: ground-truth rows that repeat an object and part in a frame,
// track rows that repeat a track and part in a frame, and labels other than
// 2, 3, 22 and 23 in the truth or the tracks.
std::vector<std::string> ScoreInputWarnings(const std::vector<GtEntry>& truth,
                                            const std::vector<TrackEntry>& tracks);

// Leaves out the ground-truth rows of frames at or past `frames`, the
// length of the clip the tracks come from; returns how many were left out.
size_t DropTruthPastClip(int32_t frames, std::vector<GtEntry>* truth);

// A plain-text table of one sequence's score, per object then in total.
std::string FormatSequenceScore(const std::string& name, const SequenceScore& score);

}  // namespace tkeval

#endif  // TK_EVAL_SCORER_H
