// Built only when the evaluation library is part of the build (host tools on).
#if defined(MULTITRACK_HAVE_EVAL)
#include "tools/eval/eval_trackers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <opencv2/imgproc.hpp>

#include "tools/eval/eval_report.h"

namespace tkeval {
namespace {

DetEntry Det(int32_t frame, double x, double y, double w, double h, int32_t label = 22,
             int32_t objectId = -1)
{
    DetEntry d;
    d.frame = frame;
    d.label = label;
    d.box = {x, y, w, h};
    d.objectId = objectId;
    return d;
}

TEST(EvalAssociation, PairsOnlyOverlapsOfTheSameKind)
{
    std::vector<Box> tracks = {{0, 0, 10, 10}, {100, 0, 10, 10}, {200, 0, 10, 10}};
    std::vector<int32_t> labels = {22, 3, 22};
    std::vector<DetEntry> dets = {
        Det(0, 101, 0, 10, 10, 2),   // body on the body track (dog and cat bodies mix)
        Det(0, 1, 0, 10, 10, 3),     // a body over the head track: refused
        Det(0, 205, 0, 10, 10, 23),  // IoU 5*10 / 150 = 0.33: enough
    };
    EXPECT_EQ(AssociateByIou(tracks, labels, dets, 0.3), (std::vector<int>{-1, 0, 2}));
    EXPECT_EQ(AssociateByIou(tracks, labels, dets, 0.4), (std::vector<int>{-1, 0, -1}));
    EXPECT_EQ(AssociateByIou({}, {}, dets, 0.3), std::vector<int>{});
}

// Runs a tracker over frames given as detection lists on a blank picture.
std::vector<TrackEntry> RunOnDetections(EvalTracker* tracker,
                                        const std::vector<std::vector<DetEntry>>& perFrame)
{
    Sequence sequence;
    sequence.width = 160;
    sequence.height = 120;
    sequence.frames.assign(perFrame.size(), cv::Mat(120, 160, CV_8UC3, cv::Scalar(90, 90, 90)));
    sequence.truth.assign(perFrame.size(), {});
    sequence.detections = perFrame;
    std::vector<TrackEntry> tracks;
    std::vector<FrameTiming> timing;
    std::string error;
    EXPECT_TRUE(RunTracker(tracker, sequence, &tracks, &timing, &error)) << error;
    EXPECT_EQ(timing.size(), perFrame.size());
    return tracks;
}

TEST(EvalDetectionHold, HoldsTenFramesThenForgets)
{
    // Detections at frames 0 and 5 (same pet), then at 30 (after expiry).
    std::vector<std::vector<DetEntry>> frames(32);
    frames[0] = {Det(0, 10, 10, 20, 20)};
    frames[5] = {Det(5, 12, 10, 20, 20)};
    frames[30] = {Det(30, 12, 10, 20, 20)};
    auto hold = MakeDetectionHold(10);
    std::vector<TrackEntry> tracks = RunOnDetections(hold.get(), frames);
    std::map<int32_t, int32_t> idOfFrame;
    for (const TrackEntry& t : tracks) {
        EXPECT_EQ(idOfFrame.count(t.frame), 0u) << "two boxes in frame " << t.frame;
        idOfFrame[t.frame] = t.trackId;
    }
    for (int f = 0; f <= 15; ++f) {
        ASSERT_EQ(idOfFrame.count(f), 1u) << f;
        EXPECT_EQ(idOfFrame[f], idOfFrame[0]) << f;
    }
    EXPECT_EQ(idOfFrame.count(16), 0u);  // 11 frames after the last detection
    EXPECT_EQ(idOfFrame.count(29), 0u);
    ASSERT_EQ(idOfFrame.count(30), 1u);
    EXPECT_NE(idOfFrame[30], idOfFrame[0]);
}

// A textured square drifting right over a still, textured picture.
Sequence DriftingSquare(int32_t frames)
{
    Sequence s;
    s.width = 240;
    s.height = 160;
    cv::Mat texture(40, 40, CV_8UC3);
    cv::Mat background(s.height, s.width, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(texture, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(texture, texture, cv::Size(5, 5), 1.0);
    rng.fill(background, cv::RNG::UNIFORM, 60, 180);
    cv::GaussianBlur(background, background, cv::Size(9, 9), 2.0);
    for (int32_t i = 0; i < frames; ++i) {
        cv::Mat frame = background.clone();
        texture.copyTo(frame(cv::Rect(40 + 2 * i, 60, 40, 40)));
        s.frames.push_back(frame);
        GtEntry gt;
        gt.frame = i;
        gt.objectId = 1;
        gt.label = 22;
        gt.box = {40.0 + 2 * i, 60, 40, 40};
        s.truth.push_back({gt});
        s.detections.push_back({});
    }
    return s;
}

TEST(EvalOpencvPeer, FirstDetectionModeStartsOncePerObjectAndFollows)
{
    Sequence s = DriftingSquare(20);
    s.detections[0] = {Det(0, 40, 60, 40, 40, 22, 1)};
    s.detections[4] = {Det(4, 48, 60, 40, 40, 22, 1),     // the same pet again: ignored
                       Det(4, 150, 10, 30, 30, 22, -1)};  // a false box: starts nothing
    for (OpencvKind kind : {OpencvKind::KCF, OpencvKind::CSRT}) {
        auto peer = MakeOpencvPeer(kind, PeerMode::FIRST_DETECTION);
        std::vector<TrackEntry> tracks;
        std::vector<FrameTiming> timing;
        std::string error;
        ASSERT_TRUE(RunTracker(peer.get(), s, &tracks, &timing, &error)) << error;
        std::set<int32_t> ids;
        for (const TrackEntry& t : tracks) {
            ids.insert(t.trackId);
        }
        EXPECT_EQ(ids.size(), 1u) << peer->Name();
        ASSERT_FALSE(tracks.empty());
        const TrackEntry& last = tracks.back();
        EXPECT_EQ(last.frame, 19) << peer->Name();
        EXPECT_GT(Iou(last.rect, s.truth[19][0].box), 0.6) << peer->Name();
    }
}

// Head and body labelled with one object id are two objects: each gets its
// tracker.
TEST(EvalOpencvPeer, FirstDetectionModeStartsTheHeadAndTheBodyOfOneObject)
{
    Sequence s = DriftingSquare(6);
    s.detections[0] = {Det(0, 40, 60, 40, 40, 22, 1), Det(0, 20, 100, 90, 60, 2, 1)};
    auto peer = MakeOpencvPeer(OpencvKind::KCF, PeerMode::FIRST_DETECTION);
    std::vector<TrackEntry> tracks;
    std::vector<FrameTiming> timing;
    std::string error;
    ASSERT_TRUE(RunTracker(peer.get(), s, &tracks, &timing, &error)) << error;
    std::set<int32_t> labels;
    for (const TrackEntry& t : tracks) {
        if (t.frame == 0) {
            labels.insert(t.label);
        }
    }
    EXPECT_EQ(labels, (std::set<int32_t>{2, 22}));
}

TEST(EvalOpencvPeer, RestartModeEndsTracksThatDetectionsNoLongerConfirm)
{
    Sequence s = DriftingSquare(12);
    // The pet is detected on every frame; a false box appears once, at frame 1.
    for (int32_t i = 0; i < 12; ++i) {
        s.detections[static_cast<size_t>(i)] = {Det(i, 40 + 2 * i, 60, 40, 40, 22)};
    }
    s.detections[1].push_back(Det(1, 170, 100, 30, 30, 22));
    auto peer = MakeOpencvPeer(OpencvKind::KCF, PeerMode::RESTART);
    std::vector<TrackEntry> tracks;
    std::vector<FrameTiming> timing;
    std::string error;
    ASSERT_TRUE(RunTracker(peer.get(), s, &tracks, &timing, &error)) << error;
    std::map<int32_t, std::set<int32_t>> framesOfId;
    for (const TrackEntry& t : tracks) {
        framesOfId[t.trackId].insert(t.frame);
    }
    ASSERT_EQ(framesOfId.size(), 2u);
    // The pet keeps one id throughout; the false track lives through frames
    // 1 to 3 and ends on the third frame with detections that miss it.
    EXPECT_EQ(framesOfId.begin()->second.size(), 12u);
    EXPECT_EQ(framesOfId.rbegin()->second, (std::set<int32_t>{1, 2, 3}));
}

TEST(EvalHarness, DetectionsTakeTheIdOfTheTruthTheyCover)
{
    std::vector<GtEntry> truth(2);
    truth[0].objectId = 4;
    truth[0].label = 22;
    truth[0].box = {0, 0, 20, 20};
    truth[1].objectId = 9;
    truth[1].label = 3;
    truth[1].box = {50, 0, 20, 20};
    std::vector<DetEntry> dets = {Det(0, 51, 1, 20, 20, 2), Det(0, 100, 100, 5, 5),
                                  Det(0, 1, 0, 20, 20, 23)};
    AttachObjectIds(truth, &dets);
    EXPECT_EQ(dets[0].objectId, 9);
    EXPECT_EQ(dets[1].objectId, -1);
    EXPECT_EQ(dets[2].objectId, 4);
}

TEST(EvalHarness, LinkedDetectionsBecomeObjectsUntilAFrameIsMissing)
{
    std::vector<DetEntry> dets = {
        Det(0, 0, 0, 20, 20, 3), Det(0, 100, 0, 20, 20, 3),  // two dogs
        Det(1, 2, 0, 20, 20, 3), Det(1, 102, 0, 20, 20, 3),
        Det(2, 4, 0, 20, 20, 3),  // the second one unseen
        Det(4, 6, 0, 20, 20, 3),  // frame 3 has no box at all
    };
    std::vector<GtEntry> truth = LinkDetections(dets);
    ASSERT_EQ(truth.size(), dets.size());
    std::map<int32_t, std::set<int32_t>> idsOfFrame;
    for (const GtEntry& gt : truth) {
        idsOfFrame[gt.frame].insert(gt.objectId);
    }
    EXPECT_EQ(idsOfFrame[0], idsOfFrame[1]);
    EXPECT_EQ(idsOfFrame[0].size(), 2u);
    EXPECT_EQ(idsOfFrame[2].size(), 1u);
    EXPECT_EQ(idsOfFrame[0].count(*idsOfFrame[2].begin()), 1u);
    EXPECT_EQ(idsOfFrame[0].count(*idsOfFrame[4].begin()), 0u);  // the chain broke at frame 3
}

}  // namespace
}  // namespace tkeval

#endif  // MULTITRACK_HAVE_EVAL
