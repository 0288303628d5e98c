// Detection: response peak, refinement and APCE, the scale search, the
// confidence history and the rectangle update.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/tk_log.h"
#include "test_support/capture_sink.h"
#include "tracker/tracker_fixture.h"

namespace tktest {
namespace {

using Tracking::TrackedTarget;
using Tracking::TRACKER_INIT;
using Tracking::TRACKER_LOST;
using Tracking::TRACKER_NONE;
using Tracking::TRACKER_UPDATE;
using Tracking::TrackingPoint;
using xq::log::Level;

// A flat map of 0.1 with a peak of 1 at (px, py) and its four neighbours
// 0.5 left, 0.7 right, 0.4 above, 0.6 below where the map has them.
std::vector<double> PeakMap(int px, int py)
{
    std::vector<double> map(PLANE_SIZE, 0.1);
    map[py * 24 + px] = 1.0;
    // Without this guard a peak in column 0 would put its left neighbour at py * 24 - 1, the last
    // cell of the row above, or in front of the vector when py is 0 too. The other three guards
    // keep their writes in the row and in the map in the same way.
    if (px > 0) {
        map[py * 24 + px - 1] = 0.5;
    }
    if (px < 23) {
        map[py * 24 + px + 1] = 0.7;
    }
    if (py > 0) {
        map[(py - 1) * 24 + px] = 0.4;
    }
    if (py < 23) {
        map[(py + 1) * 24 + px] = 0.6;
    }
    return map;
}

// The vertex of a parabola through three logarithms lies at 0.5 (ln r - ln l) / (2 ln c - ln l -
// ln r). The peak c of PeakMap is 1, so its logarithm drops out. The shifts come to about 0.160 of
// a cell to the right and 0.142 down, so both refined positions stay nearest to the peak cell.
const float RIGHT_SHIFT = static_cast<float>(0.5 * std::log(0.7 / 0.5) / -std::log(0.7 * 0.5));
const float DOWN_SHIFT = static_cast<float>(0.5 * std::log(0.6 / 0.4) / -std::log(0.6 * 0.4));

class DetectKelTest : public TrackerTest {
protected:
    // Runs DetectKel with an all-ones kernel spectrum against coefficients
    // whose response is `map`.
    float Detect(const std::vector<double>& map, float& apce, TrackingPoint& point)
    {
        auto model = std::make_unique<Tracking::TrackerModel>();
        SetAlphaForResponse(*model, map);
        // All ones is the spectrum of a unit impulse at the origin. Multiplying by it leaves the
        // coefficients' spectrum as it is, so the response comes back as `map` itself.
        FillPlane(Peer::Work(*tracker), {1.0f, 0.0f});
        return tracker->DetectKel(Peer::Work(*tracker), model->alphaSpectrum, apce, point);
    }
};

TEST_F(DetectKelTest, PeakWithSubCellRefinementAndApce)
{
    // Column and row differ, and so do the four neighbours, so swapped axes or a shift with the
    // wrong sign would change the expected numbers.
    const std::vector<double> map = PeakMap(7, 15);
    float apce = 0.0f;
    TrackingPoint point = {0.0f, 0.0f};
    const float peak = Detect(map, apce, point);
    EXPECT_NEAR(peak, 1.0f, 1e-5f);
    for (int i = 0; i < PLANE_SIZE; ++i) {
        ASSERT_NEAR(Peer::Response(*tracker)[i], map[i], 1e-5) << i;
    }
    // A Gaussian through the neighbours (a parabola through the logarithms):
    // 0.5 ln(0.7 / 0.5) / -ln(0.7 x 0.5) right, 0.5 ln(0.6 / 0.4) / -ln(0.6 x 0.4) down.
    EXPECT_NEAR(point.x, 7.0f + RIGHT_SHIFT - 12.0f, 1e-4f);
    // Positions count from cell 12 of the 24, so the refined peak at (7.160, 15.142) is reported
    // as about (-4.840, 3.142).
    EXPECT_NEAR(point.y, 15.0f + DOWN_SHIFT - 12.0f, 1e-4f);
    // APCE is the squared height of the peak over the minimum, divided by the mean squared
    // distance of the cells from that minimum. Over the floor of 0.1 the peak, left, right, upper
    // and lower cells give 0.9, 0.4, 0.6, 0.3 and 0.5; the other 571 give 0. That makes 0.81 /
    // (1.67 / 576), about 279.4.
    const double spread = (0.81 + 0.16 + 0.36 + 0.09 + 0.25) / 576.0;
    EXPECT_NEAR(apce, 0.81 / spread, 0.05);
}

// A kernel spectrum with imaginary parts: that of an impulse at (dx, dy)
// cells, K(k1, k2) = exp(-2 pi i (k1 dy + k2 dx) / 24). The product with the
// coefficients is then a complex product in earnest, and the response is
// the map moved by (dx, dy), circularly.
TEST_F(DetectKelTest, AShiftedImpulseSpectrumMovesTheResponse)
{
    const int dx = 3;
    const int dy = 2;
    const std::vector<double> map = PeakMap(7, 15);
    auto model = std::make_unique<Tracking::TrackerModel>();
    SetAlphaForResponse(*model, map);
    std::vector<std::complex<double>> impulse(PLANE_SIZE, 0.0);
    impulse[dy * 24 + dx] = 1.0;
    const std::vector<std::complex<double>> spectrum = ReferenceDft(impulse, -1);
    Complex* work = Peer::Work(*tracker);
    for (int i = 0; i < PLANE_SIZE; ++i) {
        // Each bin of an impulse's spectrum has magnitude 1, so only phases change and the moved
        // peak keeps its height of 1.
        work[i] = {static_cast<float>(spectrum[i].real()), static_cast<float>(spectrum[i].imag())};
    }
    float apce = 0.0f;
    TrackingPoint point = {0.0f, 0.0f};
    const float peak = tracker->DetectKel(work, model->alphaSpectrum, apce, point);
    EXPECT_NEAR(peak, 1.0f, 1e-5f);
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 24; ++c) {
            // Adding 24 before the remainder keeps the index from going negative: row 0 reads row
            // 22 of the map. The peak itself is now at row 17, column 10, which reads row 15,
            // column 7.
            const double moved = map[((r - dy + 24) % 24) * 24 + (c - dx + 24) % 24];
            ASSERT_NEAR(Peer::Response(*tracker)[r * 24 + c], moved, 1e-5) << r << ", " << c;
        }
    }
    // The moved peak at (10, 17) is still off the border, so both axes are refined with the same
    // shifts as before.
    EXPECT_NEAR(point.x, 7.0f + dx + RIGHT_SHIFT - 12.0f, 1e-4f);
    EXPECT_NEAR(point.y, 15.0f + dy + DOWN_SHIFT - 12.0f, 1e-4f);
}

