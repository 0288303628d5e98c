// Why a tracker's tracks lost against the truth, in words a report can
// print: for every pet, how many of its frames no track covered and why
// (before any track took it, or after one was given up), and every change of
// the track that covers it, with the state of the track that ended.
#ifndef TK_EVAL_TRACK_DIAGNOSIS_H
#define TK_EVAL_TRACK_DIAGNOSIS_H

#include <string>
#include <vector>

#include "tools/eval/eval_types.h"

namespace tkeval {

// IoU at which a track box counts as covering a pet, as the identity scores.
constexpr double COVER_IOU = 0.5;

// One line per pet of the sequence, joined by "; ". `detections` holds the
// detections handed to the tracker, frame by frame; a track counts as
// carried by its tracker alone in frames without a detection of its pet.
std::string DiagnoseTracks(const std::vector<GtEntry>& truth, const std::vector<TrackEntry>& tracks,
                           const std::vector<std::vector<DetEntry>>& detections);

}  // namespace tkeval

#endif  // TK_EVAL_TRACK_DIAGNOSIS_H
