#include "tools/eval/scorer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <dlib/optimization/max_cost_assignment.h>

namespace tkeval {
namespace {

// Weight scale of an IoU in the integer assignment problems.
constexpr double IOU_SCALE = 1e6;
// Added to every admissible MOT pair so that more pairs beat higher IoU.
constexpr int64_t PAIR_BONUS = int64_t{1} << 32;

const Box& Chosen(const TrackEntry& entry, BoxChoice choice)
{
    return choice == BoxChoice::SMOOTHED ? entry.smooth : entry.rect;
}

struct FrameRows {
    std::vector<const GtEntry*> truth;
    std::vector<const TrackEntry*> tracks;
};

bool SameGroup(int32_t a, int32_t b, const ScoreOptions& options)
{
    return !options.matchLabelGroups || LabelGroup(a) == LabelGroup(b);
}

}  // namespace

double Iou(const Box& a, const Box& b)
{
    double areaA = a.Area();
    double areaB = b.Area();
    if (areaA <= 0.0 || areaB <= 0.0) {
        return 0.0;
    }
    double w = std::min(a.Right(), b.Right()) - std::max(a.x, b.x);
    double h = std::min(a.Bottom(), b.Bottom()) - std::max(a.y, b.y);
    if (w <= 0.0 || h <= 0.0) {
        return 0.0;
    }
    double inter = w * h;
    return inter / (areaA + areaB - inter);
}

double CentreDistance(const Box& a, const Box& b)
{
    return std::hypot(a.CentreX() - b.CentreX(), a.CentreY() - b.CentreY());
}

int32_t LabelGroup(int32_t label)
{
    if (label == 22 || label == 23) {
        return 22;
    }
    if (label == 2 || label == 3) {
        return 2;
    }
    return label;
}

void OverlapTally::Add(double iou, double centreError)
{
    ++frames;
    if (centreError <= PRECISION_PIXELS) {
        ++withinPixels;
    }
    for (int i = 0; i < SUCCESS_STEPS; ++i) {
        double threshold = static_cast<double>(i) / (SUCCESS_STEPS - 1);
        if (iou > threshold) {
            ++above[i];
        }
    }
}

void OverlapTally::Merge(const OverlapTally& other)
{
    frames += other.frames;
    withinPixels += other.withinPixels;
    for (int i = 0; i < SUCCESS_STEPS; ++i) {
        above[i] += other.above[i];
    }
}

std::vector<double> OverlapTally::SuccessCurve() const
{
    std::vector<double> curve(SUCCESS_STEPS, 0.0);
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
    return sum / SUCCESS_STEPS;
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

std::vector<int> MaxWeightAssignment(const std::vector<std::vector<int64_t>>& weights,
                                     size_t columns)
{
    size_t rows = weights.size();
    std::vector<int> result(rows, -1);
    size_t side = std::max(rows, columns);
    if (rows == 0 || columns == 0) {
        return result;
    }
    dlib::matrix<int64_t> cost(static_cast<long>(side), static_cast<long>(side));
    cost = 0;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns && c < weights[r].size(); ++c) {
            cost(static_cast<long>(r), static_cast<long>(c)) = std::max<int64_t>(weights[r][c], 0);
        }
    }
    std::vector<long> assignment = dlib::max_cost_assignment(cost);
    for (size_t r = 0; r < rows; ++r) {
        long c = assignment[r];
        if (c >= 0 && static_cast<size_t>(c) < columns &&
            c < static_cast<long>(weights[r].size()) && weights[r][static_cast<size_t>(c)] > 0) {
            result[r] = static_cast<int>(c);
        }
    }
    return result;
}