TEST_F(DetectKelTest, NoRefinementAlongAnAxisWhereThePeakIsOnTheBorder)
{
    struct Case {
        int px;
        int py;
    };
    // Each border is hit once with the other axis in the interior, then two corners take both axes
    // at once. The mixed cases show that a missing neighbour on one axis does not stop the
    // refinement of the other.
    const Case cases[] = {{0, 5}, {23, 5}, {5, 0}, {5, 23}, {0, 0}, {23, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "peak at " << c.px << "," << c.py);
        float apce = 0.0f;
        TrackingPoint point = {0.0f, 0.0f};
        Detect(PeakMap(c.px, c.py), apce, point);
        const bool xBorder = c.px == 0 || c.px == 23;
        const bool yBorder = c.py == 0 || c.py == 23;
        if (xBorder) {
            // The comparison is exact because an unrefined position is a whole number: column 0
            // gives -12 and column 23 gives 11.
            EXPECT_EQ(point.x, static_cast<float>(c.px) - 12.0f);
        } else {
            EXPECT_NEAR(point.x, c.px + RIGHT_SHIFT - 12.0f, 1e-4f);
        }
        if (yBorder) {
            EXPECT_EQ(point.y, static_cast<float>(c.py) - 12.0f);
        } else {
            EXPECT_NEAR(point.y, c.py + DOWN_SHIFT - 12.0f, 1e-4f);
        }
        EXPECT_GT(apce, 0.0f);
    }
}

// The response of a Gaussian label around a target between cells: the
// refinement finds where it is, not where the nearest cell is.
TEST_F(DetectKelTest, RefinementRecoversAGaussianPeakBetweenCells)
{
    const double trueX = 9.37;
    const double trueY = 14.71;
    std::vector<double> map(PLANE_SIZE);
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 24; ++c) {
            const double d2 = (c - trueX) * (c - trueX) + (r - trueY) * (r - trueY);
            // The logarithm of a Gaussian is itself a parabola, so the fit through three cells has
            // no error beyond rounding. The highest cell is (9, 15), and the refinement has to add
            // 0.37 in x and take off 0.29 in y.
            map[r * 24 + c] = std::exp(-d2 / (2.0 * 1.2 * 1.2));
        }
    }
    float apce = 0.0f;
    TrackingPoint point = {0.0f, 0.0f};
    Detect(map, apce, point);
    EXPECT_NEAR(point.x, trueX - 12.0, 2e-3);
    EXPECT_NEAR(point.y, trueY - 12.0, 2e-3);
}

