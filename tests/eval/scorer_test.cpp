// Built only when the evaluation library is part of the build (host tools on).
#if defined(MULTITRACK_HAVE_EVAL)
#include "tools/eval/scorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tools/eval/sparse_assignment.h"

namespace tkeval {
namespace {

// The defaults give a 10 by 10 box with label 22, the same as in Tr, so rows built with only a
// frame, an id and a position fall in one label group and can match.
GtEntry Gt(int32_t frame, int32_t id, double x, double y, double w = 10, double h = 10,
           int32_t label = 22)
{
    GtEntry row;
    row.frame = frame;
    row.objectId = id;
    row.label = label;
    row.box = {x, y, w, h};
    return row;
}

TrackEntry Tr(int32_t frame, int32_t id, double x, double y, double w = 10, double h = 10,
              int32_t label = 22)
{
    TrackEntry row;
    row.frame = frame;
    row.trackId = id;
    row.label = label;
    row.rect = {x, y, w, h};
    // Both boxes start out equal, so the box choice in ScoreOptions makes no difference until a
    // test overwrites smooth.
    row.smooth = row.rect;
    return row;
}

struct IouCase {
    const char* name;
    Box a;
    Box b;
    double iou;
};

TEST(EvalGeometry, IouOfBoxPairs)
{
    // The expected values are intersection over union. Half shifted shares 5 x 10 = 50 of 100 +
    // 100 - 50 = 150, and the corner quarter shares 25 of 175. The negative box has a width times
    // height of +100, so a check on the area's sign alone would not reject it.
    const IouCase cases[] = {
        {"identical", {0, 0, 10, 10}, {0, 0, 10, 10}, 1.0},
        {"half shifted", {0, 0, 10, 10}, {5, 0, 10, 10}, 50.0 / 150.0},
        {"contained half", {0, 0, 10, 10}, {0, 0, 5, 10}, 0.5},
        {"corner quarter", {0, 0, 10, 10}, {5, 5, 10, 10}, 25.0 / 175.0},
        {"touching edges", {0, 0, 10, 10}, {10, 0, 10, 10}, 0.0},
        {"disjoint", {0, 0, 10, 10}, {50, 50, 10, 10}, 0.0},
        {"empty box", {0, 0, 0, 10}, {0, 0, 10, 10}, 0.0},
        {"negative size", {5, 5, -10, -10}, {0, 0, 10, 10}, 0.0},
    };
    for (const IouCase& c : cases) {
        EXPECT_NEAR(Iou(c.a, c.b), c.iou, 1e-12) << c.name;
        // The measure must not depend on which box is the truth and which is the track, so each
        // pair is also tried in reverse.
        EXPECT_NEAR(Iou(c.b, c.a), c.iou, 1e-12) << c.name << " (swapped)";
    }
}

TEST(EvalGeometry, LabelGroupsJoinKindsNotParts)
{
    // Labels 22 and 23 form one group, 2 and 3 another. Matching compares groups, so a wrong kind
    // still pairs while a head never pairs with a body.
    EXPECT_EQ(LabelGroup(22), LabelGroup(23));
    EXPECT_EQ(LabelGroup(2), LabelGroup(3));
    EXPECT_NE(LabelGroup(2), LabelGroup(22));
    EXPECT_NE(LabelGroup(7), LabelGroup(2));
}

// Rows index the outer vector. The column count is given apart from the weights because a matrix
// without rows cannot tell its width. Expected holds one column index for each row, or -1 for a
// row left unpaired.
struct AssignmentCase {
    const char* name;
    std::vector<std::vector<int64_t>> weights;
    size_t columns;
    std::vector<int> expected;
};

TEST(EvalAssignment, FindsTheBestTotalNotTheGreedyPick)
{
    // The total decides, not the largest single weight: the greedy trap is worth 8 + 7 = 15
    // against 9. In "more columns", 2 + 6 = 8 beats 3 + 4 = 7, so row 0 gives up its own best
    // column.
    const AssignmentCase cases[] = {
        {"empty", {}, 0, {}},
        {"no columns", {{}, {}}, 0, {-1, -1}},
        {"single", {{5}}, 1, {0}},
        {"zero weight is no pair", {{0}}, 1, {-1}},
        // Greedy would take (0,0)=9 and leave row 1 with nothing.
        {"greedy trap", {{9, 8}, {7, 0}}, 2, {1, 0}},
        {"more columns", {{1, 3, 2}, {4, 6, 0}}, 3, {2, 1}},
        {"more rows", {{2}, {5}, {3}}, 1, {-1, 0, -1}},
        {"anti-diagonal", {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, 3, {2, 1, 0}},
    };
    for (const AssignmentCase& c : cases) {
        EXPECT_EQ(MaxWeightAssignment(c.weights, c.columns), c.expected) << c.name;
    }
}

// Pairs that are not listed do not exist, so rows and columns must be stated. The result still has
// an entry for each row, even for rows that no pair mentions.
struct SparseCase {
    const char* name;
    size_t rows;
    size_t columns;
    std::vector<WeightedPair> pairs;
    std::vector<int> expected;
};

TEST(EvalAssignment, SparsePairsTakeOnlyWhatIsGiven)
{
    // In the repeated pair case, keeping the first weight of 1 would give column 0 to row 1, as 5
    // beats 1 + 1; with 9 the best is 9 + 1 = 10. The chain is worth 5 + 4 + 4 = 13, against 1 + 5
    // + 5 = 11 when row 0 stays in column 0.
    const SparseCase cases[] = {
        {"no pairs", 3, 4, {}, {-1, -1, -1}},
        {"a pair given twice counts once, with its larger weight",
         2,
         2,
         {{0, 0, 1}, {0, 0, 9}, {1, 0, 5}, {1, 1, 1}},
         {0, 1}},
        {"out of range and non-positive pairs are left out",
         2,
         2,
         {{0, 2, 50}, {-1, 0, 50}, {1, 0, 0}, {1, 1, -3}, {0, 1, 2}},
         {1, -1}},
        // Rows 1 and 2 alone would take columns 1 and 2; row 0 is worth
        // more in column 1, which pushes both of them one column along.
        {"chain of displacements",
         3,
         4,
         {{0, 0, 1}, {0, 1, 5}, {1, 1, 5}, {1, 2, 4}, {2, 2, 5}, {2, 3, 4}},
         {1, 2, 3}},
        {"wide: one row, many columns", 1, 1000, {{0, 999, 2}, {0, 3, 1}}, {999}},
        {"tall: many rows, one column", 4, 1, {{0, 0, 1}, {2, 0, 7}, {3, 0, 6}}, {-1, -1, 0, -1}},
    };
    for (const SparseCase& c : cases) {
        EXPECT_EQ(MaxWeightMatching(c.rows, c.columns, c.pairs), c.expected) << c.name;
    }
}

// The best total by trying every column for every row.
int64_t BestTotal(const std::vector<std::vector<int64_t>>& w, size_t row, std::vector<bool>* used)
{
    // All rows are decided. Weights are added on the way back up, so nothing is left to count
    // here.
    if (row == w.size()) {
        return 0;
    }
    // Skipping a row has to be tried even when columns are free, since a later row may earn more
    // from the column this one would take. It also covers rows with no usable pair.
    int64_t best = BestTotal(w, row + 1, used);  // row left alone
    for (size_t c = 0; c < used->size(); ++c) {
        if (!(*used)[c] && w[row][c] > 0) {
            (*used)[c] = true;
            // The column is marked only while the deeper rows are tried and released afterwards,
            // so the shared vector leaves each call as it came in.
            best = std::max(best, w[row][c] + BestTotal(w, row + 1, used));
            (*used)[c] = false;
        }
    }
    return best;
}

TEST(EvalAssignment, SparseMatchingReachesTheExhaustiveBest)
{
    // A constant seed makes the 300 trials the same on each run, so the trial number in a failure
    // message is enough to find the input again.
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        // Sizes stay between 1 and 6 because the exhaustive search grows exponentially with the
        // rows. Drawing rows and columns apart gives wide, tall and square cases.
        const size_t rows = 1 + random() % 6;
        const size_t columns = 1 + random() % 6;
        std::vector<std::vector<int64_t>> w(rows, std::vector<int64_t>(columns, 0));
        std::vector<WeightedPair> pairs;
        for (size_t r = 0; r < rows; ++r) {
            for (size_t c = 0; c < columns; ++c) {
                // Sparse and with ties: most pairs absent, few weights.
                if (random() % 3 == 0) {
                    w[r][c] = 1 + static_cast<int64_t>(random() % 4);
                    pairs.push_back({static_cast<int32_t>(r), static_cast<int32_t>(c), w[r][c]});
                }
            }
        }
        // The solver sees only the pair list, while the check below reads the dense matrix w. The
        // two must be filled together, with 0 in w standing for a pair that was not given.
        std::vector<int> match = MaxWeightMatching(rows, columns, pairs);
        std::vector<bool> used(columns, false);
        int64_t total = 0;
        for (size_t r = 0; r < rows; ++r) {
            if (match[r] >= 0) {
                const size_t c = static_cast<size_t>(match[r]);
                ASSERT_LT(c, columns);
                EXPECT_FALSE(used[c]) << "column " << c << " taken twice, trial " << trial;
                EXPECT_GT(w[r][c], 0) << "a pair that was not given, trial " << trial;
                used[c] = true;
                total += w[r][c];
            }
        }
        std::vector<bool> scratch(columns, false);
        // Only the totals are compared. With weights from 1 to 4 ties are common, and several
        // matchings can reach the same best total, so comparing the chosen columns would reject
        // valid answers.
        EXPECT_EQ(total, BestTotal(w, 0, &scratch)) << "trial " << trial;
    }
}

TEST(EvalOverlap, SuccessCurveAndPrecisionOfOneObject)
{
    // IoU 1, IoU 1/3 (shifted 5 px), no track, a track far away.
    std::vector<GtEntry> truth = {Gt(1, 1, 0, 0), Gt(2, 1, 0, 0), Gt(3, 1, 0, 0), Gt(4, 1, 0, 0)};
    std::vector<TrackEntry> tracks = {Tr(1, 7, 0, 0), Tr(2, 7, 5, 0), Tr(4, 7, 100, 100)};
    SequenceScore score = ScoreSequence(truth, tracks);
    ASSERT_EQ(score.objects.size(), 1u);
    std::vector<double> curve = score.overlap.SuccessCurve();
    ASSERT_EQ(curve.size(), static_cast<size_t>(SUCCESS_STEPS));
    for (int i = 0; i < SUCCESS_STEPS; ++i) {
        double threshold = i / 20.0;
        // A frame counts when its IoU is strictly above the threshold. At 0 the two frames with no
        // overlap are already out, leaving 2 of 4; from 0.35 on only the exact box remains; at 1.0
        // not even that one passes.
        double expected = threshold < 1.0 / 3.0 ? 0.5 : (threshold < 1.0 ? 0.25 : 0.0);
        EXPECT_DOUBLE_EQ(curve[i], expected) << "threshold " << threshold;
    }
    // The area is the mean over 21 thresholds: seven of them (0 to 0.30) at 0.5, thirteen (0.35 to
    // 0.95) at 0.25 and the last at 0.
    EXPECT_NEAR(score.overlap.SuccessAuc(), (7 * 0.5 + 13 * 0.25) / 21.0, 1e-12);
    // The exact box and the one 5 px off are close enough to count. The frame without a track
    // stays in the denominator, as does the distant one, which gives 2 of 4.
    EXPECT_DOUBLE_EQ(score.overlap.Precision(), 0.5);
    // The sum is divided by the object's four truth frames, not by the frames that have a track,
    // so missing boxes pull the mean down.
    EXPECT_NEAR(score.objects[0].meanIou, (1.0 + 1.0 / 3.0) / 4.0, 1e-12);
}

TEST(EvalOverlap, SignedCentreOffsetsCountOnlyBoxesOnTheObject)
{
    // Two boxes behind the object to the left and above it, one a little
    // ahead; a frame without a box and a box far off leave the means alone.
    std::vector<GtEntry> truth = {Gt(1, 1, 20, 20), Gt(2, 1, 20, 20), Gt(3, 1, 20, 20),
                                  Gt(4, 1, 20, 20), Gt(5, 1, 20, 20, 10, 10, 2)};
    // Offsets are track centre minus truth centre, so left and above are negative. The sizes are
    // equal, so the corners give the same differences: 17 - 20 = -3 and 18 - 20 = -2 in frame 1.
    std::vector<TrackEntry> tracks = {Tr(1, 7, 17, 18), Tr(2, 7, 16, 17), Tr(3, 7, 21, 20),
                                      Tr(5, 8, 200, 200, 10, 10, 2)};
    SequenceScore score = ScoreSequence(truth, tracks);
    // All truth boxes count as frames, including the one with label 2, but only the three that
    // overlap their track enter the offset means.
    EXPECT_EQ(score.overlap.frames, 5);
    EXPECT_EQ(score.overlap.overlapped, 3);
    EXPECT_DOUBLE_EQ(score.overlap.MeanOffsetX(), (-3.0 - 4.0 + 1.0) / 3.0);
    EXPECT_DOUBLE_EQ(score.overlap.MeanOffsetY(), (-2.0 - 3.0 + 0.0) / 3.0);

    // The smoothed box is the default; the tracker box has its own offsets.
    tracks[0].smooth = {20, 20, 10, 10};
    // Only row 0 has a new smooth box, and its -3 becomes 0: the default mean moves from -2 to -1
    // while the tracker box mean below stays at -2.
    EXPECT_DOUBLE_EQ(ScoreSequence(truth, tracks).overlap.MeanOffsetX(), (0.0 - 4.0 + 1.0) / 3.0);
    ScoreOptions rect;
    rect.box = BoxChoice::TRACKER;
    EXPECT_DOUBLE_EQ(ScoreSequence(truth, tracks, rect).overlap.MeanOffsetX(),
                     (-3.0 - 4.0 + 1.0) / 3.0);

    // Tallies merge by their sums, not by averaging their means.
    OverlapTally a;
    a.AddOffset(2.0, 0.0);
    OverlapTally b;
    b.AddOffset(-1.0, 4.0);
    b.AddOffset(-1.0, 2.0);
    // Averaging the two means would give (2 - 1) / 2 = 0.5 in x and (0 + 3) / 2 = 1.5 in y. The
    // sums over three offsets give 0 and 2.
    a.Merge(b);
    EXPECT_EQ(a.overlapped, 3);
    EXPECT_DOUBLE_EQ(a.MeanOffsetX(), 0.0);
    EXPECT_DOUBLE_EQ(a.MeanOffsetY(), 2.0);
    // A tally without overlaps must return 0 rather than divide by its zero count.
    EXPECT_DOUBLE_EQ(OverlapTally().MeanOffsetX(), 0.0);
}

TEST(EvalOverlap, OneTrackBoxCoversOneObjectOnly)
{
    // Two objects side by side and a single track box on the first: the
    // second must not borrow it.
    std::vector<GtEntry> truth = {Gt(1, 1, 0, 0), Gt(1, 2, 5, 0)};
    // This box also overlaps the second object with IoU 50 / 150. Picking the best track for each
    // object on its own would therefore credit it twice.
    std::vector<TrackEntry> tracks = {Tr(1, 3, 0, 0)};
    SequenceScore score = ScoreSequence(truth, tracks);
    ASSERT_EQ(score.objects.size(), 2u);
    EXPECT_DOUBLE_EQ(score.objects[0].meanIou, 1.0);
    EXPECT_DOUBLE_EQ(score.objects[1].meanIou, 0.0);
    EXPECT_EQ(score.objects[1].overlap.withinPixels, 0);
}

TEST(EvalOverlap, BoxChoiceAndLabelGroups)
{
    std::vector<GtEntry> truth = {Gt(1, 1, 0, 0, 10, 10, 2)};
    TrackEntry track = Tr(1, 4, 0, 0, 10, 10, 3);  // dog body over a cat body: same group
    // Moving the smoothed box away from the truth makes the two box choices give opposite scores
    // for the same row.
    track.smooth = {50, 50, 10, 10};
    std::vector<TrackEntry> tracks = {track};

    ScoreOptions rect;
    rect.box = BoxChoice::TRACKER;
    EXPECT_DOUBLE_EQ(ScoreSequence(truth, tracks, rect).objects[0].meanIou, 1.0);
    EXPECT_DOUBLE_EQ(ScoreSequence(truth, tracks).objects[0].meanIou, 0.0);

    tracks[0].label = 22;  // a head box does not cover a body
    EXPECT_DOUBLE_EQ(ScoreSequence(truth, tracks, rect).objects[0].meanIou, 0.0);
    // The label group limits the identity matching as well as the overlap score, so the same pair
    // is refused in both.
    EXPECT_EQ(ScoreSequence(truth, tracks, rect).mot.matches, 0);
    // With group matching off the labels no longer matter, and the head label on a body box scores
    // fully again.
    rect.matchLabelGroups = false;
    EXPECT_DOUBLE_EQ(ScoreSequence(truth, tracks, rect).objects[0].meanIou, 1.0);
}

TEST(EvalMot, CrossingTracksThatSwapIds)
{
    // Objects 1 and 2 are followed by tracks 10 and 11, which swap at frame 3.
    std::vector<GtEntry> truth;
    std::vector<TrackEntry> tracks;
    for (int f = 1; f <= 4; ++f) {
        truth.push_back(Gt(f, 1, 0, 0));
        truth.push_back(Gt(f, 2, 100, 0));
        tracks.push_back(Tr(f, f <= 2 ? 10 : 11, 0, 0));
        tracks.push_back(Tr(f, f <= 2 ? 11 : 10, 100, 0));
    }
    MotTally mot = ScoreSequence(truth, tracks).mot;
    EXPECT_EQ(mot.gtBoxes, 8);
    EXPECT_EQ(mot.matches, 8);
    // Each object changes track once, at frame 3. Frame 4 is compared with the new ids and adds
    // nothing, so MOTA is 1 - 2 / 8.
    EXPECT_EQ(mot.idSwitches, 2);
    EXPECT_DOUBLE_EQ(mot.Mota(), 0.75);
    // Over the whole sequence an object can be paired with one track id, which covers two of its
    // four frames. That gives 2 + 2 = 4, and IDF1 = 2 * 4 / (8 + 8).
    EXPECT_EQ(mot.idtp, 4);
    EXPECT_DOUBLE_EQ(mot.Idf1(), 0.5);
}

TEST(EvalMot, KeepsThePreviousPairWhileItHolds)
{
    // Frame 2 offers a better-overlapping new track 11; the old pair with
    // track 10 still has IoU >= 0.5, so it stays and 11 is a false positive.
    std::vector<GtEntry> truth = {Gt(1, 1, 0, 0, 100, 100), Gt(2, 1, 0, 0, 100, 100)};
    // In frame 2 track 10 is shifted by 25 px, an IoU of 7500 / 12500 = 0.6, while track 11
    // reaches about 0.96. Matching each frame afresh would take 11 and count a switch.
    std::vector<TrackEntry> tracks = {Tr(1, 10, 20, 0, 100, 100), Tr(2, 10, 25, 0, 100, 100),
                                      Tr(2, 11, 2, 0, 100, 100)};
    MotTally mot = ScoreSequence(truth, tracks).mot;
    EXPECT_EQ(mot.idSwitches, 0);
    EXPECT_EQ(mot.falsePositives, 1);
    EXPECT_EQ(mot.misses, 0);
    EXPECT_DOUBLE_EQ(mot.Mota(), 0.5);
}

struct GapCase {
    const char* name;
    int32_t idAfterGap;
    int64_t switches;
};

TEST(EvalMot, SwitchesAreCountedAcrossMissedFrames)
{
    const GapCase cases[] = {{"same id after a miss", 10, 0}, {"new id after a miss", 12, 1}};
    for (const GapCase& c : cases) {
        std::vector<GtEntry> truth = {Gt(1, 1, 0, 0), Gt(2, 1, 0, 0), Gt(3, 1, 0, 0),
                                      Gt(4, 1, 0, 0)};
        // The frame 3 box lies away from the object, which makes one miss and one false positive.
        // The last matched id has to survive that miss, or the change to 12 in frame 4 would go
        // unnoticed.
        std::vector<TrackEntry> tracks = {Tr(1, 10, 0, 0), Tr(2, 10, 0, 0), Tr(3, 10, 60, 60),
                                          Tr(4, c.idAfterGap, 0, 0)};
        MotTally mot = ScoreSequence(truth, tracks).mot;
        EXPECT_EQ(mot.idSwitches, c.switches) << c.name;
        EXPECT_EQ(mot.misses, 1) << c.name;
        EXPECT_EQ(mot.falsePositives, 1) << c.name;
        // The miss and the false positive cost 2 of 4 boxes, so MOTA is 0.5 with the same id and
        // 0.25 with the new one.
        EXPECT_NEAR(mot.Mota(), 1.0 - (2.0 + c.switches) / 4.0, 1e-12) << c.name;
    }
}

TEST(EvalMot, Idf1AssignsIdsForTheWholeSequence)
{
    // Object 1: track 10 for frames 1-3, track 11 for frames 4-5; object 2
    // appears at frame 4 under track 10. Greedy pairing 1-10 gives 3 frames;
    // the optimum 1-11 plus 2-10 gives 4.
    std::vector<GtEntry> truth;
    std::vector<TrackEntry> tracks;
    for (int f = 1; f <= 5; ++f) {
        truth.push_back(Gt(f, 1, 0, 0));
        tracks.push_back(Tr(f, f <= 3 ? 10 : 11, 0, 0));
        if (f >= 4) {
            truth.push_back(Gt(f, 2, 100, 0));
            tracks.push_back(Tr(f, 10, 100, 0));
        }
    }
    SequenceScore score = ScoreSequence(truth, tracks);
    EXPECT_EQ(score.mot.idtp, 4);
    EXPECT_DOUBLE_EQ(score.mot.Idf1(), 2.0 * 4 / (7 + 7));
    ASSERT_EQ(score.objects.size(), 2u);
    // Object 1 is given track 11 although track 10 followed it for longer, because track 10 is
    // worth more to the total when paired with object 2.
    EXPECT_EQ(score.objects[0].idfTrack, 11);
    EXPECT_EQ(score.objects[1].idfTrack, 10);
}

// One animal labelled the common way: head and body under one object id.
// Each part is an object of its own, followed by its own track, so there is
// nothing to switch.
TEST(EvalMot, AHeadAndABodyThatShareAnIdAreTwoObjects)
{
    std::vector<GtEntry> truth;
    std::vector<TrackEntry> tracks;
    for (int f = 0; f < 6; ++f) {
        truth.push_back(Gt(f, 1, 10, 10, 10, 10, 22));
        truth.push_back(Gt(f, 1, 0, 20, 40, 30, 2));
        // The tracker reports the body first on odd frames.
        TrackEntry head = Tr(f, 7, 10, 10, 10, 10, 22);
        TrackEntry body = Tr(f, 8, 0, 20, 40, 30, 2);
        // Swapping the row order from frame to frame shows that matching does not lean on the
        // order in which the tracks arrive.
        tracks.push_back(f % 2 ? body : head);
        tracks.push_back(f % 2 ? head : body);
    }
    SequenceScore score = ScoreSequence(truth, tracks);
    EXPECT_EQ(score.mot.idSwitches, 0);
    EXPECT_EQ(score.mot.matches, 12);
    EXPECT_DOUBLE_EQ(score.mot.Idf1(), 1.0);
    ASSERT_EQ(score.objects.size(), 2u);
    // The score lists label 2 before label 22 for the same object id, although the truth rows give
    // the head first.
    EXPECT_EQ(score.objects[0].label, 2);
    EXPECT_EQ(score.objects[0].idfTrack, 8);
    EXPECT_EQ(score.objects[1].label, 22);
    EXPECT_EQ(score.objects[1].idfTrack, 7);
    EXPECT_EQ(score.objects[0].overlap.frames, 6);
    // Even perfect boxes miss one step, since an IoU of 1 is not above the last threshold of 1.0.
    // The best possible area is therefore 20 / 21.
    EXPECT_DOUBLE_EQ(score.overlap.SuccessAuc(), (SUCCESS_STEPS - 1.0) / SUCCESS_STEPS);

    // A tracker that reports both parts under one track id does not switch
    // either: its head and body boxes are two tracks.
    for (TrackEntry& row : tracks) {
        row.trackId = 5;
    }
    SequenceScore shared = ScoreSequence(truth, tracks);
    EXPECT_EQ(shared.mot.idSwitches, 0);
    EXPECT_DOUBLE_EQ(shared.mot.Idf1(), 1.0);
}

TEST(EvalInputs, RepeatedRowsAndForeignLabelsAreWarnedAbout)
{
    std::vector<GtEntry> truth = {Gt(0, 1, 0, 0, 10, 10, 22), Gt(0, 1, 50, 0, 10, 10, 2),
                                  Gt(1, 1, 0, 0, 10, 10, 22)};
    std::vector<TrackEntry> tracks = {Tr(0, 1, 0, 0)};
    EXPECT_TRUE(ScoreInputWarnings(truth, tracks).empty())
        << "a head and a body of one id in one frame are no repeat";

    // Label 23 repeats the existing label 22 row because both belong to one group. The repeat
    // check compares groups, not exact labels.
    truth.push_back(Gt(1, 1, 3, 0, 10, 10, 23));  // a second head of object 1 in frame 1
    truth.push_back(Gt(2, 2, 0, 0, 10, 10, 17));
    tracks.push_back(Tr(2, 4, 0, 0, 10, 10, 1));
    tracks.push_back(Tr(3, 4, 0, 0, 10, 10, 1));
    tracks.push_back(Tr(3, 4, 40, 0, 10, 10, 1));  // track 4 twice in frame 3
    std::vector<std::string> warnings = ScoreInputWarnings(truth, tracks);
    // The order is part of what is checked: repeated truth rows, repeated track rows, then foreign
    // labels in the truth and in the tracks.
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_NE(warnings[0].find("1 ground-truth rows repeat"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("frame 1 object 1 label 23"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("1 track rows repeat a (frame, track_id"), std::string::npos)
        << warnings[1];
    EXPECT_NE(warnings[1].find("frame 3 track 4 label 1"), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[2].find("1 ground-truth rows have labels other than"), std::string::npos)
        << warnings[2];
    EXPECT_NE(warnings[2].find("(17; first in frame 2)"), std::string::npos) << warnings[2];
    // Rows are counted, not distinct tracks, so the repeated row of track 4 is included in the
    // three.
    EXPECT_NE(warnings[3].find("3 track rows"), std::string::npos) << warnings[3];
}

TEST(EvalInputs, TruthPastTheClipIsLeftOut)
{
    // A clip of 10 frames holds frames 0 to 9, so 9 stays and 10 goes. The rows are deliberately
    // not sorted by frame, and the ones that remain keep their order: 0, 9, 4.
    std::vector<GtEntry> truth = {Gt(0, 1, 0, 0), Gt(9, 1, 0, 0), Gt(10, 1, 0, 0), Gt(4, 2, 0, 0),
                                  Gt(12, 2, 0, 0)};
    EXPECT_EQ(DropTruthPastClip(10, &truth), 2u);
    ASSERT_EQ(truth.size(), 3u);
    EXPECT_EQ(truth[0].frame, 0);
    EXPECT_EQ(truth[1].frame, 9);
    EXPECT_EQ(truth[2].frame, 4);
}

TEST(EvalMot, EmptyInputsScoreWithoutDividingByZero)
{
    // With neither truth nor tracks each ratio has a zero denominator, and the scores are defined
    // as 0 instead of NaN.
    SequenceScore none = ScoreSequence({}, {});
    EXPECT_EQ(none.mot.gtBoxes, 0);
    EXPECT_DOUBLE_EQ(none.mot.Mota(), 0.0);
    EXPECT_DOUBLE_EQ(none.mot.Idf1(), 0.0);
    EXPECT_DOUBLE_EQ(none.overlap.SuccessAuc(), 0.0);

    SequenceScore onlyTracks = ScoreSequence({}, {Tr(1, 1, 0, 0)});
    EXPECT_EQ(onlyTracks.mot.falsePositives, 1);
    SequenceScore onlyTruth = ScoreSequence({Gt(1, 1, 0, 0)}, {});
    EXPECT_EQ(onlyTruth.mot.misses, 1);
    // This 0 comes from the formula, 1 - 1 miss / 1 box, unlike the one for empty input above.
    EXPECT_DOUBLE_EQ(onlyTruth.mot.Mota(), 0.0);
}

}  // namespace
}  // namespace tkeval

#endif  // MULTITRACK_HAVE_EVAL
