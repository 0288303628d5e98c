// The six exported functions around the instance's life: results, log lines
// and their order, and the refusal of bad frame records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "multitracking/multitracking.h"
#include "platform/tk_log.h"
#include "support/test_config.h"
#include "test_support/capture_sink.h"

namespace {

using xq::log::Level;

// Drops the levels and keeps the texts in capture order, so a single vector comparison covers
// wording, order and the absence of extra lines. A level needs its own check through Has or
// Records.
std::vector<std::string> Texts(const xq::log::CaptureSink& log)
{
    std::vector<std::string> texts;
    for (const auto& record : log.Records()) {
        texts.push_back(record.text);
    }
    return texts;
}

class Lifecycle : public testing::Test {
protected:
    // The exported functions take no handle, so an instance left by an earlier test would make the
    // next creation return -1. Destroying logs a line even without an instance, which is why it
    // happens here, before a test body sets up its CaptureSink.
    void SetUp() override
    {
        if (!tktest::ScopedControlFile::Writable()) {
            GTEST_SKIP() << "configure with -DMULTITRACK_CONFIG_PATH to run";
        }
        DestroyMultiTrackingAlgo();
    }
    void TearDown() override { DestroyMultiTrackingAlgo(); }

    // As a member it is constructed before SetUp and outlives TearDown, so it spans the instance's
    // whole life.
    tktest::ScopedControlFile mControl{tktest::ENABLING_CONFIG};
};

TEST_F(Lifecycle, WithoutInstanceOnlyDestroyLogs)
{
    TKParamIn in{};
    TKParamOut out{};
    xq::log::CaptureSink log;
    EXPECT_EQ(StartMultiTrackingAlgo(), -1);
    EXPECT_EQ(ProcessMultiTrackingAlgo(&in, &out), -1);
    ClearUpMultiTrackingAlgo();
    StopMultiTrackingAlgo();
    DestroyMultiTrackingAlgo();
    EXPECT_EQ(Texts(log), std::vector<std::string>{"Destroy TKAlgo"});
}

TEST_F(Lifecycle, CreateStartStopDestroyLogInOrder)
{
    xq::log::CaptureSink log;
    ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
    EXPECT_EQ(CreateMultiTrackingAlgo(), -1);  // silently refused
    EXPECT_EQ(StartMultiTrackingAlgo(), 0);
    ClearUpMultiTrackingAlgo();
    StopMultiTrackingAlgo();
    DestroyMultiTrackingAlgo();
    // Compared character for character: the spelling "OnDestory" and the comma ending the
    // algoEnable line are part of the expectation. The refused second creation adds no line.
    std::vector<std::string> expected = {
        "Enter::OnCreate",
        "Create MultiTrackingProcess",
        "algoEnable:1, multiScale:1,",
        "ret= 0, Create TKAlgo Version is: 2.0.0",
        "Enter::OnInit",
        "Enter::OnClearUp",
        "ClearUp MultiTrackingProcess",
        "Enter::OnDeInit",
        "Enter::OnDestory",
        "Destroy MultiTrackingProcess",
        "Enter::~MultiTrackingConfig",
        "Enter::~MultiTrackingAlgo",
        "Destroy TKAlgo",
    };
    EXPECT_EQ(Texts(log), expected);
    EXPECT_TRUE(log.Has(Level::Debug, "Enter::OnClearUp"));
    EXPECT_TRUE(log.Has(Level::Info, "ret= 0, Create TKAlgo Version is: 2.0.0"));
}

TEST_F(Lifecycle, UnreadableControlFileStillCreatesButRefusesFrames)
{
    // Must precede the creation, whose log has to hold the load warning.
    tktest::ScopedControlFile broken("<MultiTrackingConfig>", true);
    xq::log::CaptureSink log;
    ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
    EXPECT_TRUE(log.Has(Level::Warn, "load xml fail, ALGO DISABLED!")) << log.Dump();

    // 32 * 32 * 3 / 2 = 1536 bytes, a luma plane of 1024 and 512 of chroma. The record is well
    // formed, so the refusal comes from the disabled state and not from the input check.
    std::vector<uint8_t> frame(32 * 32 * 3 / 2);
    TKParamIn in{};
    TKParamOut out{};
    in.width = 32;
    in.height = 32;
    in.frameData = frame.data();
    out.trackInfo.num = 77;
    log.Clear();
    // A disabled algorithm still returns 0, unlike a bad record's -1; only the log line and the
    // unchanged output tell the host that nothing ran.
    EXPECT_EQ(ProcessMultiTrackingAlgo(&in, &out), 0);
    EXPECT_EQ(Texts(log), std::vector<std::string>{"multitracking algo disable"});
    EXPECT_EQ(log.Records()[0].level, Level::Error);
    EXPECT_EQ(out.trackInfo.num, 77);  // untouched
}

struct BadInput {
    const char* name;
    bool nullIn;
    bool nullOut;
    bool nullFrame;
    int32_t width;
    int32_t height;
};

class RefusedFrames : public Lifecycle, public testing::WithParamInterface<BadInput> {};

TEST_P(RefusedFrames, CheckInputErrorAndNothingTouched)
{
    const BadInput& c = GetParam();
    ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
    std::vector<uint8_t> frame(64 * 64 * 3 / 2);
    TKParamIn in{};
    in.width = c.width;
    in.height = c.height;
    in.frameData = c.nullFrame ? nullptr : frame.data();
    TKParamOut out;
    // A non-zero fill, so that even a write of zeros into the output shows in the memcmp.
    memset(&out, 0x5A, sizeof(out));
    TKParamOut before = out;
    // Opened after the creation, whose own lines would otherwise break the exact match.
    xq::log::CaptureSink log;
    EXPECT_EQ(ProcessMultiTrackingAlgo(c.nullIn ? nullptr : &in, c.nullOut ? nullptr : &out), -1);
    EXPECT_EQ(Texts(log), std::vector<std::string>{"CheckInputError"});
    EXPECT_EQ(memcmp(&out, &before, sizeof(out)), 0);
}

// Each row spoils one thing and leaves the rest valid, so no other condition can cause its
// refusal.
const BadInput BAD_INPUTS[] = {
    {"null_in", true, false, false, 64, 64},
    {"null_out", false, true, false, 64, 64},
    {"null_frame", false, false, true, 64, 64},
    {"zero_width", false, false, false, 0, 64},
    {"zero_height", false, false, false, 64, 0},
    {"negative_width", false, false, false, -64, 64},
    {"negative_height", false, false, false, 64, INT32_MIN},
};

// The name becomes the test's suffix, as in
// RefusedFrames.CheckInputErrorAndNothingTouched/zero_width, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, RefusedFrames, testing::ValuesIn(BAD_INPUTS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
