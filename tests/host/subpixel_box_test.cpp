// The reported box against exact sub-pixel truth: a photograph rendered at
// fractional positions over another one, detected only in the two frames
// that confirm it and then followed by the tracker alone, through the six
// exported functions with the CPU executor. Whole-pixel arithmetic anywhere
// on the way (the box, the search window, the crop, the smoothing) shows as
// a signed offset that a still target accumulates or keeps.
#if defined(MULTITRACK_HAVE_HOST)

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/cpu_kel_executor.h"
#include "host/kel_buffer_pool.h"
#include "host_test_support.h"
#include "multitracking/multitracking.h"
#include "platform/tk_log.h"
#include "support/test_config.h"
#include "test_support/capture_sink.h"

namespace tkhosttest {
namespace {

constexpr int32_t W = 800;
constexpr int32_t H = 600;
constexpr int32_t FRAMES = 200;
constexpr int32_t PET_HEAD = 22;

// Tracking on, and targets kept without detections for the whole run.
std::string TrackerOnlyConfig(bool motion)
{
    return std::string(
               "<MultiTrackingConfig><AlgoControl>"
               "<item name=\"algoEnable\" value=\"1\"/><item name=\"multiScale\" "
               "value=\"1\"/><item name=\"odKeepFrames\" value=\"1000\"/>"
               "<item name=\"odKeepFramesHighConfidence\" value=\"1000\"/>") +
           (motion ? "<item name=\"motionModel\" value=\"1\"/>" : "") +
           "</AlgoControl></MultiTrackingConfig>";
}

struct BoxCase {
    const char* name;
    bool motion;    // the motion model on
    int32_t side;   // target side, pixels
    double speed;   // pixels a frame along each axis, 0 for a still target
    double startX;  // fractional top-left corner of the first frame
    double startY;
};

struct TruthBox {
    double x, y, w, h;
    double cx() const { return x + w / 2.0; }
    double cy() const { return y + h / 2.0; }
};

// Back and forth along the diagonal at `speed`, turning every 60 frames so
// that the target stays in the frame at every speed.
TruthBox Truth(const BoxCase& c, int32_t t)
{
    const int32_t leg = 60;
    const int32_t phase = t % (2 * leg);
    const double along = phase < leg ? phase : 2 * leg - phase;
    return {c.startX + c.speed * along, c.startY + c.speed * along * 0.75, double(c.side),
            double(c.side)};
}

// Sign of the truth's motion in frame t along x (0 when still or turning).
double MotionSign(const BoxCase& c, int32_t t)
{
    if (c.speed == 0.0 || t == 0) {
        return 0.0;
    }
    const double d = Truth(c, t).x - Truth(c, t - 1).x;
    return d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0);
}

// The texture translated by a fractional offset over the background,
// bilinear, so that the truth is exact to a fraction of a pixel.
cv::Mat Render(const cv::Mat& background, const cv::Mat& texture, const TruthBox& box)
{
    cv::Mat scene = background.clone();
    cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, box.x, 0, 1, box.y);
    cv::warpAffine(texture, scene, shift, scene.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return scene;
}

TKRect Rounded(const TruthBox& b)
{
    return {int32_t(std::lround(b.x)), int32_t(std::lround(b.y)), int32_t(std::lround(b.w)),
            int32_t(std::lround(b.h))};
}

struct BoxErrors {
    int32_t frames = 0;
    double sumX = 0, sumY = 0;  // signed centre error, reported box
    double sumAlong = 0;        // along the motion
    double firstHalfX = 0, secondHalfX = 0, firstHalfY = 0, secondHalfY = 0;
    double worstEdge = 0;  // largest edge error of the reported box
    double smoothSumX = 0, smoothSumY = 0;
    int32_t halfFrames[2] = {0, 0};
    double MeanX() const { return sumX / frames; }
    double MeanY() const { return sumY / frames; }
};

// The error the library adds: the centre against the truth, less the error
// of the whole-pixel detection that the target was confirmed from.
void Accumulate(BoxErrors& e, const BoxCase& c, int32_t t, const TKTrackRslt& r)
{
    const TruthBox truth = Truth(c, t);
    const TruthBox confirmed = Truth(c, 1);
    const TKRect given = Rounded(confirmed);
    const double givenX = given.left + given.width / 2.0 - confirmed.cx();
    const double givenY = given.top + given.height / 2.0 - confirmed.cy();
    const double cx = r.rect.left + r.rect.width / 2.0;
    const double cy = r.rect.top + r.rect.height / 2.0;
    const double ex = cx - truth.cx() - givenX;
    const double ey = cy - truth.cy() - givenY;
    ++e.frames;
    e.sumX += ex;
    e.sumY += ey;
    e.sumAlong += ex * MotionSign(c, t);
    const int half = t < FRAMES / 2 ? 0 : 1;
    ++e.halfFrames[half];
    (half == 0 ? e.firstHalfX : e.secondHalfX) += ex;
    (half == 0 ? e.firstHalfY : e.secondHalfY) += ey;
    const double edges[4] = {r.rect.left - truth.x, r.rect.top - truth.y,
                             r.rect.left + r.rect.width - (truth.x + truth.w),
                             r.rect.top + r.rect.height - (truth.y + truth.h)};
    for (double d : edges) {
        e.worstEdge = std::max(e.worstEdge, std::fabs(d));
    }
    e.smoothSumX += r.smoothRect.left + r.smoothRect.width / 2.0 - truth.cx() - givenX;
    e.smoothSumY += r.smoothRect.top + r.smoothRect.height / 2.0 - truth.cy() - givenY;
}

class SubpixelBox : public ::testing::TestWithParam<BoxCase> {};

BoxErrors TrackClip(const BoxCase& c, const cv::Mat& background, const cv::Mat& photo)
{
    cv::Mat texture;
    cv::resize(photo, texture, cv::Size(c.side, c.side), 0, 0, cv::INTER_AREA);
    std::unique_ptr<tkhost::KelBufferPool> pool = tkhost::KelBufferPool::Create(W, H);
    std::shared_ptr<tkhost::CpuKelExecutor> executor = tkhost::CpuKelExecutor::Create();
    BoxErrors errors;
    if (pool == nullptr || executor == nullptr || CreateMultiTrackingAlgo() != 0) {
        ADD_FAILURE() << "setup failed";
        return errors;
    }
    StartMultiTrackingAlgo();
    std::unique_ptr<TKParamIn> in(new TKParamIn());
    std::unique_ptr<TKParamOut> out(new TKParamOut());
    for (int32_t t = 0; t < FRAMES; ++t) {
        const TruthBox truth = Truth(c, t);
        std::vector<uint8_t> frame = ToYuv420(Render(background, texture, truth), false);
        *in = TKParamIn();
        in->width = W;
        in->height = H;
        in->frameData = frame.data();
        in->aiodBuffer = frame.data();
        in->aiodWidth = W;
        in->aiodHeight = H;
        in->zoomRatio = 1.0f;
        if (t < 2) {
            in->odInfo.num = 1;
            in->odInfo.rslt[0].rect = Rounded(truth);
            in->odInfo.rslt[0].label = PET_HEAD;
        }
        in->lastTrackerOut = out->trackInfo;
        pool->Attach(in.get());
        in->kelExecutor = executor;
        EXPECT_EQ(ProcessMultiTrackingAlgo(in.get(), out.get()), 0) << "frame " << t;
        // Frame 1 confirms the target from the rounded detection: its box is
        // that detection, not the tracker's.
        if (t >= 2 && out->trackInfo.num == 1) {
            Accumulate(errors, c, t, out->trackInfo.rslt[0]);
        }
    }
    StopMultiTrackingAlgo();
    DestroyMultiTrackingAlgo();
    return errors;
}

TEST_P(SubpixelBox, CarriesNoOffsetFromWholePixels)
{
    const BoxCase& c = GetParam();
    cv::Mat kitten = Kitten();
    cv::Mat coffee = Coffee();
    if (kitten.empty() || coffee.empty()) {
        GTEST_SKIP() << "photographs missing (python3-pyglet, python3-skimage)";
    }
    tktest::ScopedControlFile control(TrackerOnlyConfig(c.motion));
    if (!tktest::ScopedControlFile::Writable()) {
        GTEST_SKIP() << "the build reads the device's control file";
    }
    xq::log::CaptureSink quiet;
    cv::Mat background;
    cv::resize(coffee, background, cv::Size(W, H), 0, 0, cv::INTER_AREA);
    const BoxErrors e = TrackClip(c, background, kitten);
    ASSERT_EQ(e.frames, FRAMES - 2) << "the target must be reported in every tracked frame";
    const double halfX0 = e.firstHalfX / e.halfFrames[0], halfX1 = e.secondHalfX / e.halfFrames[1];
    const double halfY0 = e.firstHalfY / e.halfFrames[0], halfY1 = e.secondHalfY / e.halfFrames[1];
    if (std::getenv("MULTITRACK_BOX_REPORT") != nullptr) {
        std::printf(
            "%-10s side %3d speed %.1f: mean %+.3f %+.3f halves x %+.3f %+.3f y %+.3f "
            "%+.3f along %+.3f smooth %+.3f %+.3f worst edge %.2f\n",
            c.name, c.side, c.speed, e.MeanX(), e.MeanY(), halfX0, halfX1, halfY0, halfY1,
            e.sumAlong / e.frames, e.smoothSumX / e.frames, e.smoothSumY / e.frames, e.worstEdge);
    }
    RecordProperty("mean_x", std::to_string(e.MeanX()));
    RecordProperty("mean_y", std::to_string(e.MeanY()));
    // Whatever offset there is does not build up over the run.
    EXPECT_LE(std::fabs(halfX1), std::fabs(halfX0) + 0.5);
    EXPECT_LE(std::fabs(halfY1), std::fabs(halfY0) + 0.5);
    if (c.speed == 0.0) {
        EXPECT_LT(std::fabs(e.MeanX()), 0.25);
        EXPECT_LT(std::fabs(e.MeanY()), 0.25);
        EXPECT_LT(std::fabs(e.smoothSumX / e.frames), 0.25);
        EXPECT_LT(std::fabs(e.smoothSumY / e.frames), 0.25);
        EXPECT_LE(e.worstEdge, 1.0);
    }
}

const BoxCase CASES[] = {
    {"still20", false, 20, 0.0, 300.37, 220.71},
    {"still40", false, 40, 0.0, 301.62, 219.18},
    {"still120", false, 120, 0.0, 240.25, 180.5},
    {"still300", false, 300, 0.0, 250.83, 150.29},
    {"slow40", false, 40, 0.3, 200.4, 150.6},
    {"move40", false, 40, 2.0, 120.3, 100.8},
    {"fast40", false, 40, 7.0, 60.7, 60.2},
    {"move120", false, 120, 3.0, 80.45, 60.55},
    {"move20", false, 20, 1.0, 200.1, 200.9},
    {"move300", false, 300, 1.5, 100.66, 50.1},
    {"back120", false, 120, -3.0, 600.45, 460.55},
    // The motion model centres the window where the pet is going.
    {"motionStill120", true, 120, 0.0, 240.25, 180.5},
    {"motionMove40", true, 40, 2.0, 120.3, 100.8},
    {"motionFast40", true, 40, 7.0, 60.7, 60.2},
    {"motionMove120", true, 120, 3.0, 80.45, 60.55},
    {"motionMove300", true, 300, 1.5, 100.66, 50.1},
};

INSTANTIATE_TEST_SUITE_P(Cases, SubpixelBox, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<BoxCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tkhosttest

#endif  // MULTITRACK_HAVE_HOST
