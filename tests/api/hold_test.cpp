// Tracks that hold through the six functions: a target that its detections
// confirm only in the loose round keeps its id, a target whose detections
// stop is given up instead of freezing where it stood, and the control
// file's hold settings change how long and where a target is carried.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "api/host_fixture.h"
#include "test_support/capture_sink.h"

namespace {

using tktest::ControlWith;
using tktest::Detection;
using xq::log::Level;

constexpr int32_t HEAD = 22;
constexpr int32_t BODY = 2;

class Hold : public tktest::HostTest {
protected:
    // Tracker-only frames the running target survives.
    int32_t TrackerOnlyFramesSurvived()
    {
        int32_t frames = 0;
        while (frames < 200 && Run({}) && Info().num == 1) {
            ++frames;
        }
        return frames;
    }

    const TKTrackRslt* Find(int32_t label) const
    {
        for (int32_t i = 0; i < Info().num; ++i) {
            if (Info().rslt[i].label == label) {
                return &Info().rslt[i];
            }
        }
        return nullptr;
    }
};

TEST_F(Hold, TargetMatchedOnlyInTheLooseRoundKeepsOneIdForSixtyFrames)
{
    CreateWith(tktest::ENABLING_CONFIG);
    mExecutor->detectGain = {0.5f, 0.5f, 0.5f};
    StartHead({100, 80, 40, 40});
    // The detector sees the head 8 px to the right of where the tracker
    // holds it: IoU 0.67, a second-round match that does not re-initialise.
    xq::log::CaptureSink log;
    for (int32_t frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(Run({Detection({108, 80, 40, 40}, HEAD)})) << frame;
        ASSERT_EQ(Info().num, 1) << frame;
        EXPECT_EQ(Info().rslt[0].trackId, 1u) << frame;
        EXPECT_EQ(Info().rslt[0].rect.left, 100) << frame;  // never re-initialised
    }
    EXPECT_TRUE(log.Has(Level::Debug,
                        "reinit info: isSwitchStream = 0, lowConfidenceToInit = 0, isSameType = "
                        "1, highConfidenceMatch = 0, trackingErrorToInit = 0"))
        << log.Dump();
    EXPECT_FALSE(log.Has(Level::Debug, "OdTrackingTypeProcess mOdTrackingKeepCnt=1"));
}

TEST_F(Hold, TargetWhoseDetectionsStopIsGivenUpWhileAnotherGoesOn)
{
    CreateWith(tktest::ENABLING_CONFIG);
    mExecutor->detectGain = {0.5f, 0.5f, 0.5f};
    const TKRect head = {40, 40, 40, 40};
    const TKRect body = {200, 120, 60, 40};
    Run({Detection(head, HEAD), Detection(body, BODY)});
    ASSERT_TRUE(Run({Detection(head, HEAD), Detection(body, BODY)}));
    ASSERT_EQ(Info().num, 2);
    // From here on only the body is detected.
    int32_t headFrames = 0;
    for (int32_t frame = 0; frame < 40; ++frame) {
        ASSERT_TRUE(Run({Detection(body, BODY)})) << frame;
        const TKTrackRslt* reported = Find(HEAD);
        if (reported != nullptr) {
            ASSERT_EQ(headFrames, frame) << "the head came back";
            ++headFrames;
            EXPECT_LT(reported->confidence, 0.9f) << "retrained instead of tracked";
        }
        ASSERT_NE(Find(BODY), nullptr) << frame;
    }
    // The frame after training runs it, then ten tracker-only frames at
    // confidence 0.5 are its limit.
    EXPECT_EQ(headFrames, 11);
}

TEST_F(Hold, ControlFileSetsTheKeepLimits)
{
    struct Case {
        const char* items;
        float gain;
        int32_t frames;
    };
    const Case cases[] = {
        {"", 0.5f, 10},
        {"", 0.9f, 15},
        {"<item name=\"odKeepFrames\" value=\"30\"/>"
         "<item name=\"odKeepFramesHighConfidence\" value=\"45\"/>",
         0.5f, 30},
        {"<item name=\"odKeepFrames\" value=\"30\"/>"
         "<item name=\"odKeepFramesHighConfidence\" value=\"45\"/>",
         0.9f, 45},
        // Refused values keep the defaults.
        {"<item name=\"odKeepFrames\" value=\"-4\"/>"
         "<item name=\"odKeepFramesHighConfidence\" value=\"x\"/>",
         0.9f, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.items) + " gain " + std::to_string(c.gain));
        CreateWith(ControlWith(c.items));
        mExecutor->detectGain = {c.gain, c.gain, c.gain};
        StartHead({100, 80, 40, 40});
        EXPECT_EQ(TrackerOnlyFramesSurvived(), c.frames);
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
    }
}

TEST_F(Hold, LowConfidenceHoldKeepsTheBoxInTrackerOnlyFrames)
{
    struct Case {
        const char* items;
        float gain;
        bool held;
    };
    const Case cases[] = {
        {"", 0.3f, false},
        {"<item name=\"lowConfidenceHold\" value=\"35\"/>", 0.3f, true},
        {"<item name=\"lowConfidenceHold\" value=\"35\"/>", 0.5f, false},   // confident enough
        {"<item name=\"lowConfidenceHold\" value=\"350\"/>", 0.3f, false},  // refused: off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.items) + " gain " + std::to_string(c.gain));
        CreateWith(ControlWith(c.items));
        EXPECT_EQ(mCreateErrors, std::string(c.items).find("350") != std::string::npos ? 1u : 0u)
            << mCreateLog;
        mExecutor->detectGain = {c.gain, c.gain, c.gain};
        mExecutor->detectShift = {{{2, 0}, {2, 0}, {2, 0}}};  // the peak drifts right
        StartHead({100, 80, 40, 40});
        const int32_t left = Info().rslt[0].rect.left;
        for (int32_t frame = 0; frame < 5; ++frame) {
            ASSERT_TRUE(Run({}));
            ASSERT_EQ(Info().num, 1);
        }
        const int32_t moved = Info().rslt[0].rect.left - left;
        if (c.held) {
            EXPECT_EQ(moved, 0);
        } else {
            EXPECT_GT(moved, 20);
        }
        // A detection still moves a held target: it is matched, not held.
        ASSERT_TRUE(Run({Detection({104, 80, 40, 40}, HEAD)}));
        EXPECT_EQ(Info().rslt[0].trackId, 1u);
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
    }
}

}  // namespace
