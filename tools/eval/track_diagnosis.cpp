/*
 * Explains in one line of text how well each pet was covered by tracks and where coverage began
 * late, broke off or changed track. DiagnoseTracks groups the truth by object id and label group
 * and indexes the track entries by frame. DiagnosePet then walks one pet's frames in ascending
 * order, since what it counts depends on whether a track has covered the pet before. Uncovered
 * frames ahead of that point are checked against the detections, and changes of track are
 * explained from the old track's last entry. The index holds pointers into the caller's tracks,
 * which must stay unchanged meanwhile.
 */
#include "tools/eval/track_diagnosis.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "multitracking/tk_labels.h"
#include "tools/eval/scorer.h"

namespace tkeval {
namespace {

// IoU at which a detection is taken for a pet's, as the peers match them.
constexpr double DETECTION_IOU = 0.3;
// IoU a candidate's second detection must reach with its first.
constexpr double CANDIDATE_IOU = 0.2;

std::string Frames(int64_t n)
{
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

struct PetFrame {
    int32_t frame;
    Box box;
};

// One object id and label group with its truth boxes; label is that of the last truth row added,
// and any row of the group serves the comparisons.
struct Pet {
    int32_t objectId = 0;
    int32_t label = 0;
    std::vector<PetFrame> frames;
};

using TracksByFrame = std::map<int32_t, std::vector<const TrackEntry*>>;

// The best box of the pet's kind in this frame, and its IoU.
const TrackEntry* BestCover(const TracksByFrame& byFrame, const Pet& pet, const PetFrame& at,
                            double* iou)
{
    *iou = 0.0;
    auto found = byFrame.find(at.frame);
    if (found == byFrame.end()) {
        return nullptr;
    }
    const TrackEntry* best = nullptr;
    for (const TrackEntry* e : found->second) {
        double v = LabelGroup(e->label) == LabelGroup(pet.label) ? Iou(e->smooth, at.box) : 0.0;
        // Strictly greater, so a box without overlap is never returned and the first of equal
        // boxes stays.
        if (v > *iou) {
            *iou = v;
            best = e;
        }
    }
    return best;
}

// The pet's detection in a frame, if the detector reported one.
const DetEntry* DetectionOf(const std::vector<std::vector<DetEntry>>& detections, const Pet& pet,
                            const PetFrame& at)
{
    // Truth may name frames outside the detection list; those count as having no detection.
    if (at.frame < 0 || static_cast<size_t>(at.frame) >= detections.size()) {
        return nullptr;
    }
    const DetEntry* best = nullptr;
    // Starting at the threshold with >= below lets an IoU of exactly 0.3 qualify.
    double bestIou = DETECTION_IOU;
    for (const DetEntry& d : detections[static_cast<size_t>(at.frame)]) {
        if (d.objectId >= 0) {
            // The detector simulation knows whose box it is.
            if (d.objectId == pet.objectId && LabelGroup(d.label) == LabelGroup(pet.label)) {
                return &d;
            }
            // A detection known to be another object's is skipped even if it overlaps this pet, so
            // the IoU fallback applies only to detections without an id.
            continue;
        }
        double v = LabelGroup(d.label) == LabelGroup(pet.label) ? Iou(d.box, at.box) : 0.0;
        if (v >= bestIou) {
            bestIou = v;
            best = &d;
        }
    }
    return best;
}

// The last entry a track reported.
const TrackEntry* LastEntry(const std::vector<TrackEntry>& tracks, int32_t trackId)
{
    const TrackEntry* last = nullptr;
    for (const TrackEntry& e : tracks) {
        // Compares frame numbers, so the entries need not be sorted.
        if (e.trackId == trackId && (last == nullptr || e.frame > last->frame)) {
            last = &e;
        }
    }
    return last;
}

// What became of a track that stopped covering the pet by frame `at`:
// still reported there but off the pet (it drifted or took another pet),
// or given up, with its state when it was last reported.
std::string DescribeEnd(const std::vector<TrackEntry>& tracks, const Pet& pet, int32_t trackId,
                        int32_t at)
{
    const TrackEntry* last = LastEntry(tracks, trackId);
    if (last == nullptr) {
        return "";
    }
    const PetFrame* inView = nullptr;
    for (const PetFrame& f : pet.frames) {
        // Finds the pet's truth box in the track's last frame; it stays null if the pet has none
        // there.
        inView = f.frame == last->frame ? &f : inView;
    }
    std::ostringstream text;
    text << "track " << trackId;
    // With a change at frame 50, a last entry at frame 70 means the old track lived on elsewhere,
    // while one at frame 40 means it was given up.
    if (last->frame >= at) {
        text << " had left the pet and was reported elsewhere until frame " << last->frame;
        return text.str();
    }
    text << " was given up after frame " << last->frame << ", " << Frames(last->frameCnt - 1)
         << " after its last training, at confidence " << Fixed(last->confidence, 2) << " and "
         << (inView != nullptr ? "IoU " + Fixed(Iou(last->smooth, inView->box), 2) + " with the pet"
                               : std::string("with the pet out of view"));
    return text.str();
}

std::string DiagnosePet(const Pet& pet, const TracksByFrame& byFrame,
                        const std::vector<TrackEntry>& tracks,
                        const std::vector<std::vector<DetEntry>>& detections)
{
    int32_t covered = 0;
    double coveredIou = 0.0;
    int32_t beforeFirst = 0;
    int32_t afterLoss = 0;
    // Pairs of consecutive detections before the first track, and how many
    // of them overlapped too little for a candidate to be confirmed.
    int32_t candidatePairs = 0;
    int32_t pairsBelow = 0;
    // Kept across frames without a detection, so a pair may lie several frames apart; four
    // detections make three pairs.
    const DetEntry* previousDetection = nullptr;
    // 0 stands for no covering track so far, which relies on track ids being nonzero, as those of
    // SortPeer are, counting from 1.
    int32_t coveringId = 0;
    std::vector<std::string> changes;
    for (const PetFrame& at : pet.frames) {
        double iou = 0.0;
        const TrackEntry* cover = BestCover(byFrame, pet, at, &iou);
        if (cover != nullptr && iou >= COVER_IOU) {
            ++covered;
            coveredIou += iou;
            // The id survives uncovered frames, so a change across a gap is noted too: track 3 up
            // to frame 20, nothing in 21 to 24 and track 7 at 25 adds 4 to afterLoss and records
            // "frame 25: track 3 -> 7".
            if (coveringId != 0 && cover->trackId != coveringId) {
                changes.push_back("frame " + std::to_string(at.frame) + ": track " +
                                  std::to_string(coveringId) + " -> " +
                                  std::to_string(cover->trackId) + " (" +
                                  DescribeEnd(tracks, pet, coveringId, at.frame) + ")");
            }
            coveringId = cover->trackId;
            continue;
        }
        // Detections are examined only until the first cover, as they serve to explain a late
        // start; later gaps are just counted.
        if (coveringId == 0) {
            ++beforeFirst;
            const DetEntry* d = DetectionOf(detections, pet, at);
            if (d != nullptr) {
                if (previousDetection != nullptr) {
                    ++candidatePairs;
                    // An IoU of exactly 0.2 is not counted as below.
                    pairsBelow += Iou(previousDetection->box, d->box) < CANDIDATE_IOU ? 1 : 0;
                }
                previousDetection = d;
            }
        } else {
            ++afterLoss;
        }
    }
    std::ostringstream text;
    text << "pet " << pet.objectId << " (" << (TkIsHeadLabel(pet.label) ? "head" : "body")
         << "): covered in " << covered << " of "
         << Frames(static_cast<int64_t>(pet.frames.size()));
    // Also keeps the mean from dividing by 0 for a pet that was never covered.
    if (covered > 0) {
        text << " (mean IoU " << Fixed(coveredIou / covered, 2) << ")";
    }
    if (beforeFirst > 0) {
        text << ", " << beforeFirst << " before a track first covered it";
        if (candidatePairs > 0) {
            text << " (" << pairsBelow << " of " << candidatePairs
                 << " pairs of its consecutive detections overlapped below the candidate's IoU "
                 << Fixed(CANDIDATE_IOU, 1) << ")";
        }
    }
    if (afterLoss > 0) {
        text << ", " << afterLoss << " uncovered after it was first covered";
    }
    for (const std::string& change : changes) {
        text << "; " << change;
    }
    return text.str();
}

}  // namespace

std::string DiagnoseTracks(const std::vector<GtEntry>& truth, const std::vector<TrackEntry>& tracks,
                           const std::vector<std::vector<DetEntry>>& detections)
{
    // The ordered map also sets the order of the text: ascending object id, then label group.
    std::map<std::pair<int32_t, int32_t>, Pet> pets;  // by (object id, label group)
    for (const GtEntry& g : truth) {
        Pet& pet = pets[{g.objectId, LabelGroup(g.label)}];
        pet.objectId = g.objectId;
        pet.label = g.label;
        pet.frames.push_back({g.frame, g.box});
    }
    TracksByFrame byFrame;
    for (const TrackEntry& e : tracks) {
        byFrame[e.frame].push_back(&e);
    }
    std::string out;
    for (auto& entry : pets) {
        Pet& pet = entry.second;
        // Truth rows may come in any frame order, but the counts before and after the first cover
        // need ascending frames.
        std::sort(pet.frames.begin(), pet.frames.end(),
                  [](const PetFrame& a, const PetFrame& b) { return a.frame < b.frame; });
        // Pets are joined by the same "; " that separates the track changes within one pet; empty
        // truth gives an empty string.
        out += (out.empty() ? "" : "; ") + DiagnosePet(pet, byFrame, tracks, detections);
    }
    return out;
}

}  // namespace tkeval
