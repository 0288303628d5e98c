// Built only when the evaluation library is part of the build (host tools on).
#if defined(MULTITRACK_HAVE_EVAL)
#include "tools/eval/eval_clips.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tkeval {
namespace {

// Checks the rendered evaluation clips: when a schedule lets the detector run, what truth a
// scripted pet leaves in a frame, and which detections follow from it. The fixture loads the
// photographs before each of its tests, and the tests that render pass them with a ClipScript to
// ClipRenderer::Load. Render must come before Detect for a frame, because Detect takes the truth
// and visibility vectors that Render filled. Entry k of the visibility vector belongs to entry k
// of the truth.
TEST(EvalSchedule, DetectorFrames)
{
    // The GAPS rows pin both edges of one pause: frame 4 still runs, 5 does not, 24 is still
    // silent and 25 runs again.
    struct Case {
        DetectorSchedule schedule;
        int32_t frame;
        bool runs;
    } const cases[] = {
        {DetectorSchedule::EVERY_FRAME, 7, true},  {DetectorSchedule::EVERY_THIRD, 0, true},
        {DetectorSchedule::EVERY_THIRD, 1, false}, {DetectorSchedule::EVERY_THIRD, 9, true},
        {DetectorSchedule::GAPS, 4, true},         {DetectorSchedule::GAPS, 5, false},
        {DetectorSchedule::GAPS, 24, false},       {DetectorSchedule::GAPS, 25, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectorRuns(c.schedule, c.frame), c.runs)
            << ScheduleName(c.schedule) << " frame " << c.frame;
    }
}

// The clips need Debian's pet photographs; without them there is nothing to render.
class EvalClip : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        if (!LoadClipPhotos(&mPhotos, &error)) {
            // A skip raised in SetUp keeps the test body from running, so the tests can use
            // mPhotos without checking it.
            GTEST_SKIP() << error;
        }
    }

    // Leaves the object list empty for the caller to fill. Valid frames are 0 to 9, and path
    // positions are pixels of the 320 x 240 picture.
    ClipScript Script() const
    {
        ClipScript s;
        s.name = "test";
        s.frames = 10;
        s.width = 320;
        s.height = 240;
        return s;
    }

    ClipPhotos mPhotos;
};

// The report quotes these: packaged files by name and package, never the
// folder they are installed in.
TEST_F(EvalClip, PhotographsAreNamedByFileAndPackage)
{
    ASSERT_FALSE(mPhotos.sources.empty());
    for (const std::string& source : mPhotos.sources) {
        EXPECT_EQ(source.find('/'), std::string::npos) << source;
        EXPECT_NE(source.find(" ("), std::string::npos) << source;
    }
    EXPECT_EQ(mPhotos.sources[0], "kitten.jpg (python3-pyglet)");
}

TEST_F(EvalClip, TruthFollowsThePathAndLeavesWithThePet)
{
    // A path point reads frame, centre x, centre y, width.
    ClipScript s = Script();
    // Frame 0 at (100, 120), frame 8 out of the picture on the right.
    s.objects = {{"kitten", {{0, 100, 120, 80}, {8, 420, 120, 80}}}};
    ClipRenderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.Load(mPhotos, s, &error)) << error;
    cv::Mat frame;
    std::vector<GtEntry> truth;
    std::vector<double> visible;
    renderer.Render(0, &frame, &truth, &visible);
    ASSERT_EQ(truth.size(), 1u);
    EXPECT_EQ(frame.size(), cv::Size(320, 240));
    EXPECT_EQ(truth[0].label, 22);
    EXPECT_EQ(truth[0].objectId, 1);
    EXPECT_NEAR(truth[0].box.CentreX(), 100, 1.0);
    EXPECT_NEAR(truth[0].box.CentreY(), 120, 1.0);
    EXPECT_NEAR(truth[0].box.w, 80, 1.0);
    EXPECT_GT(visible[0], 0.95);
    // Half way (frame 4, centre 260): inside; frame 8 (centre 420): gone.
    renderer.Render(4, &frame, &truth, &visible);
    ASSERT_EQ(truth.size(), 1u);
    // Positions are interpolated linearly: 100 + (420 - 100) * 4 / 8 = 260.
    EXPECT_NEAR(truth[0].box.CentreX(), 260, 1.0);
    // At centre 420 the 80 px wide pet starts at x = 380, beyond the 320 px picture.
    renderer.Render(8, &frame, &truth, &visible);
    EXPECT_TRUE(truth.empty());
}

