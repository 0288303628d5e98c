// Initial training: square box, label and label spectrum, batch, frame copy
// and filter coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "platform/tk_log.h"
#include "test_support/capture_sink.h"
#include "tracker/tracker_fixture.h"

namespace tktest {
namespace {

using Tracking::TrackedTarget;
using Tracking::TRACKER_INIT;
using Tracking::TRACKER_UPDATE;
using xq::log::Level;

// Checks what InitTrain leaves behind for a new target: the square search box, the Gaussian label
// and its spectrum, the executor batch, the copied frame and the filter coefficients. The tests
// call InitTrain directly instead of going through Process, so SetUp has to run InitKelParam
// first. Executor output is shaped through executor->custom, which writes into the slots by batch
// position, and the results are then read from the target's model through Peer. The sample buffer
// belongs to the tracker and not to a target, so the label test trains one target at a time.
class InitTrainTest : public TrackerTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since InitKelParam uses its tracker and input.
        TrackerTest::SetUp();
        tracker->InitKelParam(input);
    }
};

// The square's side is the shorter side of the detection, centred along the longer one: for {10,
// 20, 30, 60} the side is 30 and y is 20 + (60 - 30) / 2 = 35. The aspect ratio is width over
// height. The scale is the window's whole pixels over 96, so 31 * 1.6 = 49.6 counts as 49.
TEST_F(InitTrainTest, SquareBoxAspectAndScaleFromTheDetection)
{
    struct Case {
        TKRect od;
        float windowScale;
        Tracking::TrackingRoi square;
        float aspect;
        float scale;
    };
    const Case cases[] = {
        {{10, 20, 30, 60}, 2.0f, {10.0f, 35.0f, 30.0f, 30.0f}, 0.5f, 60.0f / 96.0f},
        {{100, 50, 60, 30}, 2.0f, {115.0f, 50.0f, 30.0f, 30.0f}, 2.0f, 60.0f / 96.0f},
        {{200, 100, 40, 40}, 2.0f, {200.0f, 100.0f, 40.0f, 40.0f}, 1.0f, 80.0f / 96.0f},
        // Odd sides: the square keeps the detection's exact centre.
        {{11, 21, 31, 45}, 1.6f, {11.0f, 28.0f, 31.0f, 31.0f}, 31.0f / 45.0f, 49.0f / 96.0f},
        {{0, 0, 100, 100}, 2.5f, {0.0f, 0.0f, 100.0f, 100.0f}, 1.0f, 250.0f / 96.0f},
    };
    for (const Case& c : cases) {
        // Each case trains alone, so a target from an earlier case does not join the batch.
        rois.clear();
        TrackedTarget* roi = AddTarget(TRACKER_INIT, c.od);
        roi->SetWindowScale(c.windowScale);
        tracker->InitTrain(input, rois);
        SCOPED_TRACE(::testing::Message()
                     << c.od.left << "," << c.od.top << " " << c.od.width << "x" << c.od.height);
        EXPECT_EQ(roi->SearchSquare().x, c.square.x);
        EXPECT_EQ(roi->SearchSquare().y, c.square.y);
        EXPECT_EQ(roi->SearchSquare().width, c.square.width);
        EXPECT_EQ(roi->SearchSquare().height, c.square.height);
        EXPECT_FLOAT_EQ(roi->AspectRatio(), c.aspect);
        EXPECT_FLOAT_EQ(Peer::Model(*tracker, *roi).scale, c.scale);
        EXPECT_EQ(roi->FrameCount(), 1);
        EXPECT_EQ(roi->Confidence(), 1.0f);
    }
}

