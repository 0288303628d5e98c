// The CPU executor under the library's own tracker: a scene moved by whole
// feature cells gives a response peak at (12 + dx, 12 + dy) and a box moved
// by dx x 4 x mScale pixels; a scene scaled by 0.926 or 1.08 is picked by the
// scale search.
// Built with the host executor only (host/ can be switched off).
#if defined(MULTITRACK_HAVE_HOST)

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "host/cpu_kel_executor.h"
#include "host/kel_buffer_pool.h"
#include "host/patch_sampler.h"
#include "host_test_support.h"
#include "platform/tk_log.h"
#include "target/tracked_target.h"
#include "test_support/capture_sink.h"
#include "test_support/tracked_target_peer.h"
#include "tracker/multi_tracker.h"

namespace tkhosttest {
namespace {

using Tracking::Complex;
using Tracking::PLANE_SIZE;

constexpr int32_t W = 480;
constexpr int32_t H = 360;

// Forwards to the CPU executor and keeps the scale-1 spectrum of every
// detection (mode 1 or 3) at batch position 0.
class RecordingExecutor : public KelExecutor {
public:
    RecordingExecutor() : mInner(tkhost::CpuKelExecutor::Create()) {}

    int32_t Execute(int32_t op, std::vector<KelParam>* params) override
    {
        int32_t result = mInner->Execute(op, params);
        const KelParam& modes = (*params)[6];
        int32_t mode = 0;
        memcpy(&mode, reinterpret_cast<const void*>(static_cast<uintptr_t>(modes.addr)), 4);
        if (result == 0 && mode != KEL_MODE_TRAIN) {
            memcpy(detection.data(),
                   reinterpret_cast<const void*>(static_cast<uintptr_t>((*params)[16].addr)),
                   sizeof(detection));
        }
        results.push_back(result);
        return result;
    }

    std::array<Complex, PLANE_SIZE> detection = {};
    std::vector<int32_t> results;

private:
    std::shared_ptr<tkhost::CpuKelExecutor> mInner;
};

// A textured scene: blurred colour noise with structure at every scale the
// windows see.
cv::Mat Scene()
{
    cv::Mat noise(H, W, CV_8UC3);
    cv::RNG rng(11);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.5);
    cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
    return smooth;
}

// The scene moved right by dx and down by dy and scaled by `scale` about
// (cx, cy), as the camera would see it.
std::vector<uint8_t> Moved(const cv::Mat& scene, double dx, double dy, double scale, double cx,
                           double cy)
{
    cv::Mat m = (cv::Mat_<double>(2, 3) << scale, 0, (1 - scale) * cx + dx, 0, scale,
                 (1 - scale) * cy + dy);
    cv::Mat out;
    cv::warpAffine(scene, out, m, scene.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return ToYuv420(out, false);
}

class TrackerContractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tracker.reset(new Tracking::MultiTracker());
        ASSERT_EQ(tracker->Create(), 0);
        pool = tkhost::KelBufferPool::Create(W, H);
        ASSERT_NE(pool, nullptr);
        executor = std::make_shared<RecordingExecutor>();
        input.width = W;
        input.height = H;
        input.kelExecutor = executor;
        for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
            input.kelBuffers[slot] = reinterpret_cast<uintptr_t>(pool->Buffer(slot));
            input.kelHandles[slot] = pool->Handle(slot);
        }
        scene = Scene();
    }

    // Trains on the unmoved scene (and detects in the same frame), then lets
    // the target run.
    void Train(int32_t side, float windowScale)
    {
        frame = Moved(scene, 0, 0, 1.0, 0, 0);
        input.frameData = frame.data();
        if (roi != nullptr) {
            tracker->GiveBackModel(*roi);
        }
        roi.reset(new Tracking::TrackedTarget(nullptr));
        roi->SetWindowScale(windowScale);
        TargetPeer::TrackerState(*roi) = Tracking::TRACKER_INIT;
        TargetPeer::OdRect(*roi) = {W / 2 - side / 2, H / 2 - side / 2, side, side};
        TargetPeer::TrackerRect(*roi) = roi->OdRect();
        rois = {roi.get()};
        tracker->Process(input, rois);
        TargetPeer::TrackerState(*roi) = Tracking::TRACKER_UPDATE;
        roi->AllowModelUpdate(true);
    }

    const Tracking::TrackerModel& Model() const { return *tracker->ModelOf(*roi); }

    // One frame of the running target; returns the scale-1 response peak
    // as (row, column).
    std::pair<int32_t, int32_t> Detect(const std::vector<uint8_t>& next)
    {
        std::array<Complex, PLANE_SIZE> alpha;
        std::copy(Model().alphaSpectrum, Model().alphaSpectrum + PLANE_SIZE, alpha.begin());
        frame = next;
        input.frameData = frame.data();
        tracker->Process(input, rois);
        // The response the tracker reads: IDFT(alpha K) / 576.
        std::vector<Complex> product(PLANE_SIZE);
        for (int32_t i = 0; i < PLANE_SIZE; ++i) {
            const Complex a = alpha[i];
            const Complex k = executor->detection[i];
            product[i] = {a.re * k.re - a.im * k.im, a.re * k.im + k.re * a.im};
        }
        std::array<float, PLANE_SIZE> response = InverseReal(product.data());
        int32_t peak = static_cast<int32_t>(std::max_element(response.begin(), response.end()) -
                                            response.begin());
        return {peak / 24, peak % 24};
    }

    xq::log::CaptureSink quiet;
    std::unique_ptr<Tracking::MultiTracker> tracker;
    std::unique_ptr<tkhost::KelBufferPool> pool;
    std::shared_ptr<RecordingExecutor> executor;
    Tracking::TrackerInput input;
    cv::Mat scene;
    std::vector<uint8_t> frame;
    std::unique_ptr<Tracking::TrackedTarget> roi;
    std::vector<Tracking::TrackedTarget*> rois;
};

