// Nothing but a result crosses the C interface: the guard every one of the
// six functions runs its body in, and, with allocations failing at every
// point of a creation and of a frame, results of 0 or -1 only (no exception
// leaves) with no instance behind or one that goes on. The executor's own
// exceptions are the host contract's (api/host_contract_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "api/host_fixture.h"
#include "interface/guarded_call.h"
#include "support/alloc_counter.h"
#include "test_support/capture_sink.h"

namespace {

using tktest::Detection;

constexpr int32_t HEAD = 22;

// Keeps the library's last lines in fixed storage: it allocates nothing, so
// it may listen while every allocation fails.
class FixedLog {
public:
    FixedLog() { xq::log::SetSink(&FixedLog::Keep, this); }
    ~FixedLog() { xq::log::SetSink(nullptr, nullptr); }
    FixedLog(const FixedLog&) = delete;
    FixedLog& operator=(const FixedLog&) = delete;

    bool Has(const std::string& text) const
    {
        const size_t kept = mCount < LINES ? mCount : LINES;
        for (size_t i = 0; i < kept; ++i) {
            if (text == mLines[i]) {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr size_t LINES = 64;
    static void Keep(xq::log::Level, const xq::log::Label&, const char* text, void* context)
    {
        FixedLog* log = static_cast<FixedLog*>(context);
        char* line = log->mLines[log->mCount++ % LINES];
        strncpy(line, text, sizeof(log->mLines[0]) - 1);
        line[sizeof(log->mLines[0]) - 1] = '\0';
    }

    char mLines[LINES][256] = {};
    size_t mCount = 0;
};

std::string CaughtLine(const char* function)
{
    return std::string(function) + ": exception caught (std::bad_alloc): the instance is destroyed";
}

struct GuardCase {
    const char* name;
    int32_t (*body)();
    int32_t result;
    const char* line;  // null: nothing logged, the instance kept
};

class GuardedCallTest : public testing::TestWithParam<GuardCase> {};

TEST_P(GuardedCallTest, PassesTheResultOrLogsDropsAndFails)
{
    const GuardCase& c = GetParam();
    xq::log::CaptureSink log;
    int32_t drops = 0;
    EXPECT_EQ(Tracking::GuardedCall("SomeCall", c.body, [&drops] { ++drops; }), c.result);
    if (c.line == nullptr) {
        EXPECT_TRUE(log.Records().empty()) << log.Dump();
        EXPECT_EQ(drops, 0);
    } else {
        ASSERT_EQ(log.Records().size(), 1u) << log.Dump();
        EXPECT_EQ(log.Records()[0].level, xq::log::Level::Error);
        EXPECT_EQ(log.Records()[0].text, c.line);
        EXPECT_EQ(drops, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, GuardedCallTest,
    testing::Values(
        GuardCase{"Succeeds", [] { return 0; }, 0, nullptr},
        GuardCase{"Fails", [] { return -1; }, -1, nullptr},
        GuardCase{"ThrowsBadAlloc", []() -> int32_t { throw std::bad_alloc(); }, -1,
                  "SomeCall: exception caught (std::bad_alloc): the instance is destroyed"},
        GuardCase{"ThrowsRuntimeError", []() -> int32_t { throw std::runtime_error("lost"); }, -1,
                  "SomeCall: exception caught (lost): the instance is destroyed"},
        GuardCase{"ThrowsAnInt", []() -> int32_t { throw 7; }, -1,
                  "SomeCall: exception caught (not a std::exception): the instance is destroyed"}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

class InterfaceEdge : public tktest::HostTest {
protected:
    int32_t ProcessFrame(bool withDetections)
    {
        mIn->odInfo = OdInfo{};
        if (withDetections) {
            mIn->odInfo.num = 1;
            mIn->odInfo.rslt[0] = Detection({100, 60, 40, 40}, HEAD);
        }
        mIn->lastTrackerOut = mOut.trackInfo;
        return ProcessMultiTrackingAlgo(mIn.get(), &mOut);
    }

    void Recreate()
    {
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
        ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
        mOut = TKParamOut{};
    }

    // Calls `call` with only `allowed` allocations granted, outside gtest's
    // own exception handling, so that an exception leaving the library is
    // seen as such.
    template <typename Call>
    int32_t WithAllocations(size_t allowed, bool* threw, Call call)
    {
        int32_t result = 0;
        *threw = false;
        tktest::AllocationFailure failure(allowed);
        try {
            result = call();
        } catch (...) {
            *threw = true;
        }
        return result;
    }
};

TEST_F(InterfaceEdge, ACreationThatFailsAnywhereLeavesNoInstance)
{
    size_t needed = 0;
    {
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
        tktest::AllocationCounter counter;
        ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
        needed = counter.Count();
        DestroyMultiTrackingAlgo();
    }
    ASSERT_GT(needed, 0u);
    size_t caught = 0;
    for (size_t allowed = 0; allowed < needed; ++allowed) {
        SCOPED_TRACE("allocation " + std::to_string(allowed) + " of " + std::to_string(needed));
        FixedLog log;
        bool threw = false;
        const int32_t result = WithAllocations(allowed, &threw, CreateMultiTrackingAlgo);
        EXPECT_FALSE(threw);
        caught += log.Has(CaughtLine("CreateMultiTrackingAlgo")) ? 1 : 0;
        if (result == 0) {
            EXPECT_EQ(StartMultiTrackingAlgo(), 0);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(StartMultiTrackingAlgo(), -1) << "a failed creation left an instance";
            EXPECT_EQ(CreateMultiTrackingAlgo(), 0) << "the next creation starts afresh";
        }
        DestroyMultiTrackingAlgo();
    }
    EXPECT_GT(caught, 0u) << "no allocation of the creation threw";
}

// Every allocation of a frame is one that reports failure (nothing throws
// today); whatever a later change allocates, the frame still returns a
// result and a frame that ends in an exception destroys the instance.
TEST_F(InterfaceEdge, AFrameThatFailsAnywhereReturnsAResultAndTheNextCreationTracks)
{
    // The frame that makes the first candidates, then the one that confirms
    // them and trains the tracker.
    for (const bool confirming : {false, true}) {
        SCOPED_TRACE(confirming ? "confirming frame" : "first frame");
        size_t needed = 0;
        Recreate();
        {
            xq::log::CaptureSink quiet;
            if (confirming) {
                ASSERT_EQ(ProcessFrame(true), 0);
            }
            tktest::AllocationCounter counter;
            ASSERT_EQ(ProcessFrame(true), 0);
            needed = counter.Count();
        }
        for (size_t allowed = 0; allowed <= needed; ++allowed) {
            SCOPED_TRACE("allocation " + std::to_string(allowed) + " of " + std::to_string(needed));
            Recreate();
            if (confirming) {
                xq::log::CaptureSink quiet;
                ASSERT_EQ(ProcessFrame(true), 0);
            }
            FixedLog log;
            bool threw = false;
            const int32_t result =
                WithAllocations(allowed, &threw, [this] { return ProcessFrame(true); });
            EXPECT_FALSE(threw);
            if (result == 0) {
                // The instance goes on with the next frame.
                EXPECT_EQ(ProcessFrame(true), 0);
                EXPECT_EQ(StartMultiTrackingAlgo(), 0);
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_TRUE(log.Has(CaughtLine("ProcessMultiTrackingAlgo")));
                EXPECT_EQ(StartMultiTrackingAlgo(), -1) << "the instance was not destroyed";
                EXPECT_EQ(ProcessFrame(true), -1);
            }
        }
    }
    // With memory to spare a new instance tracks as ever.
    Recreate();
    xq::log::CaptureSink quiet;
    ProcessFrame(true);
    ASSERT_EQ(ProcessFrame(true), 0);
    ASSERT_EQ(ProcessFrame(false), 0);
    EXPECT_EQ(mOut.trackInfo.num, 1);
}

}  // namespace