TEST_F(EvalClip, HiddenPetsLeaveTheTruthAndHalfHiddenOnesTheDetector)
{
    ClipScript s = Script();
    // A small dog face behind a large cat face: hidden at frame 0, half out
    // from behind it later.
    s.objects = {{"dog_red_face", {{0, 160, 120, 50}, {9, 235, 120, 50}}},
                 {"mackerel", {{0, 160, 120, 150}, {9, 160, 120, 150}}}};
    ClipRenderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.Load(mPhotos, s, &error)) << error;
    cv::Mat frame;
    std::vector<GtEntry> truth;
    std::vector<double> visible;
    renderer.Render(0, &frame, &truth, &visible);
    ASSERT_EQ(truth.size(), 1u);
    // Object ids count from 1 in list order, so this is the cat; the later entry is drawn in
    // front.
    EXPECT_EQ(truth[0].objectId, 2);
    // Keeps the loop from passing without ever having met a partly hidden dog.
    bool sawPartly = false;
    // The dog's centre reaches 235 at frame 9, which is the right edge of the 150 px wide cat (160
    // + 75).
    for (int32_t i = 1; i < s.frames; ++i) {
        renderer.Render(i, &frame, &truth, &visible);
        // With the detector on in every frame, a missing detection can't be blamed on the
        // schedule.
        std::vector<DetEntry> dets =
            renderer.Detect(i, DetectorSchedule::EVERY_FRAME, truth, visible);
        for (size_t k = 0; k < truth.size(); ++k) {
            if (truth[k].objectId != 1) {
                continue;
            }
            bool detected = false;
            for (const DetEntry& d : dets) {
                detected = detected || d.objectId == 1;
            }
            // A pet less than a quarter visible has no truth row; between 0.25 and 0.5 it has one
            // but gets no detection.
            EXPECT_GE(visible[k], 0.25);
            if (visible[k] < 0.5) {
                sawPartly = true;
                EXPECT_FALSE(detected) << "frame " << i;
            }
        }
    }
    EXPECT_TRUE(sawPartly);
}

TEST_F(EvalClip, DetectionsAreRepeatableAndCloseToTheTruth)
{
    ClipScript s = Script();
    s.objects = {{"chelsea", {{0, 100, 100, 90}, {9, 200, 140, 90}}}};
    ClipRenderer a;
    ClipRenderer b;
    std::string error;
    ASSERT_TRUE(a.Load(mPhotos, s, &error) && b.Load(mPhotos, s, &error)) << error;
    int found = 0;
    for (int32_t i = 0; i < s.frames; ++i) {
        cv::Mat fa;
        cv::Mat fb;
        std::vector<GtEntry> ta;
        std::vector<GtEntry> tb;
        std::vector<double> va;
        std::vector<double> vb;
        a.Render(i, &fa, &ta, &va);
        b.Render(i, &fb, &tb, &vb);
        // NORM_INF is the largest single difference, so 0 means that the pictures are identical.
        EXPECT_EQ(cv::norm(fa, fb, cv::NORM_INF), 0.0);
        std::vector<DetEntry> da = a.Detect(i, DetectorSchedule::EVERY_THIRD, ta, va);
        std::vector<DetEntry> db = b.Detect(i, DetectorSchedule::EVERY_THIRD, tb, vb);
        ASSERT_EQ(da.size(), db.size());
        for (size_t k = 0; k < da.size(); ++k) {
            EXPECT_EQ(da[k].box.x, db[k].box.x);
            // Only boxes made from the pet are compared with its truth; others carry another id.
            if (da[k].objectId == 1) {
                ++found;
                EXPECT_EQ(i % 3, 0);
                EXPECT_GT(Iou(da[k].box, ta[0].box), 0.75);
            }
        }
    }
    // The detector runs on frames 0, 3, 6 and 9, so up to two of the four detections may be
    // missing.
    EXPECT_GE(found, 2);
}

TEST_F(EvalClip, EveryStandardAndTimingClipLoads)
{
    std::vector<ClipScript> all = StandardClips();
    std::vector<ClipScript> timing = TimingClips();
    all.insert(all.end(), timing.begin(), timing.end());
    for (const ClipScript& script : all) {
        ClipRenderer renderer;
        std::string error;
        EXPECT_TRUE(renderer.Load(mPhotos, script, &error)) << script.name << ": " << error;
    }
    for (const ClipScript& script : timing) {
        int32_t value = TimingClipValue(script);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (script.name.rfind("count-", 0) == 0) {
            EXPECT_EQ(static_cast<size_t>(value), script.objects.size()) << script.name;
        } else {
            ASSERT_EQ(script.objects.size(), 1u) << script.name;
            // For the other timing clips the value is the pet's width at its first path point.
            EXPECT_EQ(script.objects[0].path[0].width, value) << script.name;
        }
    }
}

}  // namespace
}  // namespace tkeval

#endif  // MULTITRACK_HAVE_EVAL
