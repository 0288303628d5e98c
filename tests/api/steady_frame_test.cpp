// The heap in a frame: a frame allocates only the targets it creates, so a
// steady frame (every target held is confirmed and the frame creates none)
// allocates nothing, whether its detections match strictly, loosely, not at
// all, or are more than the full list can take.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "api/host_fixture.h"
#include "tracker/multi_tracker.h"

namespace {

using tktest::Detection;

constexpr int32_t HEAD = 22;
constexpr int32_t BODY = 2;

void DropRecord(xq::log::Level, const xq::log::Label&, const char*, void*) {}

// Models of the shared tracker that targets hold.
int32_t HeldModels()
{
    Tracking::MultiTracker* tracker = Tracking::MultiTracker::GetInstance();
    if (tracker == nullptr) {
        return -1;
    }
    const int32_t held = tracker->ModelsHeld();
    Tracking::MultiTracker::DestroyInstance();
    return held;
}

// Three heads and three bodies, far apart.
const TKRect PETS[6] = {{20, 20, 30, 30},  {80, 20, 30, 30},   {140, 20, 30, 30},
                        {20, 120, 50, 40}, {100, 120, 50, 40}, {180, 120, 50, 40}};

std::vector<AiOdRslt> PetDetections(int32_t dx)
{
    std::vector<AiOdRslt> all;
    for (int32_t i = 0; i < 6; ++i) {
        TKRect r = PETS[i];
        r.left += dx;
        all.push_back(Detection(r, i < 3 ? (i == 1 ? 23 : HEAD) : (i == 4 ? 3 : BODY)));
    }
    return all;
}

class SteadyFrame : public tktest::HostTest {
protected:
    void SetUp() override
    {
        tktest::HostTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        Create();
        // Without recording, the scripted executor allocates nothing either.
        mExecutor->recordCalls = false;
        xq::log::SetSink(DropRecord, nullptr);
    }
    void TearDown() override
    {
        xq::log::SetSink(nullptr, nullptr);
        tktest::HostTest::TearDown();
    }

    // The six targets, reported with identifiers 1 to 6.
    void ExpectTheSixTargets(const char* kind)
    {
        ASSERT_EQ(Info().num, 6) << kind;
        std::set<uint32_t> ids;
        for (int32_t i = 0; i < Info().num; ++i) {
            ids.insert(Info().rslt[i].trackId);
        }
        EXPECT_EQ(ids, (std::set<uint32_t>{1, 2, 3, 4, 5, 6})) << kind;
    }
};

TEST_F(SteadyFrame, AllocatesNothingWhateverItsDetections)
{
    EXPECT_FALSE(Run(PetDetections(0)));
    EXPECT_EQ(FrameAllocations(), 6u) << "one block per candidate created, nothing else";
    ASSERT_TRUE(Run(PetDetections(1)));
    EXPECT_EQ(FrameAllocations(), 0u) << "confirming candidates creates nothing";
    ExpectTheSixTargets("confirmation");

    std::vector<AiOdRslt> crowded = PetDetections(0);
    crowded.push_back(Detection({260, 20, 20, 20}, HEAD));
    crowded.push_back(Detection({260, 190, 30, 30}, BODY));
    crowded.push_back(Detection({0, 200, 20, 20}, 23));
    crowded.push_back(Detection({100, 200, 20, 20}, 3));
    ASSERT_EQ(crowded.size(), static_cast<size_t>(TK_MAX_OD_NUM));
    struct Kind {
        const char* name;
        std::vector<AiOdRslt> detections;
    };
    const Kind kinds[] = {
        {"strict matches", PetDetections(1)},
        {"tracker only", {}},
        {"loose matches", PetDetections(10)},  // IoU 0.5 for the heads
        {"full list and leftovers", crowded},
        {"nothing matches", {Detection({0, 200, 20, 20}, HEAD), Detection({260, 190, 30, 30}, 3)}},
    };
    for (int32_t round = 0; round < 8; ++round) {
        for (const Kind& kind : kinds) {
            size_t callsBefore = mExecutor->callCount;
            ASSERT_TRUE(Run(kind.detections)) << kind.name;
            EXPECT_EQ(FrameAllocations(), 0u) << kind.name << ", round " << round;
            EXPECT_GT(mExecutor->callCount, callsBefore) << kind.name << ": the tracker ran";
            ExpectTheSixTargets(kind.name);
        }
    }

    // After a clear-up the list fills again, and only that allocates.
    ClearUpMultiTrackingAlgo();
    mOut.trackInfo = TKTrackInfo{};
    EXPECT_FALSE(Run(PetDetections(0)));
    EXPECT_EQ(FrameAllocations(), 6u);
}

// A candidate holds no model of the tracker; a confirmed target holds one
// until it is given up or cleared, so the models held are the targets
// reported.
TEST_F(SteadyFrame, OnlyConfirmedTargetsHoldModels)
{
    EXPECT_FALSE(Run(PetDetections(0)));
    EXPECT_EQ(HeldModels(), 0) << "six candidates";
    ASSERT_TRUE(Run(PetDetections(1)));
    EXPECT_EQ(HeldModels(), 6);
    ClearUpMultiTrackingAlgo();
    EXPECT_EQ(HeldModels(), 0) << "after a clear-up";

    mOut.trackInfo = TKTrackInfo{};
    EXPECT_FALSE(Run(PetDetections(0)));
    ASSERT_TRUE(Run(PetDetections(1)));
    EXPECT_EQ(HeldModels(), 6);
    bool givenUp = false;
    for (int32_t frame = 0; frame < 60 && Info().num > 0; ++frame) {
        Run({});
        EXPECT_EQ(HeldModels(), Info().num) << "frame " << frame << " without detections";
        givenUp = givenUp || Info().num < 6;
    }
    EXPECT_TRUE(givenUp) << "no target was given up";
}

}  // namespace