// Where a neighbour is not positive the logarithm has no meaning: the
// parabola through the values decides.
TEST_F(DetectKelTest, NonPositiveNeighbourFallsBackToTheParabola)
{
    std::vector<double> map = PeakMap(7, 15);
    // This is the left neighbour of the peak at column 7, row 15. The cells above and below stay
    // positive, so the y axis must go on using logarithms while x changes to the plain values.
    map[15 * 24 + 6] = -0.2;
    float apce = 0.0f;
    TrackingPoint point = {0.0f, 0.0f};
    Detect(map, apce, point);
    // 0.5 (0.7 - (-0.2)) / (2 - 0.7 + 0.2)
    EXPECT_NEAR(point.x, 7.0f + 0.3f - 12.0f, 1e-4f);
    EXPECT_NEAR(point.y, 15.0f + DOWN_SHIFT - 12.0f, 1e-4f);
}

TEST_F(DetectKelTest, MapWithoutPositiveValuesPeaksAtTheOriginWithZeroApce)
{
    // The start values differ from the expected ones, so the checks below fail if DetectKel leaves
    // an output unwritten.
    float apce = -1.0f;
    TrackingPoint point = {5.0f, 5.0f};
    const float peak = Detect(std::vector<double>(PLANE_SIZE, -0.5), apce, point);
    // A peak of 0, not -0.5, means that a cell has to exceed 0 to be taken as the peak. With none
    // doing so the position stays at cell (0, 0), which is -12 on both axes.
    EXPECT_EQ(peak, 0.0f);
    EXPECT_EQ(point.x, -12.0f);
    EXPECT_EQ(point.y, -12.0f);
    EXPECT_EQ(apce, 0.0f);
}

// Frame-driven detection: a target trained on a 48-pixel box with window
// factor 2 has mScale 1, so one cell is 4 pixels.
class DetectFrameTest : public TrackerTest {
protected:
    // Trains the target in a frame of its own, so that the next Process call detects it as a
    // running target with the scale search open to it. The pixel numbers in the tests rely on the
    // scale of 1 checked here: at another scale a cell would not be 4 pixels.
    TrackedTarget* TrainedTarget(TKRect od = {200, 100, 48, 48})
    {
        TrackedTarget* roi = AddTarget(TRACKER_INIT, od);
        TrainAndRun();
        EXPECT_EQ(Peer::Model(*tracker, *roi).scale, 1.0f);
        return roi;
    }
};

