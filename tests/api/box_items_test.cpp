// The control items that change when a box appears and which id it takes,
// through the six functions: a first detection confirmed at once, a
// candidate confirmed by distance, and a given-up target that takes its id
// back when its pet comes back within reach.
#include <gtest/gtest.h>

#include <string>

#include "api/host_fixture.h"
#include "test_support/capture_sink.h"

namespace {

using tktest::ControlWith;
using tktest::Detection;

constexpr int32_t HEAD = 22;
constexpr int32_t BODY = 2;
constexpr int32_t OTHER_BODY = 3;

class BoxItems : public tktest::HostTest {
protected:
    // Tracker-only frames until the target is given up; false when it
    // survives `limit` of them.
    bool GiveUp(int32_t limit = 100)
    {
        for (int32_t i = 0; i < limit; ++i) {
            Run({});
            if (Info().num == 0) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(BoxItems, ConfirmOnFirstDetectionReportsABoxInTheFirstFrame)
{
    for (const char* value : {"0", "1"}) {
        SCOPED_TRACE(value);
        CreateWith(ControlWith(std::string("<item name=\"confirmOnFirstDetection\" value=\"") +
                               value + "\"/>"));
        const bool atOnce = std::string(value) == "1";
        const TKRect box = {100, 80, 40, 40};
        EXPECT_EQ(Run({Detection(box, HEAD)}), atOnce);
        if (atOnce) {
            ASSERT_EQ(Info().num, 1);
            EXPECT_EQ(Info().rslt[0].trackId, 1u);
            EXPECT_EQ(Info().rslt[0].rect.left, box.left);
            EXPECT_EQ(Info().rslt[0].rect.width, box.width);
        }
        // The second detection confirms it either way, under the same id.
        ASSERT_TRUE(Run({Detection(box, HEAD)}));
        ASSERT_EQ(Info().num, 1);
        EXPECT_EQ(Info().rslt[0].trackId, 1u);
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
    }
}

TEST_F(BoxItems, CandidateGateConfirmsANextDetectionThatDoesNotOverlap)
{
    struct Case {
        const char* gate;
        bool confirmed;
    };
    // The next detection lies 30 pixels on, at no overlap: within two sides
    // of 20 pixels, not within one.
    const Case cases[] = {{"0", false}, {"100", false}, {"200", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gate);
        CreateWith(
            ControlWith(std::string("<item name=\"candidateGate\" value=\"") + c.gate + "\"/>"));
        Run({Detection({100, 80, 20, 20}, HEAD)});
        const bool wrote = Run({Detection({130, 80, 20, 20}, HEAD)});
        EXPECT_EQ(wrote && Info().num == 1, c.confirmed);
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
    }
    // A body is no head; but a body called a cat's in one frame and a dog's
    // in the next is one pet, within the gate (and only there).
    struct PartCase {
        const char* gate;
        int32_t first;
        int32_t next;
        bool confirmed;
    };
    const PartCase parts[] = {{"200", HEAD, BODY, false},
                              {"200", BODY, OTHER_BODY, true},
                              {"0", BODY, OTHER_BODY, false}};
    for (const PartCase& c : parts) {
        SCOPED_TRACE(std::string(c.gate) + " " + std::to_string(c.first) + " then " +
                     std::to_string(c.next));
        CreateWith(
            ControlWith(std::string("<item name=\"candidateGate\" value=\"") + c.gate + "\"/>"));
        Run({Detection({100, 80, 40, 40}, c.first)});
        const bool wrote = Run({Detection({102, 80, 40, 40}, c.next)});
        EXPECT_EQ(wrote && Info().num == 1, c.confirmed);
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
    }
}

TEST_F(BoxItems, AGivenUpTargetTakesItsIdBackWithinReach)
{
    struct Case {
        const char* name;
        const char* frames;  // reacquireFrames
        TKRect back;         // where the pet comes back
        int32_t waited;      // frames without a detection after it was given up
        bool sameId;
    };
    const Case cases[] = {
        {"off", "0", {104, 82, 40, 40}, 5, false},
        {"near", "60", {104, 82, 40, 40}, 5, true},
        {"far", "60", {250, 180, 40, 40}, 5, false},
        {"too late", "20", {104, 82, 40, 40}, 25, false},
        {"other size", "60", {100, 80, 100, 100}, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateWith(ControlWith(std::string("<item name=\"reacquireFrames\" value=\"") + c.frames +
                               "\"/>"));
        mExecutor->detectGain = {0.5f, 0.5f, 0.5f};
        StartHead({100, 80, 40, 40});
        ASSERT_TRUE(GiveUp());
        // A remembered target is never reported.
        for (int32_t i = 0; i < c.waited; ++i) {
            Run({});
            EXPECT_EQ(Info().num, 0);
        }
        const bool wrote = Run({Detection(c.back, HEAD)});
        EXPECT_EQ(wrote && Info().num == 1, c.sameId);
        if (c.sameId) {
            EXPECT_EQ(Info().rslt[0].trackId, 1u);
            EXPECT_EQ(Info().rslt[0].rect.left, c.back.left);
        } else {
            // Back as a candidate: confirmed by the next detection, with a new id.
            ASSERT_TRUE(Run({Detection(c.back, HEAD)}));
            ASSERT_EQ(Info().num, 1);
            EXPECT_EQ(Info().rslt[0].trackId, 2u);
        }
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
    }
}

TEST_F(BoxItems, AnIdComesBackOnceAndNotToAnotherPart)
{
    CreateWith(ControlWith("<item name=\"reacquireFrames\" value=\"60\"/>"));
    mExecutor->detectGain = {0.5f, 0.5f, 0.5f};
    StartHead({100, 80, 40, 40});
    ASSERT_TRUE(GiveUp());
    // A body where the head was does not take the head's id.
    Run({Detection({104, 82, 40, 40}, BODY)});
    EXPECT_EQ(Info().num, 0);
    // Two heads come back near it: one takes id 1, the other is a candidate.
    ASSERT_TRUE(Run({Detection({104, 82, 40, 40}, HEAD), Detection({150, 82, 40, 40}, HEAD)}));
    ASSERT_EQ(Info().num, 1);
    EXPECT_EQ(Info().rslt[0].trackId, 1u);
}

}  // namespace