SequenceScore ScoreSequence(const std::vector<GtEntry>& truth,
                            const std::vector<TrackEntry>& tracks, const ScoreOptions& options)
{
    std::map<int32_t, FrameRows> frames;
    for (const GtEntry& row : truth) {
        frames[row.frame].truth.push_back(&row);
    }
    for (const TrackEntry& row : tracks) {
        frames[row.frame].tracks.push_back(&row);
    }

    SequenceScore score;
    std::map<int32_t, ObjectScore> objects;
    std::map<int32_t, double> iouSums;
    std::map<int32_t, int32_t> previousPair;  // object id -> track id of the last frame
    std::map<int32_t, int32_t> lastPair;      // object id -> track id it was last paired with
    std::map<std::pair<int32_t, int32_t>, int64_t> pairFrames;  // (object, track) -> IDTP frames
    std::set<int32_t> trackIds;

    for (const auto& [frame, rows] : frames) {
        (void)frame;
        const size_t nt = rows.truth.size();
        const size_t nh = rows.tracks.size();
        std::vector<std::vector<double>> iou(nt, std::vector<double>(nh, 0.0));
        for (size_t i = 0; i < nt; ++i) {
            for (size_t j = 0; j < nh; ++j) {
                if (SameGroup(rows.truth[i]->label, rows.tracks[j]->label, options)) {
                    iou[i][j] = Iou(rows.truth[i]->box, Chosen(*rows.tracks[j], options.box));
                }
            }
        }
        for (size_t j = 0; j < nh; ++j) {
            trackIds.insert(rows.tracks[j]->trackId);
        }

        // Single-object overlap: one box per object, the most IoU in total.
        std::vector<std::vector<int64_t>> overlapWeights(nt, std::vector<int64_t>(nh, 0));
        for (size_t i = 0; i < nt; ++i) {
            for (size_t j = 0; j < nh; ++j) {
                overlapWeights[i][j] = static_cast<int64_t>(std::llround(iou[i][j] * IOU_SCALE));
            }
        }
        std::vector<int> overlapPair = MaxWeightAssignment(overlapWeights, nh);
        for (size_t i = 0; i < nt; ++i) {
            const GtEntry& gt = *rows.truth[i];
            ObjectScore& object = objects[gt.objectId];
            object.objectId = gt.objectId;
            object.label = gt.label;
            int j = overlapPair[i];
            double value = j >= 0 ? iou[i][static_cast<size_t>(j)] : 0.0;
            double error = j >= 0 ? CentreDistance(gt.box, Chosen(*rows.tracks[j], options.box))
                                  : std::numeric_limits<double>::infinity();
            object.overlap.Add(value, error);
            iouSums[gt.objectId] += value;
        }

        // CLEAR MOT: keep last frame's pairs that still hold, then assign.
        std::vector<int> motPair(nt, -1);
        std::vector<bool> trackTaken(nh, false);
        for (size_t i = 0; i < nt; ++i) {
            auto previous = previousPair.find(rows.truth[i]->objectId);
            if (previous == previousPair.end()) {
                continue;
            }
            for (size_t j = 0; j < nh; ++j) {
                if (!trackTaken[j] && rows.tracks[j]->trackId == previous->second &&
                    iou[i][j] >= MOT_IOU) {
                    motPair[i] = static_cast<int>(j);
                    trackTaken[j] = true;
                    break;
                }
            }
        }
        std::vector<std::vector<int64_t>> motWeights(nt, std::vector<int64_t>(nh, 0));
        for (size_t i = 0; i < nt; ++i) {
            for (size_t j = 0; motPair[i] < 0 && j < nh; ++j) {
                if (!trackTaken[j] && iou[i][j] >= MOT_IOU) {
                    motWeights[i][j] =
                        PAIR_BONUS + static_cast<int64_t>(std::llround(iou[i][j] * IOU_SCALE));
                }
            }
        }
        std::vector<int> fresh = MaxWeightAssignment(motWeights, nh);
        std::map<int32_t, int32_t> currentPair;
        for (size_t i = 0; i < nt; ++i) {
            int32_t objectId = rows.truth[i]->objectId;
            if (motPair[i] < 0 && fresh[i] >= 0) {
                motPair[i] = fresh[i];
                trackTaken[static_cast<size_t>(fresh[i])] = true;
                auto last = lastPair.find(objectId);
                int32_t trackId = rows.tracks[static_cast<size_t>(fresh[i])]->trackId;
                if (last != lastPair.end() && last->second != trackId) {
                    ++score.mot.idSwitches;
                }
            }
            if (motPair[i] >= 0) {
                size_t j = static_cast<size_t>(motPair[i]);
                ++score.mot.matches;
                score.mot.iouSum += iou[i][j];
                currentPair[objectId] = rows.tracks[j]->trackId;
                lastPair[objectId] = rows.tracks[j]->trackId;
            } else {
                ++score.mot.misses;
            }
        }
        for (size_t j = 0; j < nh; ++j) {
            if (!trackTaken[j]) {
                ++score.mot.falsePositives;
            }
        }
        previousPair = std::move(currentPair);
        score.mot.gtBoxes += static_cast<int64_t>(nt);
        score.mot.trackBoxes += static_cast<int64_t>(nh);

        // IDF1 evidence: every frame where an object and a track overlap.
        for (size_t i = 0; i < nt; ++i) {
            std::set<int32_t> counted;
            for (size_t j = 0; j < nh; ++j) {
                int32_t trackId = rows.tracks[j]->trackId;
                if (iou[i][j] >= MOT_IOU && counted.insert(trackId).second) {
                    ++pairFrames[{rows.truth[i]->objectId, trackId}];
                }
            }
        }
    }

    // IDF1: one track id per object id for the whole sequence.
    std::vector<int32_t> objectIds;
    for (const auto& [id, object] : objects) {
        (void)object;
        objectIds.push_back(id);
    }
    std::vector<int32_t> trackList(trackIds.begin(), trackIds.end());
    std::vector<std::vector<int64_t>> idWeights(objectIds.size(),
                                                std::vector<int64_t>(trackList.size(), 0));
    for (size_t i = 0; i < objectIds.size(); ++i) {
        for (size_t j = 0; j < trackList.size(); ++j) {
            auto found = pairFrames.find({objectIds[i], trackList[j]});
            if (found != pairFrames.end()) {
                idWeights[i][j] = found->second;
            }
        }
    }
    std::vector<int> idPair = MaxWeightAssignment(idWeights, trackList.size());
    for (size_t i = 0; i < objectIds.size(); ++i) {
        ObjectScore& object = objects[objectIds[i]];
        if (idPair[i] >= 0) {
            object.idfTrack = trackList[static_cast<size_t>(idPair[i])];
            object.idtpFrames = idWeights[i][static_cast<size_t>(idPair[i])];
            score.mot.idtp += object.idtpFrames;
        }
        object.meanIou = object.overlap.frames > 0
                             ? iouSums[objectIds[i]] / static_cast<double>(object.overlap.frames)
                             : 0.0;
        score.overlap.Merge(object.overlap);
        score.objects.push_back(object);
    }
    return score;
}

std::string FormatSequenceScore(const std::string& name, const SequenceScore& score)
{
    std::ostringstream out;
    char line[256];
    out << "sequence " << name << "\n";
    std::snprintf(line, sizeof(line), "%8s %6s %7s %8s %9s %8s %9s %8s\n", "object", "label",
                  "frames", "AUC", "prec@20", "meanIoU", "idfTrack", "IDTP");
    out << line;
    for (const ObjectScore& object : score.objects) {
        std::snprintf(line, sizeof(line), "%8d %6d %7lld %8.3f %9.3f %8.3f %9d %8lld\n",
                      object.objectId, object.label, static_cast<long long>(object.overlap.frames),
                      object.overlap.SuccessAuc(), object.overlap.Precision(), object.meanIou,
                      object.idfTrack, static_cast<long long>(object.idtpFrames));
        out << line;
    }
    const MotTally& mot = score.mot;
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