TEST_F(DetectFrameTest, FollowsAMoveOfCells)
{
    TrackedTarget* roi = TrainedTarget();
    EXPECT_EQ(roi->TrackerRect().left, 200);
    EXPECT_EQ(roi->TrackerRect().top, 100);
    // The response is moved by the same cells at each scale. At 4 pixels a cell, (3, -2) is 12
    // pixels right and 8 up, from (200, 100) to (212, 92).
    for (auto& shift : executor->detectShift) {
        shift = {3, -2};
    }
    // Has to be read before Process, which adds the new frame's APCE to the sum.
    const float apceSumBefore = Peer::Model(*tracker, *roi).apceSum;
    xq::log::CaptureSink log;
    tracker->Process(input, rois);
    EXPECT_EQ(roi->TrackerRect().left, 212);
    EXPECT_EQ(roi->TrackerRect().top, 92);
    EXPECT_EQ(roi->TrackerRect().width, 48);
    EXPECT_EQ(roi->TrackerRect().height, 48);
    EXPECT_EQ(roi->SearchSquare().x, 212.0f);
    EXPECT_EQ(roi->SearchSquare().y, 92.0f);
    EXPECT_EQ(roi->FrameCount(), 2);
    EXPECT_NEAR(roi->Confidence(), 1.0f, 1e-3f);
    EXPECT_TRUE(log.Has(Level::Info, "kel multitrack process init_detect & update_detect succ"));
    // The frame's APCE is not kept in the target: it is the growth of the sum.
    const double apce = static_cast<double>(Peer::Model(*tracker, *roi).apceSum - apceSumBefore);
    // Stays at -1 if no record matches, which then fails the comparison below. The two %*f fields
    // are read but not stored, so sscanf returns 1 for a full match.
    double loggedApce = -1.0;
    for (const auto& record : log.Records()) {
        if (record.level == Level::Info &&
            sscanf(record.text.c_str(),
                   "rois[0] mConfidence = %*f, trackingRes.peakvalue = %*f, "
                   "trackingRes.apce = %lf",
                   &loggedApce) == 1) {
            break;
        }
    }
    // The tolerance is relative because the difference of two float sums has lost some of its last
    // digits. For the same reason the texts below are built from the logged value and not from
    // this difference.
    EXPECT_NEAR(loggedApce, apce, 1e-3 * apce) << log.Dump();
    char line[160];
    snprintf(line, sizeof(line),
             "rois[0] mConfidence = %f, trackingRes.peakvalue = %f, trackingRes.apce = %f",
             static_cast<double>(roi->Confidence()), static_cast<double>(roi->Confidence()),
             loggedApce);
    EXPECT_TRUE(log.Has(Level::Info, line)) << log.Dump();
    snprintf(line, sizeof(line),
             "mFrameCnt = %d, mConfidence =%f, mHistoryAverageConfidence = %f, mAPCE=%f, "
             "mHistoryAverageAPCE = %f",
             2, static_cast<double>(roi->Confidence()),
             static_cast<double>(Peer::Model(*tracker, *roi).historyAverageConfidence), loggedApce,
             static_cast<double>(Peer::Model(*tracker, *roi).historyAverageAPCE));
    EXPECT_TRUE(log.Has(Level::Debug, line)) << log.Dump();
}