// The label is a Gaussian with its peak of 1 at cell (12, 12) of the 24 x 24 plane. Its sigma is
// 2.4 over the window scale: a wider window makes the target smaller in cells, so the peak narrows
// too. At scale 2.0 sigma is 1.2, and a direct neighbour of the peak holds exp(-0.5 / 1.44), about
// 0.707.
TEST_F(InitTrainTest, LabelPlaneAndItsSpectrum)
{
    // A feature set left in the sample buffer by an update must not leak
    // into the label: its imaginary parts are set to 0.
    Complex* sample = Peer::Sample(*tracker);
    for (int i = 0; i < Tracking::FEATURE_SET_FLOATS; ++i) {
        sample[i] = {7.0f, 3.0f};
    }
    const float scales[] = {1.6f, 2.0f, 2.5f};
    const float sigmas[] = {1.5f, 1.2f, 0.96f};
    for (int s = 0; s < 3; ++s) {
        rois.clear();
        TrackedTarget* roi = AddTarget(TRACKER_INIT);
        roi->SetWindowScale(scales[s]);
        tracker->InitTrain(input, rois);

        const float e = -0.5f / (sigmas[s] * sigmas[s]);
        std::vector<std::complex<double>> plane(PLANE_SIZE);
        for (int r = 0; r < 24; ++r) {
            for (int c = 0; c < 24; ++c) {
                const int d2 = (c - 12) * (c - 12) + (r - 12) * (r - 12);
                const Complex& v = sample[r * 24 + c];
                ASSERT_NEAR(v.re, std::exp(e * static_cast<float>(d2)), 1e-6f) << r << "," << c;
                ASSERT_EQ(v.im, 0.0f);
                // The reference input is built from the values just checked, so the spectrum test
                // measures the transform alone and not rounding in the label.
                plane[r * 24 + c] = {v.re, 0.0};
            }
        }
        EXPECT_EQ(sample[12 * 24 + 12].re, 1.0f);

        // The reference runs in double precision. A peak shifted by 12 of 24 cells multiplies
        // frequency 1 by exp(-i * pi) = -1, which is why element 1 must come out negative.
        const std::vector<std::complex<double>> dft = ReferenceDft(plane, -1);
        for (int i = 0; i < PLANE_SIZE; ++i) {
            ASSERT_NEAR(Peer::Model(*tracker, *roi).labelSpectrum[i].re, dft[i].real(), 1e-4) << i;
            ASSERT_NEAR(Peer::Model(*tracker, *roi).labelSpectrum[i].im, dft[i].imag(), 1e-4) << i;
        }
        // The peak at (12, 12) alternates the spectrum's sign.
        EXPECT_LT(Peer::Model(*tracker, *roi).labelSpectrum[1].re, 0.0f);
    }
}

// Sigma is derived by dividing by the window scale, so a scale near 0 or NaN gives no usable label
// and the old spectrum has to stay. NaN needs its own try because comparisons such as "less than a
// limit" are false for it.
TEST_F(InitTrainTest, NoLabelWithoutAWindowScale)
{
    TrackedTarget* roi = AddTarget(TRACKER_INIT);
    // Values that a label spectrum would overwrite, so that any write shows.
    FillPlane(Peer::Model(*tracker, *roi).labelSpectrum, {5.0f, -5.0f});
    roi->SetWindowScale(1e-8f);
    tracker->InitTrain(input, rois);
    EXPECT_EQ(Peer::Model(*tracker, *roi).labelSpectrum[0].re, 5.0f);
    EXPECT_EQ(Peer::Model(*tracker, *roi).labelSpectrum[100].im, -5.0f);
    roi->SetWindowScale(NAN);
    tracker->InitTrain(input, rois);
    EXPECT_EQ(Peer::Model(*tracker, *roi).labelSpectrum[0].re, 5.0f);
}

// The running target stands between the two new ones, so list index and batch position differ: b
// is third in the list but second in the batch. Results must come back by batch position, giving b
// the energy 11 and not 12.
TEST_F(InitTrainTest, BatchInListOrderWithTheDetectorFrame)
{
    TrackedTarget* a = AddTarget(TRACKER_INIT, {100, 100, 40, 40});
    TrackedTarget* running = AddTarget(TRACKER_UPDATE, {300, 100, 40, 40});
    running->AllowModelUpdate(true);
    TrackedTarget* b = AddTarget(TRACKER_INIT, {400, 200, 20, 20});
    // The input keeps only a pointer to these bytes, so the vector has to outlive InitTrain. The
    // fill value lets HoldsCropRows tell them from the ordinary frame.
    std::vector<uint8_t> aiod(frame.size(), 0xA5);
    input.aiodFrameData = aiod.data();
    executor->custom = [](const ExecutorCall&, int32_t position, std::vector<KelParam>& p) {
        *EntryAt<float>(p, 20, position, 1) = 10.0f + static_cast<float>(position);
        EntryAt<float>(p, 19, position, Tracking::FEATURE_SET_FLOATS)[0] = 20.0f + position;
    };
    xq::log::CaptureSink log;
    tracker->InitTrain(input, rois);

    ASSERT_EQ(executor->calls.size(), 1u);
    const ExecutorCall& call = executor->calls[0];
    EXPECT_EQ(call.op, 5);
    EXPECT_EQ(call.count, 2);
    EXPECT_EQ(call.modes, (std::vector<int32_t>{0, 0}));
    // Window of each: twice the square box, centred on it.
    EXPECT_EQ(call.crops[0][0].srcRoiLeft, 80);
    EXPECT_EQ(call.crops[0][0].srcRoiTop, 80);
    EXPECT_EQ(call.crops[0][1].srcRoiLeft, 390);
    EXPECT_EQ(call.crops[0][1].srcRoiTop, 190);
    EXPECT_FLOAT_EQ(call.ratios[0][1], 40.0f / 104.0f);
    // 640 * 480 * 3 / 2 bytes: a full plane plus half as much again.
    EXPECT_EQ(call.frameSize, 460800);
    EXPECT_TRUE(HoldsCropRows(call, aiod.data(), WIDTH, HEIGHT));

    EXPECT_EQ(Peer::Model(*tracker, *a).energy, 10.0f);
    EXPECT_EQ(Peer::Model(*tracker, *b).energy, 11.0f);
    EXPECT_EQ(Peer::Model(*tracker, *a).feature[0], 20.0f);
    EXPECT_EQ(Peer::Model(*tracker, *b).feature[0], 21.0f);
    EXPECT_EQ(running->FrameCount(), 0);
    EXPECT_EQ(Peer::Model(*tracker, *running).energy, 0.0f);
    EXPECT_TRUE(log.Has(Level::Info, "kel multitrack process init_train succ")) << log.Dump();
}