TEST_F(TrackerContractTest, WholeCellMotionMovesPeakAndBox)
{
    struct Case {
        int32_t side;
        float windowScale;
        int32_t dx, dy;
    };
    // Cells of 4 x mScale frame pixels: 4 (96-pixel windows), 6 (144) and
    // 4.17 (100, a shift between pixels).
    const Case cases[] = {
        {48, 2.0f, 0, 0},  {48, 2.0f, 2, -1},  {60, 1.6f, 1, 3},
        {72, 2.0f, -3, 2}, {40, 2.5f, -2, -2}, {72, 2.0f, 4, 0},
    };
    for (const Case& c : cases) {
        Train(c.side, c.windowScale);
        ASSERT_EQ(roi->TrackerRect().left, W / 2 - c.side / 2) << "no motion while training";
        const float scale = Model().scale;
        const double cell = 4.0 * scale;
        const TKRect before = roi->TrackerRect();
        std::pair<int32_t, int32_t> peak =
            Detect(Moved(scene, c.dx * cell, c.dy * cell, 1.0, 0, 0));
        const std::string what = "side " + std::to_string(c.side) + ", motion " +
                                 std::to_string(c.dx) + ", " + std::to_string(c.dy);
        EXPECT_EQ(peak.first, 12 + c.dy) << what;
        EXPECT_EQ(peak.second, 12 + c.dx) << what;
        EXPECT_NEAR(roi->TrackerRect().left - before.left, c.dx * cell, 1.0) << what;
        EXPECT_NEAR(roi->TrackerRect().top - before.top, c.dy * cell, 1.0) << what;
        EXPECT_EQ(Model().scale, scale) << what << ": scale 1 wins";
        EXPECT_GT(roi->Confidence(), 0.5f) << what;
    }
    for (int32_t r : executor->results) {
        EXPECT_EQ(r, 0);
    }
}

// The search window of a square box at one scale factor, by the tracker's
// crop rules: factor windowScale x f, centred, left and top truncated and
// made even.
struct Span {
    int32_t left, top, side;
};

Span WindowOf(const Tracking::TrackingRoi& box, float windowScale, float f)
{
    const float factor = windowScale * f;
    const float w = factor * box.width;
    const int32_t x = static_cast<int32_t>(box.x + box.width * 0.5f - w * 0.5f);
    const int32_t y = static_cast<int32_t>(box.y + box.height * 0.5f - w * 0.5f);
    return {x & ~1, y & ~1, static_cast<int32_t>(w)};
}

// The scene scaled by about 1.08 (or 0.926): by the ratio of the search
// window at that factor to the one at 1, about the point that maps the one
// onto the other, so that the window at that factor sees the trained patch.
TEST_F(TrackerContractTest, ScaleSearchPicksTheScaledScene)
{
    for (float factor : {1.08f, 0.926f}) {
        Train(64, 2.0f);
        const float scale = Model().scale;
        const TKRect before = roi->TrackerRect();
        const Span at1 = WindowOf(roi->SearchSquare(), 2.0f, 1.0f);
        const Span atF = WindowOf(roi->SearchSquare(), 2.0f, factor);
        const double f = static_cast<double>(atF.side) / at1.side;
        const double cx = (atF.left - f * at1.left) / (1.0 - f);
        const double cy = (atF.top - f * at1.top) / (1.0 - f);
        Detect(Moved(scene, 0, 0, f, cx, cy));
        EXPECT_FLOAT_EQ(Model().scale, scale * factor) << factor;
        // Each edge is rounded on its own, so the side is within a pixel of the product.
        EXPECT_NEAR(roi->TrackerRect().width, before.width * factor, 1.0) << factor;
        EXPECT_NEAR(roi->TrackerRect().left + roi->TrackerRect().width / 2.0,
                    before.left + before.width / 2.0, 2.0)
            << factor;
    }
}

}  // namespace
}  // namespace tkhosttest

#endif  // MULTITRACK_HAVE_HOST