TEST_F(DetectFrameTest, ModesAndCropsPerState)
{
    TrackedTarget* fresh = AddTarget(TRACKER_INIT, {100, 100, 40, 40});
    TrackedTarget* running = AddTarget(TRACKER_UPDATE, {300, 100, 40, 40});
    running->AllowModelUpdate(true);
    // This target was not trained here, so the test sets by hand what detection reads: the search
    // square, a model value of 0.25 and an energy of 3.5. The last two also serve as marks by
    // which its slot in the batch is recognised.
    TargetPeer::SquareRoi(*running) = {300.0f, 100.0f, 40.0f, 40.0f};
    Peer::Model(*tracker, *running).feature[0] = 0.25f;
    Peer::Model(*tracker, *running).energy = 3.5f;
    TargetPeer::FrameCnt(*running) = 4;
    // Running, but without AllowModelUpdate(true) it is left out of the batch. Only its frame
    // count moves, from 7 to 8.
    TrackedTarget* idle = AddTarget(TRACKER_UPDATE, {400, 300, 40, 40});
    TargetPeer::FrameCnt(*idle) = 7;
    idle->RecordConfidence(0.5f);
    TrackedTarget* candidate = AddTarget(TRACKER_NONE);
    TrackedTarget* lost = AddTarget(TRACKER_LOST);
    lost->AllowModelUpdate(true);

    tracker->Process(input, rois);
    ASSERT_GE(executor->calls.size(), 2u);
    // Call 0 trained the fresh target; call 1 is the detection. Its batch holds the fresh target
    // in slot 0 and the running one in slot 1, with mode 1 for a single window and mode 3 for all
    // three.
    const ExecutorCall& detect = executor->calls[1];
    EXPECT_EQ(detect.count, 2);
    EXPECT_EQ(detect.modes, (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(HoldsCropRows(detect, frame.data(), WIDTH, HEIGHT));
    // The trained model as the training call left it: features 0.5.
    EXPECT_EQ(detect.energies[0], 0.25f * Tracking::FEATURE_SET_FLOATS);
    EXPECT_EQ(detect.modelFirstValues[0], 0.5f);
    EXPECT_EQ(detect.energies[1], 3.5f);
    EXPECT_EQ(detect.modelFirstValues[1], 0.25f);
    // The trained target gets its scale-1 window only.
    EXPECT_EQ(detect.crops[0][0].srcRoiLeft, 80);
    // Crops are indexed by scale first and by batch slot second. A source width of 0 stands for a
    // scale that is not asked for.
    EXPECT_EQ(detect.crops[1][0].srcWidth, 0);
    EXPECT_EQ(detect.crops[2][0].srcWidth, 0);
    // The running one all three: windows 74.08 and 86.4 pixels wide.
    EXPECT_EQ(detect.crops[1][1].srcRoiLeft, 282);
    EXPECT_EQ(detect.crops[1][1].srcRoiTop, 82);
    // The window is centred on (320, 120). Its left edge, 320 - 37.04 = 282.96, is cut to 282, and
    // the width of 74.08 is cut to 74 before it is added: 282 + 74 = 356. Cutting the exact right
    // edge of 357.04 would give 357. The ratio below uses the cut width as well.
    EXPECT_EQ(detect.crops[1][1].srcRoiRight, 356);
    EXPECT_FLOAT_EQ(detect.ratios[1][1], 74.0f / 104.0f);
    EXPECT_EQ(detect.crops[2][1].srcRoiLeft, 276);
    EXPECT_EQ(detect.crops[2][1].srcRoiTop, 76);
    EXPECT_EQ(detect.crops[2][1].srcRoiBottom, 162);
    EXPECT_FLOAT_EQ(detect.ratios[2][1], 86.0f / 104.0f);

    EXPECT_EQ(fresh->FrameCount(), 1);
    EXPECT_EQ(running->FrameCount(), 5);
    EXPECT_EQ(idle->FrameCount(), 8);
    EXPECT_EQ(idle->Confidence(), 0.5f);
    EXPECT_EQ(idle->TrackerRect().left, 400);
    EXPECT_EQ(idle->SearchSquare().width, 0.0f);
    EXPECT_EQ(candidate->FrameCount(), 0);
    EXPECT_EQ(lost->FrameCount(), 0);
}

TEST_F(DetectFrameTest, AnEmptyBatchCopiesNoRow)
{
    TargetPeer::FrameCnt(*AddTarget(TRACKER_UPDATE)) = 1;
    // Called directly because the test bypasses Process, which otherwise builds the parameter
    // block. The copy of buffer 7 is taken after it, so a difference could only come from
    // InitUpdateDetect.
    tracker->InitKelParam(input);
    const std::vector<uint8_t> before(buffers.Buffer(7), buffers.Buffer(7) + frame.size());
    xq::log::CaptureSink log;
    tracker->InitUpdateDetect(input, rois);
    EXPECT_TRUE(executor->calls.empty());
    EXPECT_EQ(0, memcmp(buffers.Buffer(7), before.data(), before.size()));
    EXPECT_EQ(rois[0]->FrameCount(), 2);
    EXPECT_TRUE(log.Records().empty()) << log.Dump();
}

struct ScaleCase {
    const char* name;
    // Peak values of the responses at scale 1, 0.926 and 1.08, in this order.
    std::array<float, 3> gain;
    int32_t width;  // rectangle side after the frame
    float scale;    // mScale after the frame
    float confidence;
};

class ScaleSearchTest : public DetectFrameTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaleSearchTest, PicksTheScale)
{
    const ScaleCase& c = GetParam();
    TrackedTarget* roi = TrainedTarget();
    // Set only after training, so the gains act on the frame under test alone.
    executor->detectGain = c.gain;
    tracker->Process(input, rois);
    EXPECT_EQ(roi->TrackerRect().width, c.width);
    EXPECT_EQ(roi->TrackerRect().height, c.width);
    EXPECT_FLOAT_EQ(Peer::Model(*tracker, *roi).scale, c.scale);
    EXPECT_NEAR(roi->Confidence(), c.confidence, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Gains, ScaleSearchTest,
    ::testing::Values(
        ScaleCase{"SmallerWins", {1.0f, 1.2f, 1.0f}, 44, 0.926f, 1.2f},
        ScaleCase{"LargerWins", {1.0f, 1.0f, 1.2f}, 51, 1.08f, 1.2f},
        ScaleCase{"SmallerFirst", {1.0f, 1.2f, 1.5f}, 44, 0.926f, 1.2f},
        ScaleCase{"WeightHoldsScaleOne", {1.0f, 1.04f, 1.04f}, 48, 1.0f, 1.0f},
        ScaleCase{"WeakPeakNoSearch", {0.1f, 5.0f, 5.0f}, 48, 1.0f, 0.1f},
        // Just above the 0.12 threshold the search runs.
        ScaleCase{"PeakJustAboveTheThresholdSearches", {0.125f, 0.2f, 0.125f}, 44, 0.926f, 0.2f}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST_F(DetectFrameTest, ScaleStepOneSwitchesTheSearchOff)
{
    TrackedTarget* roi = TrainedTarget();
    Peer::ScaleStep(*tracker) = 1.0f;
    // Weighted, 1.5 still counts as 1.44 against 1, so the unchanged width can only mean that the
    // other scales were not considered.
    executor->detectGain = {1.0f, 1.5f, 1.5f};
    tracker->Process(input, rois);
    EXPECT_EQ(roi->TrackerRect().width, 48);
    EXPECT_EQ(Peer::Model(*tracker, *roi).scale, 1.0f);
}

TEST_F(DetectFrameTest, TrainedTargetNeverEntersTheSearch)
{
    TrackedTarget* roi = AddTarget(TRACKER_INIT, {200, 100, 48, 48});
    executor->detectGain = {1.0f, 5.0f, 5.0f};
    // A single Process call both trains the target and detects it. Gains of 5 would win easily if
    // the search ran, but in its training frame a target has only the scale-1 window.
    tracker->Process(input, rois);
    EXPECT_EQ(roi->TrackerRect().width, 48);
    EXPECT_EQ(Peer::Model(*tracker, *roi).scale, 1.0f);
}

struct WindowCase {
    const char* name;
    float gain;  // the response's peak value
    bool windowMoves;
};

class SearchWindowTest : public DetectFrameTest,
                         public ::testing::WithParamInterface<WindowCase> {};

// The rectangle follows any peak; the search window only one above 0.12.
TEST_P(SearchWindowTest, TheRectangleFollowsThePeakTheWindowOnlyAStrongOne)
{
    const WindowCase& c = GetParam();
    TrackedTarget* roi = TrainedTarget();
    // With equal gains the 0.96 weight keeps the other scales from winning, so the scale stays 1
    // and a shift of (2, 1) cells is 8 and 4 pixels in each case.
    executor->detectGain = {c.gain, c.gain, c.gain};
    for (auto& shift : executor->detectShift) {
        shift = {2, 1};
    }
    tracker->Process(input, rois);
    EXPECT_EQ(roi->TrackerRect().left, 208);
    EXPECT_EQ(roi->TrackerRect().top, 104);
    EXPECT_EQ(roi->SearchSquare().x, c.windowMoves ? 208.0f : 200.0f);
    EXPECT_EQ(roi->SearchSquare().y, c.windowMoves ? 104.0f : 100.0f);
    EXPECT_NEAR(roi->Confidence(), c.gain, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Peaks, SearchWindowTest,
    ::testing::Values(WindowCase{"Weak", 0.1f, false}, WindowCase{"JustBelow", 0.115f, false},
                      WindowCase{"JustAbove", 0.125f, true}, WindowCase{"Strong", 1.0f, true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST_F(DetectFrameTest, AnEqualWeightedPeakDoesNotWin)
{
    tracker->InitKelParam(input);
    TrackedTarget* roi = AddTarget(TRACKER_UPDATE);
    Peer::Model(*tracker, *roi).scale = 1.0f;
    std::vector<double> map = PeakMap(14, 12);
    SetAlphaForResponse(Peer::Model(*tracker, *roi), map);
    // Scale 0.926 answers with the map itself, scale 1.08 with nothing.
    FillPlane(Slot<Complex>(15), {1.0f, 0.0f});
    FillPlane(Slot<Complex>(16), {0.0f, 0.0f});
    // DetectKel is run by hand on the same all-ones plane that slot 15 holds, to get the exact
    // float the search will find at scale 0.926. The equality test below depends on every bit of
    // it.
    FillPlane(Peer::Work(*tracker), {1.0f, 0.0f});
    float apce = 0.0f;
    TrackingPoint point = {0.0f, 0.0f};
    const float smaller = tracker->DetectKel(
        Peer::Work(*tracker), Peer::Model(*tracker, *roi).alphaSpectrum, apce, point);

    // The position of 0.5 and the APCE of 3 are marks that the map cannot produce, so an
    // overwritten result would show.
    Tracking::TrackingResult result = {{0.5f, 0.5f}, 3.0f, smaller * 0.96f, 0};
    float w = 40.0f;
    float h = 40.0f;
    tracker->MultiscaleDetectKel(input, 0, result, w, h, Peer::Model(*tracker, *roi));
    EXPECT_EQ(result.peakvalue, smaller * 0.96f);
    EXPECT_EQ(result.point.x, 0.5f);
    EXPECT_EQ(w, 40.0f);
    EXPECT_EQ(Peer::Model(*tracker, *roi).scale, 1.0f);

    // One float step below the weighted peak is enough for the smaller scale to win, which pins
    // the comparison as strictly greater. The first call changed nothing, so this one starts from
    // the same sides and scale.
    result.peakvalue = std::nextafter(smaller * 0.96f, 0.0f);
    tracker->MultiscaleDetectKel(input, 0, result, w, h, Peer::Model(*tracker, *roi));
    // A win replaces peak, APCE and position together and multiplies sides and scale by 0.926. The
    // peak is stored without its weight, and the sides stay fractions: 40 becomes 37.04.
    EXPECT_EQ(result.peakvalue, smaller);
    EXPECT_EQ(result.apce, apce);
    EXPECT_EQ(result.point.x, point.x);
    EXPECT_EQ(result.point.y, point.y);
    EXPECT_EQ(w, 40.0f * 0.926f);
    EXPECT_EQ(h, 40.0f * 0.926f);
    EXPECT_EQ(Peer::Model(*tracker, *roi).scale, 0.926f);
}

struct ClampCase {
    float x;  // rectangle left before the clamp
    float y;
    float left;  // after it, in fractions of a pixel
    float top;
};

class ClampTest : public TrackerTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ClampTest, KeepsOnePixelInsideTheFrame)
{
    const ClampCase& c = GetParam();
    TrackedTarget* roi = AddTarget(TRACKER_UPDATE);
    // MoveRect is given no peak, and the search square follows only a confidence above 0.12.
    // Without this value the square checked below would not be moved.
    roi->RecordConfidence(0.5f);
    // MoveRect takes the centre, hence half of the 30-pixel side is added to the case's left and
    // top.
    Peer::MoveRect(*tracker, input, *roi, {c.x + 15.0f, c.y + 15.0f}, 30.0f, 30.0f);
    EXPECT_FLOAT_EQ(roi->SearchSquare().x, c.left);
    EXPECT_FLOAT_EQ(roi->SearchSquare().y, c.top);
    // The search square keeps its fractions while the output rectangle is rounded to the nearest
    // pixel: -10.7 stays -10.7 in the one and becomes -11 in the other.
    EXPECT_EQ(roi->TrackerRect().left, std::lround(c.left));
    EXPECT_EQ(roi->TrackerRect().top, std::lround(c.top));
    EXPECT_EQ(roi->TrackerRect().width, 30);
    EXPECT_EQ(roi->TrackerRect().height, 30);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ClampTest,
    ::testing::Values(
        ClampCase{-50.0f, 100.0f, -29.0f, 100.0f}, ClampCase{-30.0f, 100.0f, -29.0f, 100.0f},
        ClampCase{-29.0f, 100.0f, -29.0f, 100.0f}, ClampCase{-10.7f, 100.3f, -10.7f, 100.3f},
        ClampCase{-29.6f, 100.0f, -29.6f, 100.0f}, ClampCase{639.0f, 100.0f, 638.0f, 100.0f},
        ClampCase{638.6f, 100.0f, 638.6f, 100.0f}, ClampCase{638.0f, 100.0f, 638.0f, 100.0f},
        ClampCase{700.0f, 100.0f, 638.0f, 100.0f}, ClampCase{100.0f, -50.0f, 100.0f, -29.0f},
        ClampCase{100.0f, 479.0f, 100.0f, 478.0f}, ClampCase{100.0f, 478.0f, 100.0f, 478.0f},
        ClampCase{-1000.0f, 9000.0f, -29.0f, 478.0f}));

TEST_F(TrackerTest, ConfidenceHistoryAndQualityDrop)
{
    TrackedTarget roi(nullptr);
    struct Step {
        int32_t frameCnt;
        float peak;
        float apce;
        float averagePeak;
        float averageApce;
        bool drop;
    };
    // The rows run in order on one target and carry their sums along, so they cannot be reordered.
    // The averages already include the current frame: 31 after 100 is compared with 65.5, where
    // 0.45 x 65.5 = 29.5 lets it pass, though it is under 0.45 of the earlier 100. A drop needs
    // both values to be low.
    const Step steps[] = {
        {1, 1.0f, 100.0f, 1.0f, 100.0f, false},
        {2, 0.3f, 10.0f, 0.65f, 55.0f, true},                 // both below their fractions
        {3, 0.3f, 60.0f, 1.6f / 3.0f, 170.0f / 3.0f, false},  // APCE holds up
        {4, 1.0f, 5.0f, 2.6f / 4.0f, 175.0f / 4.0f, false},   // peak holds up
        {6, 0.1f, 1.0f, 2.7f / 6.0f, 176.0f / 6.0f, true},    // undetected frames count too
        {1, 0.5f, 50.0f, 0.5f, 50.0f, false},                 // retrained: sums restart
        // Either side of each fraction (0.45 of the APCE average, 0.7 of
        // the peak average), from a fresh start of 1 and 100.
        {1, 1.0f, 100.0f, 1.0f, 100.0f, false},
        {2, 0.3f, 31.0f, 0.65f, 65.5f, false},  // APCE 0.473 of its average
        {1, 1.0f, 100.0f, 1.0f, 100.0f, false},
        {2, 0.3f, 28.0f, 0.65f, 64.0f, true},  // APCE 0.4375
        {1, 1.0f, 100.0f, 1.0f, 100.0f, false},
        {2, 0.58f, 10.0f, 0.79f, 55.0f, false},  // peak 0.734 of its average
        {1, 1.0f, 100.0f, 1.0f, 100.0f, false},
        {2, 0.52f, 10.0f, 0.76f, 55.0f, true},  // peak 0.684
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frameCnt);
        // Must be set before UpdateHistory, which divides the sums by it and starts them afresh at
        // 1. After a jump from 4 to 6 the peak sum of 2.7 is divided by 6, although only five
        // peaks were added.
        TargetPeer::FrameCnt(roi) = s.frameCnt;
        Peer::UpdateHistory(*tracker, roi, s.peak, s.apce);
        EXPECT_FLOAT_EQ(Peer::Model(*tracker, roi).historyAverageConfidence, s.averagePeak);
        EXPECT_FLOAT_EQ(Peer::Model(*tracker, roi).historyAverageAPCE, s.averageApce);
        EXPECT_EQ(Peer::Model(*tracker, roi).qualityDrop, s.drop);
    }
}

TEST_F(DetectFrameTest, FailedCallLogsEveryDescriptorAndStillDetects)
{
    TrackedTarget* fresh = AddTarget(TRACKER_INIT, {100, 100, 40, 40});
    TargetPeer::SquareRoi(*fresh) = {100.0f, 100.0f, 40.0f, 40.0f};
    // InitUpdateDetect is called without the training step before it, so the test itself gives
    // both targets the state that step and earlier frames would have left.
    TargetPeer::FrameCnt(*fresh) = 1;
    Peer::Model(*tracker, *fresh);  // trained in this frame: it holds a model
    TrackedTarget* running = AddTarget(TRACKER_UPDATE, {200, 100, 40, 40});
    running->AllowModelUpdate(true);
    TargetPeer::SquareRoi(*running) = {200.0f, 100.0f, 40.0f, 40.0f};
    TargetPeer::FrameCnt(*running) = 3;
    tracker->InitKelParam(input);
    executor->result = -1;
    xq::log::CaptureSink log;
    tracker->InitUpdateDetect(input, rois);

    EXPECT_TRUE(log.Has(Level::Error, "kel multitrack process init_detect & update_detect failed"));
    EXPECT_TRUE(log.Has(Level::Error,
                        "roi[0]: src[480, 640], srcRoi1[80, 80, 160, 160], distRoi1[0, 0, 80, "
                        "80], srcRoi2[0, 0, 0, 0], distRoi2[0, 0, 0, 0], srcRoi2[0, 0, 0, 0], "
                        "distRoi2[0, 0, 0, 0], ratio1[0.769231], ratio2[0.000000], "
                        "ratio3[0.000000], flag[1]"))
        << log.Dump();
    EXPECT_TRUE(log.Has(Level::Error,
                        "roi[1]: src[480, 640], srcRoi1[180, 80, 260, 160], distRoi1[0, 0, 80, "
                        "80], srcRoi2[182, 82, 256, 156], distRoi2[0, 0, 74, 74], srcRoi2[176, "
                        "76, 262, 162], distRoi2[0, 0, 86, 86], ratio1[0.769231], "
                        "ratio2[0.711538], ratio3[0.826923], flag[3]"))
        << log.Dump();
    // Post-processing ran on what the outputs held.
    size_t detected = 0;
    // rfind with position 0 tests for a prefix. The descriptor lines of the failure begin with
    // "roi[", not "rois[", so only the detection results are counted.
    for (const auto& record : log.Records()) {
        detected += record.text.rfind("rois[", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(detected, 2u);
    EXPECT_EQ(fresh->Confidence(), 0.0f);
    // The frame is counted even though the executor call failed: 3 becomes 4.
    EXPECT_EQ(running->FrameCount(), 4);
}

}  // namespace
}  // namespace tktest