// Neither state calls for training, not even with model updates allowed. With an empty batch
// InitTrain must return before it copies the frame, calls the executor or logs a result.
TEST_F(InitTrainTest, NothingToTrainMakesNoCopyNoCallNoLine)
{
    AddTarget(TRACKER_UPDATE)->AllowModelUpdate(true);
    AddTarget(Tracking::TRACKER_NONE);
    xq::log::CaptureSink log;
    tracker->InitTrain(input, rois);
    EXPECT_TRUE(executor->calls.empty());
    EXPECT_TRUE(log.Records().empty()) << log.Dump();
    // Slot 7 is where the frame would be copied, so its start must still be zero.
    for (size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(buffers.Buffer(7)[i], 0) << "frame copied";
    }
}

// Each coefficient is label / (kernel + lambda), with lambda = 0.0001 added to the real part only.
// For element 1 the divisor is 0.5011 + 0.248i. Element 0 gives -0.0001 + 0.0001 = 0, and the
// division has to be skipped there.
TEST_F(InitTrainTest, CoefficientsAreLabelOverKernelPlusLambda)
{
    TrackedTarget* roi = AddTarget(TRACKER_INIT);
    // Element 0: a kernel that cancels lambda; the coefficient keeps its value.
    executor->custom = [](const ExecutorCall&, int32_t position, std::vector<KelParam>& p) {
        auto* kernel = EntryAt<Complex>(p, 16, position, PLANE_SIZE);
        for (int i = 0; i < PLANE_SIZE; ++i) {
            kernel[i] = {0.5f + 0.001f * static_cast<float>(i),
                         0.25f - 0.002f * static_cast<float>(i)};
        }
        kernel[0] = {-0.0001f, 0.0f};
    };
    // The same value is put in all elements: it must survive at element 0 and be replaced in the
    // rest.
    FillPlane(Peer::Model(*tracker, *roi).alphaSpectrum, {9.0f, 9.0f});
    tracker->InitTrain(input, rois);

    EXPECT_EQ(Peer::Model(*tracker, *roi).alphaSpectrum[0].re, 9.0f);
    EXPECT_EQ(Peer::Model(*tracker, *roi).alphaSpectrum[0].im, 9.0f);
    for (int i = 1; i < PLANE_SIZE; ++i) {
        const std::complex<double> kernel(0.5f + 0.001f * static_cast<float>(i) + 0.0001f,
                                          0.25f - 0.002f * static_cast<float>(i));
        const std::complex<double> label(Peer::Model(*tracker, *roi).labelSpectrum[i].re,
                                         Peer::Model(*tracker, *roi).labelSpectrum[i].im);
        const std::complex<double> expected = label / kernel;
        // The tolerance grows with the size of the coefficient, since single-precision error does
        // too.
        ASSERT_NEAR(Peer::Model(*tracker, *roi).alphaSpectrum[i].re, expected.real(),
                    1e-5 * (1 + std::abs(expected)))
            << i;
        ASSERT_NEAR(Peer::Model(*tracker, *roi).alphaSpectrum[i].im, expected.imag(),
                    1e-5 * (1 + std::abs(expected)))
            << i;
    }
}

}  // namespace
}  // namespace tktest
