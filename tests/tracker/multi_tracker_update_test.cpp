// Model update: which targets are updated, the batch and the blend.
#include <gtest/gtest.h>

#include <complex>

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
using xq::log::Level;

// Checks the second kind of training, in which InitUpdateTrain refreshes the model of a target
// that is already tracked. The gate tests give it one target at a time and compare modelUpdate,
// the executor calls and the stored features with the expected decision. The blend tests start
// from a model with known values, so that the mix of old and new can be worked out by hand.
// InitKelParam has to run before InitUpdateTrain in both, and the blend tests also train each
// target first, because an update needs its label spectrum.
struct GateCase {
    const char* name;
    int32_t state;
    bool needUpdate;
    TKRect rect;
    float confidence;
    // Above 0, this switches on the confidence gate at 0.35; at 0 the confidence is not looked at.
    int32_t keepCnt;
    bool qualityDrop;
    bool updated;
};

class UpdateGateTest : public TrackerTest, public ::testing::WithParamInterface<GateCase> {};

// The rectangle decides whether an update is allowed, and the square box decides where it crops.
// The two are set to different places, so a mix-up would show in the crop's corner.
TEST_P(UpdateGateTest, DecidesTheUpdate)
{
    const GateCase& c = GetParam();
    tracker->InitKelParam(input);
    TrackedTarget* roi = AddTarget(c.state);
    roi->AllowModelUpdate(c.needUpdate);
    TargetPeer::TrackerRect(*roi) = c.rect;
    // The crop follows the square box, not the rectangle.
    TargetPeer::SquareRoi(*roi) = {300.0f, 200.0f, 40.0f, 40.0f};
    roi->RecordConfidence(c.confidence);
    Peer::Model(*tracker, *roi).qualityDrop = c.qualityDrop;
    // A refused target must have this cleared, or a later reader would take the old decision for
    // the current one.
    Peer::Model(*tracker, *roi).modelUpdate = true;  // left over from an earlier frame
    for (float& value : Peer::Model(*tracker, *roi).feature) {
        value = 1.0f;
    }
    TargetPeer::OdTrackingKeepCnt(*roi) = c.keepCnt;
    tracker->InitUpdateTrain(input, rois);

    EXPECT_EQ(Peer::Model(*tracker, *roi).modelUpdate, c.updated);
    if (!c.updated) {
        // With its only target refused, the batch is empty and the executor must not be called.
        EXPECT_TRUE(executor->calls.empty());
        EXPECT_EQ(Peer::Model(*tracker, *roi).feature[0], 1.0f);
        return;
    }
    ASSERT_EQ(executor->calls.size(), 1u);
    const ExecutorCall& call = executor->calls[0];
    EXPECT_EQ(call.op, 5);
    EXPECT_EQ(call.count, 1);
    EXPECT_EQ(call.modes, (std::vector<int32_t>{0}));
    // The square's centre is (320, 220) and its window 80 pixels wide, hence (280, 180).
    EXPECT_EQ(call.crops[0][0].srcRoiLeft, 280);
    EXPECT_EQ(call.crops[0][0].srcRoiTop, 180);
    // The features were all 1, so any other value shows that the blend has run.
    EXPECT_NE(Peer::Model(*tracker, *roi).feature[0], 1.0f);
}

