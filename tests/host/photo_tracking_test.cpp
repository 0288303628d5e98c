// End to end through the six exported functions with the CPU executor: a
// photograph of a kitten moves over another photograph along a path, the
// detector reports it in the first two frames and then every 15 frames,
// and every box the library reports in between stays on it.
// Built with the host executor only (host/ can be switched off).
#if defined(MULTITRACK_HAVE_HOST)

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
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

constexpr int32_t W = 640;
constexpr int32_t H = 480;
constexpr int32_t SIDE = 120;
constexpr int32_t FRAMES = 200;
// Over 200 frames this gives detections in frames 0 and 1 and in 15, 30 up to 195, 15 frames in
// all; the other 185 depend on tracking.
constexpr int32_t DETECTION_PERIOD = 15;
constexpr int32_t PET_HEAD = 22;

// Two 120-pixel boxes 10 pixels apart along one axis share 110 * 120 = 13200 of a union of 15600,
// which gives 0.85.
double IoU(const TKRect& a, const TKRect& b)
{
    const double x0 = std::max(a.left, b.left);
    const double y0 = std::max(a.top, b.top);
    const double x1 = std::min(a.left + a.width, b.left + b.width);
    const double y1 = std::min(a.top + a.height, b.top + b.height);
    // Each extent is clamped on its own: for boxes apart on both axes, two negative extents would
    // multiply to a positive overlap.
    const double inter = std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0);
    const double uni =
        static_cast<double>(a.width) * a.height + static_cast<double>(b.width) * b.height - inter;
    // Two empty boxes have no union and count as no overlap instead of dividing by zero.
    return uni > 0.0 ? inter / uni : 0.0;
}

// Where the kitten is in frame t: a Lissajous path, up to 3 pixels a frame
// (a head-width in 40 frames).
TKRect Truth(int32_t t)
{
    const double pi = 3.14159265358979323846;
    // x stays within 190 to 330 and y within 135 to 225, so the 120-pixel square ends at 450 and
    // 345 at most. It must stay inside the frame, since the test cuts this rectangle out of the
    // scene.
    const int32_t x = static_cast<int32_t>(std::lround(260 + 70 * std::sin(2 * pi * t / 150.0)));
    const int32_t y = static_cast<int32_t>(std::lround(180 + 45 * std::sin(2 * pi * t / 97.0)));
    return {x, y, SIDE, SIDE};
}

TEST(PhotoTracking, FollowsAKittenMovingOverAPhotograph)
{
    cv::Mat kitten = Kitten();
    cv::Mat coffee = Coffee();
    if (kitten.empty() || coffee.empty()) {
        GTEST_SKIP() << "photographs missing (python3-pyglet, python3-skimage)";
    }
    // The configuration is put in place before the algorithm is created and stays until the test
    // ends.
    tktest::ScopedControlFile control(tktest::ENABLING_CONFIG);
    if (!tktest::ScopedControlFile::Writable()) {
        GTEST_SKIP() << "the build reads the device's control file";
    }
    xq::log::CaptureSink quiet;
    cv::Mat background, target;
    cv::resize(coffee, background, cv::Size(W, H), 0, 0, cv::INTER_AREA);
    // The kitten shrinks from 512 to 120 pixels; area averaging keeps its fine texture from
    // aliasing.
    cv::resize(kitten, target, cv::Size(SIDE, SIDE), 0, 0, cv::INTER_AREA);

    std::unique_ptr<tkhost::KelBufferPool> pool = tkhost::KelBufferPool::Create(W, H);
    std::shared_ptr<tkhost::CpuKelExecutor> executor = tkhost::CpuKelExecutor::Create();
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(executor, nullptr);
    ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
    ASSERT_EQ(StartMultiTrackingAlgo(), 0);

    // Both blocks live across the loop: the output of one frame is the input history of the next.
    std::unique_ptr<TKParamIn> in(new TKParamIn());
    std::unique_ptr<TKParamOut> out(new TKParamOut());
    int32_t reported = 0;
    double worst = 1.0;
    for (int32_t t = 0; t < FRAMES; ++t) {
        const TKRect truth = Truth(t);
        // A fresh copy for each frame, or the kitten would leave a trail of its earlier positions.
        cv::Mat scene = background.clone();
        target.copyTo(scene(cv::Rect(truth.left, truth.top, SIDE, SIDE)));
        // NV21 bytes that live for this iteration only, so the frame pointers in the block are set
        // again before every call.
        std::vector<uint8_t> frame = ToYuv420(scene, false);

        in->width = W;
        in->height = H;
        in->frameData = frame.data();
        in->aiodBuffer = frame.data();
        in->aiodWidth = W;
        in->aiodHeight = H;
        in->streamType = 0;
        in->zoomRatio = 1.0f;
        in->isZoomIn = 0;
        // The block is reused, so a detection from an earlier frame must be cleared or it would be
        // reported again at its old place.
        in->odInfo = {};
        if (t < 2 || t % DETECTION_PERIOD == 0) {
            in->odInfo.num = 1;
            in->odInfo.rslt[0].rect = truth;
            in->odInfo.rslt[0].label = PET_HEAD;
        }
        // In frame 0 this copies an output that no call has filled yet.
        in->lastTrackerOut = out->trackInfo;
        pool->Attach(in.get());
        in->kelExecutor = executor;
        ASSERT_EQ(ProcessMultiTrackingAlgo(in.get(), out.get()), 0) << "frame " << t;

        const TKTrackInfo& info = out->trackInfo;
        // No box at all is accepted in a single frame; the total after the loop limits how often
        // that may happen.
        ASSERT_LE(info.num, 1) << "frame " << t << ": one target only";
        for (int32_t i = 0; i < info.num; ++i) {
            const double iou = IoU(info.rslt[i].rect, truth);
            worst = std::min(worst, iou);
            // For boxes of the right size, 0.7 allows a shift of 21 pixels along one axis (0.702)
            // but not 22 (0.690).
            EXPECT_GT(iou, 0.7) << "frame " << t << ": box (" << info.rslt[i].rect.left << ", "
                                << info.rslt[i].rect.top << ", " << info.rslt[i].rect.width << ", "
                                << info.rslt[i].rect.height << "), truth (" << truth.left << ", "
                                << truth.top << ")";
            ++reported;
        }
    }
    StopMultiTrackingAlgo();
    DestroyMultiTrackingAlgo();
    // Without this minimum, a run that never reports a box would pass, with the worst overlap
    // still at its starting 1.0.
    EXPECT_GE(reported, 60) << "frames with a reported box";
    RecordProperty("worst_iou", std::to_string(worst));
}

}  // namespace
}  // namespace tkhosttest

#endif  // MULTITRACK_HAVE_HOST
