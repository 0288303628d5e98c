/*
 * Scores tracker boxes against ground truth frame by frame and formats the result. ScoreSequence
 * groups the rows by frame, builds one IoU matrix per frame and hands it to three tallies: a
 * one-to-one overlap pairing, the CLEAR MOT matching, and the counts of shared frames behind IDF1.
 * The tallies share one SequenceTally, and the MOT step reads the pairs of the frame before, so
 * frames must come in ascending order. AssignIdentities runs after the last frame, picks one track
 * per object and fills the per-object scores. Separate helpers describe odd input rows and drop
 * truth beyond the clip.
 */
#include "tools/eval/scorer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "tools/csv_input.h"
#include "tools/eval/sparse_assignment.h"

namespace tkeval {
namespace {

// Weight scale of an IoU in the integer assignment problems.
constexpr double IOU_SCALE = 1e6;
// Added to every admissible MOT pair so that more pairs beat higher IoU.
constexpr int64_t PAIR_BONUS = int64_t{1} << 32;

// The IoU, the centre error and the offsets all go through this choice, so one scoring pass
// measures a single kind of box.
const Box& Chosen(const TrackEntry& entry, BoxChoice choice)
{
    return choice == BoxChoice::SMOOTHED ? entry.smooth : entry.rect;
}

// Holds pointers into the caller's vectors, which must not be resized while the frames are scored.
// A frame with rows of one kind only leaves the other list empty.
struct FrameRows {
    std::vector<const GtEntry*> truth;
    std::vector<const TrackEntry*> tracks;
};

// With group matching off any two labels may pair, so a head can be matched with a body; the keys
// below still keep the two apart.
bool SameGroup(int32_t a, int32_t b, const ScoreOptions& options)
{
    return !options.matchLabelGroups || LabelGroup(a) == LabelGroup(b);
}

// Objects and tracks are known by id and part (head or body): a pet's head
// and body labelled with one id are two objects, and so are two boxes of one
// track id.
using PartKey = std::pair<int32_t, int32_t>;

// The label is reduced to its group first, so an object whose label changes to another of the same
// kind stays one object.
PartKey KeyOf(const GtEntry& row)
{
    return {row.objectId, LabelGroup(row.label)};
}

PartKey KeyOf(const TrackEntry& row)
{
    return {row.trackId, LabelGroup(row.label)};
}

}  // namespace

double Iou(const Box& a, const Box& b)
{
    double areaA = a.Area();
    double areaB = b.Area();
    // Empty boxes score 0, which also keeps the union below from being zero.
    if (areaA <= 0.0 || areaB <= 0.0) {
        return 0.0;
    }
    double w = std::min(a.Right(), b.Right()) - std::max(a.x, b.x);
    double h = std::min(a.Bottom(), b.Bottom()) - std::max(a.y, b.y);
    // Boxes apart on both axes give two negative spans, whose product would pass for a positive
    // intersection.
    if (w <= 0.0 || h <= 0.0) {
        return 0.0;
    }
    double inter = w * h;
    // The intersection lies in both areas and is taken off once: two 10 by 10 boxes shifted by 5
    // along one axis share 50 of 150, an IoU of 1/3.
    return inter / (areaA + areaB - inter);
}

double CentreDistance(const Box& a, const Box& b)
{
    return std::hypot(a.CentreX() - b.CentreX(), a.CentreY() - b.CentreY());
}

int32_t LabelGroup(int32_t label)
{
    // Heads and bodies each form one group, named by its first label.
    if (TkIsPetLabel(label)) {
        // The first table entry of the same kind names the group, so reordering the table can
        // change the number returned but not which labels belong together.
        for (const TkPetLabel& first : TK_PET_LABELS) {
            if (first.kind == TkFindPetLabel(label)->kind) {
                return first.value;
            }
        }
    }
    // A label outside the pet table is its own group and matches only itself.
    return label;
}

std::string Fixed(double value, int digits)
{
    char text[64];
    // Longer text is cut at 63 characters, since snprintf does not write past the buffer.
    std::snprintf(text, sizeof(text), "%.*f", digits, value);
    return text;
}

void OverlapTally::Add(double iou, double centreError)
{
    ++frames;
    // An object without a track comes in with an infinite error, so it fails this test but has
    // already been counted in `frames`.
    if (centreError <= PRECISION_PIXELS) {
        ++withinPixels;
    }
    for (int i = 0; i < SUCCESS_STEPS; ++i) {
        // The thresholds run evenly from 0 to 1, both included. The comparison is strict, so an
        // IoU of 0 passes none of them and an IoU of 1 still fails the last. A perfect tracker's
        // AUC is therefore (SUCCESS_STEPS - 1) / SUCCESS_STEPS, not 1.
        double threshold = static_cast<double>(i) / (SUCCESS_STEPS - 1);
        if (iou > threshold) {
            ++above[i];
        }
    }
}

void OverlapTally::AddOffset(double dx, double dy)
{
    // Counted apart from `frames`, because an object without a track has no offset; the mean
    // offsets divide by this count.
    ++overlapped;
    offsetXSum += dx;
    offsetYSum += dy;
}

// Adds raw counts and sums, so a ratio taken after merging weights each part by its frames rather
// than averaging the parts' ratios.
void OverlapTally::Merge(const OverlapTally& other)
{
    frames += other.frames;
    withinPixels += other.withinPixels;
    overlapped += other.overlapped;
    offsetXSum += other.offsetXSum;
    offsetYSum += other.offsetYSum;
    for (int i = 0; i < SUCCESS_STEPS; ++i) {
        above[i] += other.above[i];
    }
}

std::vector<double> OverlapTally::SuccessCurve() const
{
    std::vector<double> curve(SUCCESS_STEPS, 0.0);
    // Without frames the loop does not run and the curve stays at zero.
    for (int i = 0; frames > 0 && i < SUCCESS_STEPS; ++i) {
        curve[i] = static_cast<double>(above[i]) / static_cast<double>(frames);
    }
    return curve;
}

double OverlapTally::SuccessAuc() const
{
    std::vector<double> curve = SuccessCurve();
    double sum = 0.0;
    for (double value : curve) {
        sum += value;
    }
    // The area is the plain mean of the samples, with the end points weighted like the others.
    return sum / SUCCESS_STEPS;
}

// The offsets are signed, track minus truth, so opposite errors cancel: -3 and +3 average to 0. A
// mean near zero shows a lack of bias, not accuracy.
double OverlapTally::MeanOffsetX() const
{
    return overlapped > 0 ? offsetXSum / static_cast<double>(overlapped) : 0.0;
}

double OverlapTally::MeanOffsetY() const
{
    return overlapped > 0 ? offsetYSum / static_cast<double>(overlapped) : 0.0;
}

double OverlapTally::Precision() const
{
    return frames > 0 ? static_cast<double>(withinPixels) / static_cast<double>(frames) : 0.0;
}

void MotTally::Merge(const MotTally& other)
{
    gtBoxes += other.gtBoxes;
    trackBoxes += other.trackBoxes;
    matches += other.matches;
    misses += other.misses;
    falsePositives += other.falsePositives;
    idSwitches += other.idSwitches;
    idtp += other.idtp;
    iouSum += other.iouSum;
}

// Goes below 0 when the errors outnumber the truth boxes. With 10 truth boxes, 2 misses, 1 false
// positive and 1 switch give 0.6, while 12 errors give -0.2.
double MotTally::Mota() const
{
    if (gtBoxes == 0) {
        return 0.0;
    }
    return 1.0 -
           static_cast<double>(misses + falsePositives + idSwitches) / static_cast<double>(gtBoxes);
}

double MotTally::Motp() const
{
    return matches > 0 ? iouSum / static_cast<double>(matches) : 0.0;
}

// Equals the harmonic mean of IDP and IDR: 6 identity frames against 10 truth and 20 track boxes
// give 12 / 30 = 0.4, from an IDP of 0.3 and an IDR of 0.6.
double MotTally::Idf1() const
{
    int64_t total = gtBoxes + trackBoxes;
    return total > 0 ? 2.0 * static_cast<double>(idtp) / static_cast<double>(total) : 0.0;
}

double MotTally::Idp() const
{
    return trackBoxes > 0 ? static_cast<double>(idtp) / static_cast<double>(trackBoxes) : 0.0;
}

double MotTally::Idr() const
{
    return gtBoxes > 0 ? static_cast<double>(idtp) / static_cast<double>(gtBoxes) : 0.0;
}

// Dense front end to the sparse matching. Cells of weight 0 or less are left out, so they are not
// offered as pairs, and a row shorter than `columns` has no pairs past its end.
std::vector<int> MaxWeightAssignment(const std::vector<std::vector<int64_t>>& weights,
                                     size_t columns)
{
    std::vector<WeightedPair> pairs;
    for (size_t r = 0; r < weights.size(); ++r) {
        for (size_t c = 0; c < columns && c < weights[r].size(); ++c) {
            if (weights[r][c] > 0) {
                pairs.push_back({static_cast<int32_t>(r), static_cast<int32_t>(c), weights[r][c]});
            }
        }
    }
    return MaxWeightMatching(weights.size(), columns, pairs);
}

namespace {

// The frame's rows, and the IoU of every truth box (rows) with every track
// box (columns); 0 where the label groups differ and the options match them.
struct FrameView {
    // A reference, so the frame map that owns the rows must outlive the view.
    const FrameRows& rows;
    std::vector<std::vector<double>> iou;