// The rectangle must lie strictly inside the 640 x 480 frame: left 0 is refused and 1 accepted,
// 600 + 40 = 640 is refused and 599 + 40 = 639 accepted. A confidence of 0.2 passes with a keep
// count of 0, while 0.34 fails with a count of 1. A target in TRACKER_INIT is updated without
// permission; one in TRACKER_NONE or TRACKER_LOST is refused even with it.
INSTANTIATE_TEST_SUITE_P(
    Gates, UpdateGateTest,
    ::testing::Values(
        GateCase{"BorderXZero", TRACKER_UPDATE, true, {0, 100, 40, 40}, 0.9f, 0, false, false},
        GateCase{"BorderXOne", TRACKER_UPDATE, true, {1, 100, 40, 40}, 0.9f, 0, false, true},
        GateCase{"BorderYZero", TRACKER_UPDATE, true, {100, 0, 40, 40}, 0.9f, 0, false, false},
        GateCase{"RightEdge", TRACKER_UPDATE, true, {600, 100, 40, 40}, 0.9f, 0, false, false},
        GateCase{"NearRightEdge", TRACKER_UPDATE, true, {599, 100, 40, 40}, 0.9f, 0, false, true},
        GateCase{"BottomEdge", TRACKER_UPDATE, true, {100, 440, 40, 40}, 0.9f, 0, false, false},
        GateCase{"GateOffWithoutKeepCount",
                 TRACKER_UPDATE,
                 true,
                 {100, 100, 40, 40},
                 0.2f,
                 0,
                 false,
                 true},
        GateCase{"GatedBelow035", TRACKER_UPDATE, true, {100, 100, 40, 40}, 0.34f, 1, false, false},
        GateCase{"OpenAt035", TRACKER_UPDATE, true, {100, 100, 40, 40}, 0.35f, 1, false, true},
        GateCase{"GatedLongKeep", TRACKER_UPDATE, true, {100, 100, 40, 40}, 0.1f, 9, false, false},
        GateCase{"QualityDrop", TRACKER_UPDATE, true, {100, 100, 40, 40}, 0.9f, 0, true, false},
        GateCase{"RunningWithoutNeedUpdate",
                 TRACKER_UPDATE,
                 false,
                 {100, 100, 40, 40},
                 0.9f,
                 0,
                 false,
                 false},
        GateCase{"JustTrained", TRACKER_INIT, false, {100, 100, 40, 40}, 1.0f, 3, false, true},
        GateCase{"Candidate", TRACKER_NONE, true, {100, 100, 40, 40}, 0.9f, 0, false, false},
        GateCase{"Lost", TRACKER_LOST, true, {100, 100, 40, 40}, 0.9f, 0, false, false}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// Supplies targets whose old model is all ones, which turns a blend into 0.988 + 0.012 * new
// value.
class UpdateBlendTest : public TrackerTest {
protected:
    void SetUp() override
    {
        TrackerTest::SetUp();
        tracker->InitKelParam(input);
    }

    // A target trained on (200, 100, 40, 40) whose model is then set to
    // features 1 and coefficients (1, 1).
    TrackedTarget* PreparedTarget(TKRect od = {200, 100, 40, 40})
    {
        TrackedTarget* roi = AddTarget(TRACKER_INIT, od);
        // A list of one keeps this training away from targets prepared earlier, whose models have
        // already been set.
        std::vector<TrackedTarget*> one = {roi};
        tracker->InitTrain(input, one);
        // In TRACKER_INIT the target would be updated whatever AllowModelUpdate says, and a test
        // could not make it idle.
        TargetPeer::TrackerState(*roi) = TRACKER_UPDATE;
        roi->AllowModelUpdate(true);
        for (float& value : Peer::Model(*tracker, *roi).feature) {
            value = 1.0f;
        }
        FillPlane(Peer::Model(*tracker, *roi).alphaSpectrum, {1.0f, 1.0f});
        // The training call is dropped, so calls[0] in a test is the update's own batch.
        executor->calls.clear();
        return roi;
    }
};

// New executor features of 0 leave 0.988 * 1 + 0.012 * 0 = 0.988 of each old one. The energy has
// to describe these blended features, not the executor's fresh ones, because it is stored beside
// them in the model.
TEST_F(UpdateBlendTest, BlendsWithTheLearningRate)
{
    TrackedTarget* roi = PreparedTarget();
    // Copied before the update, both to compute the expected coefficients and to prove that the
    // update leaves the label alone.
    std::vector<Complex> label(Peer::Model(*tracker, *roi).labelSpectrum,
                               Peer::Model(*tracker, *roi).labelSpectrum + PLANE_SIZE);
    executor->featureValue = 0.0f;
    xq::log::CaptureSink log;
    tracker->InitUpdateTrain(input, rois);

    for (int i = 0; i < Tracking::FEATURE_SET_FLOATS; ++i) {
        ASSERT_FLOAT_EQ(Peer::Model(*tracker, *roi).feature[i], 0.988f) << i;
    }
    // Summed in single precision, as the executor's energy is, but in 16
    // lanes: 792 equal terms a lane stay within 1e-5 of the exact sum, where
    // one running sum of all KEL_FEATURE_FLOATS drifts by several times that.
    const double value = static_cast<double>(0.988f);
    const double energy = value * value * Tracking::FEATURE_SET_FLOATS;
    EXPECT_NEAR(Peer::Model(*tracker, *roi).energy, energy, energy * 1e-5);
    for (int i = 0; i < PLANE_SIZE; ++i) {
        // New coefficients: label / (1 + lambda) against the unit kernel.
        const double re = 0.988 + 0.012 * label[i].re / 1.0001;
        const double im = 0.988 + 0.012 * label[i].im / 1.0001;
        ASSERT_NEAR(Peer::Model(*tracker, *roi).alphaSpectrum[i].re, re, 1e-5) << i;
        ASSERT_NEAR(Peer::Model(*tracker, *roi).alphaSpectrum[i].im, im, 1e-5) << i;
        ASSERT_EQ(Peer::Model(*tracker, *roi).labelSpectrum[i].re, label[i].re);
    }
    EXPECT_TRUE(log.Has(Level::Info, "kel multitrack process update_train succ")) << log.Dump();
}

// The idle target in the middle takes no batch position, so the second updated target reads
// position 1. Its features are 1 + 2 / 0.012, which blend to 0.988 + 0.012 + 2 = 3; those of the
// first blend to 2.
TEST_F(UpdateBlendTest, PositionsFollowTheListOrder)
{
    TrackedTarget* first = PreparedTarget({100, 100, 40, 40});
    TrackedTarget* idle = PreparedTarget({300, 100, 40, 40});
    idle->AllowModelUpdate(false);
    TrackedTarget* second = PreparedTarget({400, 200, 40, 40});
    executor->custom = [](const ExecutorCall&, int32_t position, std::vector<KelParam>& p) {
        float* features = EntryAt<float>(p, 19, position, Tracking::FEATURE_SET_FLOATS);
        for (int i = 0; i < Tracking::FEATURE_SET_FLOATS; ++i) {
            features[i] = 1.0f + static_cast<float>(position + 1) / 0.012f;
        }
    };
    tracker->InitUpdateTrain(input, rois);
    ASSERT_EQ(executor->calls.size(), 1u);
    EXPECT_EQ(executor->calls[0].count, 2);
    EXPECT_EQ(executor->calls[0].crops[0][0].srcRoiLeft, 80);
    EXPECT_EQ(executor->calls[0].crops[0][1].srcRoiLeft, 380);
    EXPECT_NEAR(Peer::Model(*tracker, *first).feature[5], 2.0f, 1e-4f);
    EXPECT_NEAR(Peer::Model(*tracker, *second).feature[5], 3.0f, 1e-4f);
    EXPECT_EQ(Peer::Model(*tracker, *idle).feature[5], 1.0f);
    // The idle target went through the gate and was refused, so neither its flag nor its features
    // show an update.
    EXPECT_FALSE(Peer::Model(*tracker, *idle).modelUpdate);
}

// A nonzero executor result is reported together with the crop descriptors, but it does not stop
// the blend. Whatever the output slots hold at that point goes into the model.
TEST_F(UpdateBlendTest, FailedCallLogsTheDescriptorsAndStillBlends)
{
    TrackedTarget* roi = PreparedTarget();
    executor->result = 7;
    xq::log::CaptureSink log;
    tracker->InitUpdateTrain(input, rois);
    EXPECT_TRUE(log.Has(Level::Error, "kel multitrack process update_train failed"));
    EXPECT_TRUE(log.Has(Level::Error,
                        "roi[0]: src[480, 640], srcRoi[180, 80, 260, 160], distRoi[0, 0, 80, "
                        "80], ratio[0.769231]"))
        << log.Dump();
    // The executor still wrote its features (0.5): the blend used them.
    EXPECT_FLOAT_EQ(Peer::Model(*tracker, *roi).feature[0], 0.988f + 0.012f * 0.5f);
}

}  // namespace
}  // namespace tktest
