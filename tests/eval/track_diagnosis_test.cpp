// What the report says about the library's tracks: coverage, the frames
// before the first track and after a loss, and each change of track.
#if defined(MULTITRACK_HAVE_EVAL)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/eval/track_diagnosis.h"

namespace {

using tkeval::Box;
using tkeval::DetEntry;
using tkeval::GtEntry;
using tkeval::TrackEntry;

TrackEntry Track(int32_t frame, int32_t id, Box box, int32_t frameCnt, float confidence)
{
    TrackEntry e;
    e.frame = frame;
    e.trackId = id;
    e.label = 22;
    e.rect = box;
    e.smooth = box;
    e.frameCnt = frameCnt;
    e.confidence = confidence;
    return e;
}

TEST(TrackDiagnosis, CoverageLossesAndTrackChanges)
{
    const Box pet = {100, 100, 40, 40};
    std::vector<GtEntry> truth;
    for (int32_t f = 0; f < 10; ++f) {
        truth.push_back({f, 1, 23, pet});  // a head of another label: same kind
    }
    std::vector<std::vector<DetEntry>> detections(10);
    // Two detections too far apart to confirm a candidate, then one that does.
    detections[0].push_back({0, 22, {100, 100, 40, 40}, 1.0f, 1});
    detections[1].push_back({1, 22, {130, 100, 40, 40}, 1.0f, 1});
    detections[2].push_back({2, 22, {100, 100, 40, 40}, 1.0f, 1});
    std::vector<TrackEntry> tracks;
    for (int32_t f = 2; f <= 4; ++f) {
        tracks.push_back(Track(f, 1, pet, f - 1, 0.8f));
    }
    tracks.push_back(Track(5, 1, {300, 100, 40, 40}, 4, 0.3f));  // drifted off
    for (int32_t f = 7; f <= 9; ++f) {
        tracks.push_back(Track(f, 2, pet, f - 6, 0.9f));
    }
    const std::string text = tkeval::DiagnoseTracks(truth, tracks, detections);
    EXPECT_NE(text.find("pet 1 (head): covered in 6 of 10 frames (mean IoU 1.00)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("2 before a track first covered it (1 of 1 pairs of its consecutive "
                        "detections overlapped below the candidate's IoU 0.2)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("2 uncovered after it was first covered"), std::string::npos) << text;
    EXPECT_NE(text.find("frame 7: track 1 -> 2 (track 1 was given up after frame 5, 3 frames "
                        "after its last training, at confidence 0.30 and IoU 0.00 with the pet)"),
              std::string::npos)
        << text;
}

TEST(TrackDiagnosis, ATrackThatTakesAnotherPetIsToldApart)
{
    const Box left = {0, 0, 40, 40};
    const Box right = {200, 0, 40, 40};
    std::vector<GtEntry> truth;
    for (int32_t f = 0; f < 4; ++f) {
        truth.push_back({f, 1, 22, left});
        truth.push_back({f, 2, 22, right});
    }
    // Track 1 follows pet 1, then jumps to pet 2; track 2 takes over pet 1.
    std::vector<TrackEntry> tracks = {Track(0, 1, left, 1, 1.0f),  Track(1, 1, left, 2, 0.9f),
                                      Track(2, 1, right, 3, 0.8f), Track(3, 1, right, 4, 0.8f),
                                      Track(2, 2, left, 1, 1.0f),  Track(3, 2, left, 2, 0.9f)};
    const std::string text = tkeval::DiagnoseTracks(truth, tracks, {});
    EXPECT_NE(text.find("frame 2: track 1 -> 2 (track 1 had left the pet and was reported "
                        "elsewhere until frame 3)"),
              std::string::npos)
        << text;
}

TEST(TrackDiagnosis, APetNeverCoveredAndOneOutOfView)
{
    std::vector<GtEntry> truth = {{0, 4, 2, {10, 10, 20, 20}}, {1, 4, 2, {12, 10, 20, 20}}};
    // A head box over the body does not cover it; the body track ends where
    // the pet is no longer in view.
    std::vector<TrackEntry> tracks = {Track(0, 3, {10, 10, 20, 20}, 1, 1.0f)};
    const std::string text = tkeval::DiagnoseTracks(truth, tracks, {});
    EXPECT_NE(text.find("pet 4 (body): covered in 0 of 2 frames, 2 before a track first covered "
                        "it"),
              std::string::npos)
        << text;
}

}  // namespace

#endif