    size_t Truths() const { return rows.truth.size(); }
    size_t Tracks() const { return rows.tracks.size(); }
    PartKey ObjectKey(size_t i) const { return KeyOf(*rows.truth[i]); }
    PartKey TrackKey(size_t j) const { return KeyOf(*rows.tracks[j]); }
};

// What the frames of a sequence carry to the next and to the end.
struct SequenceTally {
    // TallyOverlap adds an entry when it first meets a truth key, and AssignIdentities numbers its
    // matching rows in this map's order.
    std::map<PartKey, ObjectScore> objects;
    std::map<PartKey, double> iouSums;
    std::map<PartKey, PartKey> previousPair;  // object -> track of the last frame
    std::map<PartKey, PartKey> lastPair;      // object -> track it was last paired with
    std::map<std::pair<PartKey, PartKey>, int64_t> pairFrames;  // (object, track) -> IDTP frames
    std::set<PartKey> trackKeys;
};

std::map<int32_t, FrameRows> RowsByFrame(const std::vector<GtEntry>& truth,
                                         const std::vector<TrackEntry>& tracks)
{
    std::map<int32_t, FrameRows> frames;
    for (const GtEntry& row : truth) {
        frames[row.frame].truth.push_back(&row);
    }
    for (const TrackEntry& row : tracks) {
        frames[row.frame].tracks.push_back(&row);
    }
    return frames;
}

FrameView ViewOf(const FrameRows& rows, const ScoreOptions& options)
{
    FrameView view{rows, {}};
    const size_t nt = rows.truth.size();
    const size_t nh = rows.tracks.size();
    view.iou.assign(nt, std::vector<double>(nh, 0.0));
    for (size_t i = 0; i < nt; ++i) {
        for (size_t j = 0; j < nh; ++j) {
            if (SameGroup(rows.truth[i]->label, rows.tracks[j]->label, options)) {
                view.iou[i][j] = Iou(rows.truth[i]->box, Chosen(*rows.tracks[j], options.box));
            }
        }
    }
    return view;
}

// Single-object overlap: one box per object, the most IoU in total.
void TallyOverlap(const FrameView& view, const ScoreOptions& options, SequenceTally* tally)
{
    const size_t nt = view.Truths();
    const size_t nh = view.Tracks();
    std::vector<WeightedPair> overlapPairs;
    for (size_t i = 0; i < nt; ++i) {
        for (size_t j = 0; j < nh; ++j) {
            // The matching takes integer weights: an IoU of 0.5 becomes 500000, and differences
            // well below a millionth are lost in rounding.
            overlapPairs.push_back(
                {static_cast<int32_t>(i), static_cast<int32_t>(j),
                 static_cast<int64_t>(std::llround(view.iou[i][j] * IOU_SCALE))});
        }
    }
    std::vector<int> overlapPair = MaxWeightMatching(nt, nh, overlapPairs);
    for (size_t i = 0; i < nt; ++i) {
        const GtEntry& gt = *view.rows.truth[i];
        // Truth rows that repeat a key within a frame share this entry, and each adds a frame to
        // it.
        ObjectScore& object = tally->objects[KeyOf(gt)];
        object.objectId = gt.objectId;
        // Overwritten by each row, so the label reported is that of the object's last row.
        object.label = gt.label;
        int j = overlapPair[i];
        // An unpaired object is tallied with IoU 0 and an infinite centre error rather than
        // skipped, so losing a target lowers both AUC and precision.
        double value = j >= 0 ? view.iou[i][static_cast<size_t>(j)] : 0.0;
        double error = j >= 0 ? CentreDistance(gt.box, Chosen(*view.rows.tracks[j], options.box))
                              : std::numeric_limits<double>::infinity();
        object.overlap.Add(value, error);
        if (j >= 0) {
            const Box& box = Chosen(*view.rows.tracks[j], options.box);
            object.overlap.AddOffset(box.CentreX() - gt.box.CentreX(),
                                     box.CentreY() - gt.box.CentreY());
        }
        tally->iouSums[KeyOf(gt)] += value;
    }
}

// CLEAR MOT, first step: an object keeps the track it had last frame while
// their boxes still overlap enough. Marks the tracks so taken.
std::vector<int> HeldMotPairs(const FrameView& view, const SequenceTally& tally,
                              std::vector<bool>* trackTaken)
{
    // An object held here keeps its track even if another one now overlaps it more, so a passing
    // neighbour causes no identity switch.
    std::vector<int> motPair(view.Truths(), -1);
    for (size_t i = 0; i < view.Truths(); ++i) {
        auto previous = tally.previousPair.find(view.ObjectKey(i));
        if (previous == tally.previousPair.end()) {
            continue;
        }
        for (size_t j = 0; j < view.Tracks(); ++j) {
            // Tracks are compared by key because their positions in the row list can differ
            // between frames. If several boxes share the key, the first free one with enough
            // overlap is taken, even when a later one overlaps more.
            if (!(*trackTaken)[j] && view.TrackKey(j) == previous->second &&
                view.iou[i][j] >= MOT_IOU) {
                motPair[i] = static_cast<int>(j);
                (*trackTaken)[j] = true;
                break;
            }
        }
    }
    return motPair;
}

// CLEAR MOT, second step: the objects without a held pair and the tracks
// not taken, assigned for the most pairs and then the most IoU.
std::vector<int> FreshMotPairs(const FrameView& view, const std::vector<int>& motPair,
                               const std::vector<bool>& trackTaken)
{
    std::vector<WeightedPair> motPairs;
    for (size_t i = 0; i < view.Truths(); ++i) {
        // A held object offers no pairs but remains a row of the problem, so index i of the result
        // still means truth box i.
        for (size_t j = 0; motPair[i] < 0 && j < view.Tracks(); ++j) {
            if (!trackTaken[j] && view.iou[i][j] >= MOT_IOU) {
                // One pair's IoU is worth at most 1000000 and the bonus is 2^32, so the pair count
                // decides first for up to about 4294 pairs. Two pairs at IoU 0.7 weigh 2 * 2^32 +
                // 1400000 and beat a single one at 0.95, which weighs 2^32 + 950000.
                motPairs.push_back(
                    {static_cast<int32_t>(i), static_cast<int32_t>(j),
                     PAIR_BONUS + static_cast<int64_t>(std::llround(view.iou[i][j] * IOU_SCALE))});
            }
        }
    }
    return MaxWeightMatching(view.Truths(), view.Tracks(), motPairs);
}

// CLEAR MOT: keep last frame's pairs that still hold, then assign; counts
// matches, misses, false positives and identity switches.
void TallyMot(const FrameView& view, SequenceTally* tally, MotTally* mot)
{
    const size_t nt = view.Truths();
    const size_t nh = view.Tracks();
    std::vector<bool> trackTaken(nh, false);
    // The held pairs must be settled and their tracks marked before the assignment, which reads
    // both to leave them out.
    std::vector<int> motPair = HeldMotPairs(view, *tally, &trackTaken);
    std::vector<int> fresh = FreshMotPairs(view, motPair, trackTaken);
    std::map<PartKey, PartKey> currentPair;
    for (size_t i = 0; i < nt; ++i) {
        const PartKey objectKey = view.ObjectKey(i);
        if (motPair[i] < 0 && fresh[i] >= 0) {
            motPair[i] = fresh[i];
            trackTaken[static_cast<size_t>(fresh[i])] = true;
            // Read before lastPair is updated below, or the old track would be lost. Only fresh
            // pairs can switch, since a held pair repeats the track of the frame before. An object
            // on track 3 that is missed for two frames and then paired with track 7 counts one
            // switch; returning to track 3 after the gap counts none, and neither does a first
            // pairing.
            auto last = tally->lastPair.find(objectKey);
            const PartKey trackKey = view.TrackKey(static_cast<size_t>(fresh[i]));
            if (last != tally->lastPair.end() && last->second != trackKey) {
                ++mot->idSwitches;
            }
        }
        if (motPair[i] >= 0) {
            size_t j = static_cast<size_t>(motPair[i]);
            ++mot->matches;
            mot->iouSum += view.iou[i][j];
            currentPair[objectKey] = view.TrackKey(j);
            tally->lastPair[objectKey] = view.TrackKey(j);
        } else {
            ++mot->misses;
        }
    }
    // By now the flags cover held and fresh pairs alike, so what is left are boxes that no object
    // took.
    for (size_t j = 0; j < nh; ++j) {
        if (!trackTaken[j]) {
            ++mot->falsePositives;
        }
    }
    // An object missed or absent in this frame drops out here and cannot be held in the next one.
    // Its entry in lastPair stays, so a change of track is noticed even after a gap.
    tally->previousPair = std::move(currentPair);
    // Each truth box was counted as a match or a miss and each track box as a match or a false
    // positive, so matches + misses adds up to gtBoxes and matches + falsePositives to trackBoxes.
    mot->gtBoxes += static_cast<int64_t>(nt);
    mot->trackBoxes += static_cast<int64_t>(nh);
}

// IDF1 evidence: every frame where an object and a track overlap.
void TallyIdEvidence(const FrameView& view, SequenceTally* tally)
{
    // Collects the tracks without any overlap too; AssignIdentities relies on finding each track
    // of pairFrames in this set.
    for (size_t j = 0; j < view.Tracks(); ++j) {
        tally->trackKeys.insert(view.TrackKey(j));
    }
    for (size_t i = 0; i < view.Truths(); ++i) {
        std::set<PartKey> counted;
        for (size_t j = 0; j < view.Tracks(); ++j) {
            const PartKey trackKey = view.TrackKey(j);
            // One truth box counts a track key once, even if two boxes with that key overlap it.
            // Different tracks may all collect evidence from the same truth box, because the
            // choice between them waits until the whole sequence is known.
            if (view.iou[i][j] >= MOT_IOU && counted.insert(trackKey).second) {
                ++tally->pairFrames[{view.ObjectKey(i), trackKey}];
            }
        }
    }
}

// IDF1: one track per object for the whole sequence, chosen among the pairs
// that overlapped in some frame; then each object's figures into `score`.
void AssignIdentities(SequenceTally* tally, SequenceScore* score)
{
    std::vector<PartKey> objectKeys;
    std::map<PartKey, int32_t> objectIndex;
    for (const auto& [key, object] : tally->objects) {
        (void)object;
        // The size is read before the push, so the stored index is the key's position in
        // objectKeys.
        objectIndex.emplace(key, static_cast<int32_t>(objectKeys.size()));
        objectKeys.push_back(key);
    }
    std::vector<PartKey> trackList(tally->trackKeys.begin(), tally->trackKeys.end());
    std::map<PartKey, int32_t> trackIndex;
    for (size_t j = 0; j < trackList.size(); ++j) {
        trackIndex.emplace(trackList[j], static_cast<int32_t>(j));
    }
    std::vector<WeightedPair> idPairs;
    for (const auto& [keys, frameCount] : tally->pairFrames) {
        idPairs.push_back({objectIndex.at(keys.first), trackIndex.at(keys.second), frameCount});
    }
    // Maximises the shared frames over the whole sequence, not object by object. If object A
    // shares 60 frames with track 1 and 40 with track 2, and object B shares 50 with track 1, the
    // result is A with 2 and B with 1, for 90 frames instead of 60.
    std::vector<int> idPair = MaxWeightMatching(objectKeys.size(), trackList.size(), idPairs);
    std::vector<int64_t> idFrames(objectKeys.size(), 0);
    // The matching returns columns without weights, so the frame counts are read back from the
    // pair list, where each object and track combination occurs once.
    for (const WeightedPair& pair : idPairs) {
        if (idPair[static_cast<size_t>(pair.row)] == pair.column) {
            idFrames[static_cast<size_t>(pair.row)] = pair.weight;
        }
    }
    for (size_t i = 0; i < objectKeys.size(); ++i) {
        ObjectScore& object = tally->objects[objectKeys[i]];
        // An object left without a track keeps its default identity fields and adds nothing to
        // idtp.
        if (idPair[i] >= 0) {
            // Only the id half of the key is reported, so a head and a body track with one id show
            // the same number here.
            object.idfTrack = trackList[static_cast<size_t>(idPair[i])].first;
            object.idtpFrames = idFrames[i];
            score->mot.idtp += object.idtpFrames;
        }
        // TallyOverlap adds to the IoU sum and to `frames` together, so frames without a track
        // pull this mean down as zeros.
        object.meanIou = object.overlap.frames > 0 ? tally->iouSums[objectKeys[i]] /
                                                         static_cast<double>(object.overlap.frames)
                                                   : 0.0;
        score->overlap.Merge(object.overlap);
        score->objects.push_back(object);
    }
}

}  // namespace

SequenceScore ScoreSequence(const std::vector<GtEntry>& truth,
                            const std::vector<TrackEntry>& tracks, const ScoreOptions& options)
{
    // Without a callback the scoring is never stopped.
    const auto stop = [&options] { return options.stopRequested && options.stopRequested(); };
    SequenceScore score;
    SequenceTally tally;
    // The map is a temporary that lives until the loop ends, which keeps the rows behind each view
    // valid. It is ordered by frame number, as the MOT step needs. Frames without rows are absent,
    // so the "last frame" of a held pair is the last one that had any row.
    for (const auto& [frame, rows] : RowsByFrame(truth, tracks)) {
        (void)frame;
        if (stop()) {
            // The MOT counts gathered so far are returned, but objects, overlap and idtp are not
            // filled in, because AssignIdentities has not run.
            return score;
        }
        const FrameView view = ViewOf(rows, options);
        TallyOverlap(view, options, &tally);
        TallyMot(view, &tally, &score.mot);
        TallyIdEvidence(view, &tally);
    }
    if (stop()) {
        return score;
    }
    AssignIdentities(&tally, &score);
    return score;
}

namespace {

// "N rows with labels 5, 7 (first in frame F)" for the rows that `bad` picks.
template <typename Row, typename Pick>
std::string CountRows(const std::vector<Row>& rows, Pick bad, const char* what)
{
    int64_t count = 0;
    // A set, so each offending label is listed once and in ascending order.
    std::set<int32_t> labels;
    int32_t firstFrame = 0;
    for (const Row& row : rows) {
        if (bad(row)) {
            // The count is still 0 only at the first offending row, so this is the first in input
            // order, which need not be the lowest frame number.
            firstFrame = count == 0 ? row.frame : firstFrame;
            ++count;
            labels.insert(row.label);
        }
    }
    if (count == 0) {
        return std::string();
    }
    std::ostringstream line;
    line << count << ' ' << what << " rows have labels other than "
         << tktools::PetLabelList(" and ") << " (";
    bool first = true;
    for (int32_t label : labels) {
        line << (first ? "" : ", ") << label;
        first = false;
    }
    line << "; first in frame " << firstFrame << ")";
    return line.str();
}

}  // namespace

namespace {

int32_t IdOf(const GtEntry& row)
{
    return row.objectId;
}

int32_t IdOf(const TrackEntry& row)
{
    return row.trackId;
}

// "N ground-truth rows repeat ..." for the rows that repeat a (frame, id,
// head or body) of an earlier row; empty when none does.
template <typename Row>
std::string CountRepeats(const std::vector<Row>& rows, const char* what, const char* column,
                         const char* noun)
{
    std::set<std::pair<int32_t, PartKey>> seen;
    int64_t repeats = 0;
    const Row* firstRepeat = nullptr;
    for (const Row& row : rows) {
        // The insert fails when the key is already there, so three rows with one key count as two
        // repeats. The label enters by its group: a head and a body with one id in one frame are
        // not repeats.
        if (!seen.insert({row.frame, KeyOf(row)}).second) {
            firstRepeat = repeats == 0 ? &row : firstRepeat;
            ++repeats;
        }
    }
    if (repeats == 0) {
        return std::string();
    }
    std::ostringstream line;
    line << repeats << ' ' << what << " rows repeat a (frame, " << column
         << ", head or body) of an earlier row, first frame " << firstRepeat->frame << ' ' << noun
         << ' ' << IdOf(*firstRepeat) << " label " << firstRepeat->label
         << "; each counts as a box of its own in that frame";
    return line.str();
}

}  // namespace

// Only describes the rows and removes none of them. The repeats come before the labels, ground
// truth before tracks in each, and checks that found nothing add no line.
std::vector<std::string> ScoreInputWarnings(const std::vector<GtEntry>& truth,
                                            const std::vector<TrackEntry>& tracks)
{
    std::vector<std::string> warnings;
    std::string truthRepeats = CountRepeats(truth, "ground-truth", "object_id", "object");
    std::string trackRepeats = CountRepeats(tracks, "track", "track_id", "track");
    std::string truthLabels = CountRows(
        truth, [](const GtEntry& row) { return !TkIsPetLabel(row.label); }, "ground-truth");
    std::string trackLabels = CountRows(
        tracks, [](const TrackEntry& row) { return !TkIsPetLabel(row.label); }, "track");
    for (const std::string& line : {truthRepeats, trackRepeats, truthLabels, trackLabels}) {
        if (!line.empty()) {
            warnings.push_back(line);
        }
    }
    return warnings;
}

size_t DropTruthPastClip(int32_t frames, std::vector<GtEntry>* truth)
{
    const size_t before = truth->size();
    // Frames count from 0, so for a clip of 100 frames row 99 stays and row 100 goes. The rows
    // kept stay in their order, and pointers into the vector taken earlier are no longer valid.
    truth->erase(std::remove_if(truth->begin(), truth->end(),
                                [frames](const GtEntry& row) { return row.frame >= frames; }),
                 truth->end());
    return before - truth->size();
}

std::string FormatSequenceScore(const std::string& name, const SequenceScore& score)
{
    std::ostringstream out;
    char line[256];
    out << "sequence " << name << "\n";
    // The widths match those of the object rows below, so the two formats must change together.
    // The 20 in the heading is fixed text and does not follow PRECISION_PIXELS.
    std::snprintf(line, sizeof(line), "%8s %6s %7s %8s %9s %8s %9s %8s\n", "object", "label",
                  "frames", "AUC", "prec@20", "meanIoU", "idfTrack", "IDTP");
    out << line;
    for (const ObjectScore& object : score.objects) {
        // The 64-bit counts are cast because %lld needs a long long, and int64_t is a plain long
        // on some platforms.
        std::snprintf(line, sizeof(line), "%8d %6d %7lld %8.3f %9.3f %8.3f %9d %8lld\n",
                      object.objectId, object.label, static_cast<long long>(object.overlap.frames),
                      object.overlap.SuccessAuc(), object.overlap.Precision(), object.meanIou,
                      object.idfTrack, static_cast<long long>(object.idtpFrames));
        out << line;
    }
    const MotTally& mot = score.mot;
    // These figures come from the merged counts, so an object with many frames weighs more here
    // than a short one; they are not the mean of the rows above.
    std::snprintf(line, sizeof(line),
                  "total: AUC %.3f  prec@20 %.3f  MOTA %.3f  MOTP %.3f  IDF1 %.3f  IDP %.3f  "
                  "IDR %.3f\n",
                  score.overlap.SuccessAuc(), score.overlap.Precision(), mot.Mota(), mot.Motp(),
                  mot.Idf1(), mot.Idp(), mot.Idr());
    out << line;
    std::snprintf(line, sizeof(line),
                  "       GT %lld  tracks %lld  matches %lld  misses %lld  FP %lld  IDSW %lld  "
                  "IDTP %lld\n",
                  static_cast<long long>(mot.gtBoxes), static_cast<long long>(mot.trackBoxes),
                  static_cast<long long>(mot.matches), static_cast<long long>(mot.misses),
                  static_cast<long long>(mot.falsePositives),
                  static_cast<long long>(mot.idSwitches), static_cast<long long>(mot.idtp));
    out << line;
    return out.str();
}

}  // namespace tkeval
