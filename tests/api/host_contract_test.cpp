// The host's side of the contract moving under a running stream: the frame
// size changing up and down, pools swapped with and without a clear-up,
// buffers that only arrive after the first frames, and an executor that
// rewrites the block or throws. Meant to run under ASan: the pools freed
// here must never be touched again, and no call may write past a buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/host_fixture.h"
#include "test_support/capture_sink.h"

namespace {

using tktest::Detection;
using tktest::KelBufferSet;
using xq::log::Level;

constexpr int32_t HEAD = 22;
constexpr int32_t LARGE_WIDTH = 640;
constexpr int32_t LARGE_HEIGHT = 480;
constexpr const char* NO_FIT_LINE =
    "frame 640x480 does not fit the frame buffer of 115200 bytes: tracking ends for this frame";
constexpr const char* CHANGED_LINE =
    "kel buffers changed without ClearUp: tracking ends for this frame";
constexpr const char* BLOCK_CHANGED_LINE =
    "kel param block changed by the executor (21 entries): outputs not read";
constexpr const char* THREW_LINE = "kel executor threw an exception: the call failed";

class HostContract : public tktest::HostTest {
protected:
    void SetUp() override
    {
        tktest::HostTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        mLargeFrame.assign(LARGE_WIDTH * LARGE_HEIGHT * 3 / 2, 60);
        mExecutor->keepHistory = false;
        Create();
    }

    void UseFrame(int32_t width, int32_t height)
    {
        mIn->width = width;
        mIn->height = height;
        mIn->frameData = width == LARGE_WIDTH ? mLargeFrame.data() : mFrame.data();
    }

    void UsePool(std::unique_ptr<KelBufferSet> pool)
    {
        mPool = std::move(pool);  // the previous pool is freed here
        mPool->Attach(*mIn);
    }

    // Confirms a head target at `left` and runs it for a tracker-only frame;
    // `trackId` 0 takes any identifier.
    void ConfirmAndTrack(int32_t left, uint32_t trackId = 0)
    {
        Run({Detection({left, 60, 40, 40}, HEAD)});
        ASSERT_TRUE(Run({Detection({left, 60, 40, 40}, HEAD)}));
        ASSERT_EQ(Info().num, 1);
        if (trackId != 0) {
            EXPECT_EQ(Info().rslt[0].trackId, trackId);
        }
        const size_t calls = mExecutor->callCount;
        ASSERT_TRUE(Run({}));
        ASSERT_EQ(Info().num, 1);
        EXPECT_GT(Info().rslt[0].confidence, 0.9f);
        EXPECT_GT(mExecutor->callCount, calls);
        ExpectLastFrameIsTheCurrentOne();
    }

    void ExpectLastFrameIsTheCurrentOne() const
    {
        ASSERT_FALSE(mExecutor->calls.empty());
        const tktest::ExecutorCall& call = mExecutor->calls.back();
        const size_t bytes = static_cast<size_t>(mIn->width) * mIn->height * 3 / 2;
        EXPECT_EQ(call.frameSize, static_cast<int32_t>(bytes));
        EXPECT_TRUE(tktest::HoldsCropRows(call, mIn->frameData, mIn->width, mIn->height));
        EXPECT_EQ(call.params[7].addr, mIn->kelBuffers[7]);
    }

    std::vector<uint8_t> mLargeFrame;
    std::unique_ptr<KelBufferSet> mPool;
};

// Pools of the first frame's size and of the largest frame's size.
class FrameSizeChange : public HostContract, public testing::WithParamInterface<bool> {};

TEST_P(FrameSizeChange, LargerFrameEndsTrackingSmallerOneTracksClearUpTakesTheNewSize)
{
    const bool largestPool = GetParam();
    UsePool(largestPool ? std::make_unique<KelBufferSet>(LARGE_WIDTH, LARGE_HEIGHT)
                        : std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    UseFrame(WIDTH, HEIGHT);
    ConfirmAndTrack(100, 1);

    // Up: the block was described from 320 x 240, so the frame does not fit
    // whatever the pool holds. No stale pixels, no read past the pool.
    UseFrame(LARGE_WIDTH, LARGE_HEIGHT);
    const size_t calls = mExecutor->callCount;
    {
        xq::log::CaptureSink log;
        EXPECT_TRUE(Run({Detection({100, 60, 40, 40}, HEAD)}));
        EXPECT_TRUE(log.Has(Level::Warn, NO_FIT_LINE)) << log.Dump();
    }
    EXPECT_EQ(Info().num, 0);
    EXPECT_EQ(Info().width, LARGE_WIDTH);
    // New candidates are confirmed and ended again on every larger frame.
    for (int32_t i = 0; i < 3; ++i) {
        xq::log::CaptureSink quiet;
        Run({Detection({100, 60, 40, 40}, HEAD)});
        EXPECT_EQ(Info().num, 0);
    }
    EXPECT_EQ(mExecutor->callCount, calls);

    // Down again: tracked on its own pixels, under the next identifier (the
    // targets ended on the larger frames were never reported).
    UseFrame(WIDTH, HEIGHT);
    ConfirmAndTrack(150, 2);

    // The documented route to a larger stream: clear up, then buffers for
    // the new size (a fresh pool when the old one is too small).
    ClearUpMultiTrackingAlgo();
    if (!largestPool) {
        UsePool(std::make_unique<KelBufferSet>(LARGE_WIDTH, LARGE_HEIGHT));
    }
    UseFrame(LARGE_WIDTH, LARGE_HEIGHT);
    mOut.trackInfo = TKTrackInfo{};
    ConfirmAndTrack(400, 1);

    // And down once more within the new capacity.
    UseFrame(WIDTH, HEIGHT);
    ASSERT_TRUE(Run({}));
    ExpectLastFrameIsTheCurrentOne();
}

INSTANTIATE_TEST_SUITE_P(Pools, FrameSizeChange, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("LargestSizePool")
                                               : std::string("FirstSizePool");
                         });

TEST_F(HostContract, PoolSwappedAfterClearUpIsUsedAndTheOldOneNeverAgain)
{
    UsePool(std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    UseFrame(WIDTH, HEIGHT);
    ConfirmAndTrack(100, 1);
    ClearUpMultiTrackingAlgo();
    UsePool(std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    mOut.trackInfo = TKTrackInfo{};
    xq::log::CaptureSink log;
    ConfirmAndTrack(100, 1);
    EXPECT_FALSE(log.Has(Level::Warn, CHANGED_LINE)) << log.Dump();
}

TEST_F(HostContract, PoolSwappedWithoutClearUpEndsTrackingForOneFrame)
{
    UsePool(std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    UseFrame(WIDTH, HEIGHT);
    ConfirmAndTrack(100, 1);
    UsePool(std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    const size_t calls = mExecutor->callCount;
    {
        xq::log::CaptureSink log;
        EXPECT_TRUE(Run({}));
        EXPECT_TRUE(log.Has(Level::Warn, CHANGED_LINE)) << log.Dump();
    }
    EXPECT_EQ(Info().num, 0);
    EXPECT_EQ(mExecutor->callCount, calls);
    ConfirmAndTrack(100);
}

TEST_F(HostContract, BuffersArrivingAfterTheFirstFramesStartTracking)
{
    UseFrame(WIDTH, HEIGHT);
    memset(mIn->kelBuffers, 0, sizeof(mIn->kelBuffers));
    memset(mIn->kelHandles, 0, sizeof(mIn->kelHandles));
    {
        xq::log::CaptureSink quiet;
        Run({Detection({100, 60, 40, 40}, HEAD)});
        Run({Detection({100, 60, 40, 40}, HEAD)});
        Run({});
    }
    UsePool(std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    {
        xq::log::CaptureSink log;
        Run({});
        EXPECT_TRUE(log.Has(Level::Warn, CHANGED_LINE)) << log.Dump();
    }
    xq::log::CaptureSink log;
    ConfirmAndTrack(120);
    EXPECT_EQ(log.Count(Level::Error, "memcpy failed"), 0u) << log.Dump();
    EXPECT_EQ(log.Count(Level::Error, "memcpy multitrack input failed"), 0u) << log.Dump();
}

TEST_F(HostContract, CallsFromInsideTheExecutorAreRefusedAndTheFrameGoesOn)
{
    UsePool(std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    UseFrame(WIDTH, HEIGHT);
    Run({Detection({100, 60, 40, 40}, HEAD)});
    int32_t innerCreate = 0;
    int32_t innerStart = 0;
    int32_t innerProcess = 0;
    bool calledBack = false;
    TKParamOut innerOut{};
    mExecutor->custom = [&](const tktest::ExecutorCall&, int32_t, std::vector<KelParam>&) {
        if (calledBack) {
            return;
        }
        calledBack = true;
        ClearUpMultiTrackingAlgo();
        DestroyMultiTrackingAlgo();
        StopMultiTrackingAlgo();
        innerCreate = CreateMultiTrackingAlgo();
        innerStart = StartMultiTrackingAlgo();
        innerProcess = ProcessMultiTrackingAlgo(mIn.get(), &innerOut);
    };
    xq::log::CaptureSink log;
    ASSERT_TRUE(Run({Detection({100, 60, 40, 40}, HEAD)}));
    ASSERT_TRUE(calledBack);
    EXPECT_EQ(innerCreate, -1);
    EXPECT_EQ(innerStart, -1);
    EXPECT_EQ(innerProcess, -1);
    for (const char* name :
         {"ClearUpMultiTrackingAlgo", "DestroyMultiTrackingAlgo", "StopMultiTrackingAlgo",
          "CreateMultiTrackingAlgo", "StartMultiTrackingAlgo", "ProcessMultiTrackingAlgo"}) {
        EXPECT_TRUE(log.Has(
            Level::Error, std::string(name) + " called from inside a call of the library: refused"))
            << name << "\n"
            << log.Dump();
    }
    // Nothing of the instance was touched from inside: the target is there
    // and runs on.
    ASSERT_EQ(Info().num, 1);
    EXPECT_EQ(Info().rslt[0].trackId, 1u);
    mExecutor->custom = nullptr;
    ASSERT_TRUE(Run({}));
    EXPECT_EQ(Info().num, 1);
    EXPECT_EQ(Info().rslt[0].trackId, 1u);
}

// A thread the executor starts may call the library, but the lock is the
// whole process's: its call waits until the frame's call has returned and
// then runs as any other (here a start and a clear-up of the live instance).
// The executor must not wait for it inside Execute.
TEST_F(HostContract, ACallFromAnExecutorThreadWaitsForTheFrameToEnd)
{
    UsePool(std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    UseFrame(WIDTH, HEIGHT);
    ConfirmAndTrack(100, 1);
    std::thread worker;
    std::atomic<int32_t> workerStart{-2};
    std::atomic<bool> workerDone{false};
    bool returnedInsideTheFrame = true;
    mExecutor->custom = [&](const tktest::ExecutorCall&, int32_t, std::vector<KelParam>&) {
        if (worker.joinable()) {
            return;
        }
        worker = std::thread([&] {
            workerStart = StartMultiTrackingAlgo();
            ClearUpMultiTrackingAlgo();
            workerDone = true;
        });
        // Time enough for an unguarded call to finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        returnedInsideTheFrame = workerDone.load();
    };
    {
        xq::log::CaptureSink quiet;
        ASSERT_TRUE(Run({}));
        ASSERT_TRUE(worker.joinable());
        worker.join();
    }
    EXPECT_FALSE(returnedInsideTheFrame) << "the thread's calls ran inside the frame";
    EXPECT_EQ(workerStart.load(), 0);
    EXPECT_EQ(Info().num, 1) << "the frame ran on its targets";
    // The clear-up ran after the frame: the next frame has no target to
    // track and calls no executor.
    mExecutor->custom = nullptr;
    const size_t calls = mExecutor->callCount;
    xq::log::CaptureSink quiet;
    Run({});
    EXPECT_EQ(mExecutor->callCount, calls);
}

// An executor that breaks the contract for one frame of a running target,
// then keeps to it again.
struct Misbehaviour {
    const char* name;
    const char* line;  // the library's error line for each call of that frame
    std::function<void(std::vector<KelParam>&)> act;
};

class MisbehavingExecutor : public HostContract, public testing::WithParamInterface<Misbehaviour> {
protected:
    // The block of the last call describes the pool, with the refresh flags
    // of a call after the first: the update's window lies inside the
    // detection's, so the frame (entry 7) is not refreshed either.
    void ExpectBlockAsDescribed() const
    {
        ASSERT_FALSE(mExecutor->calls.empty());
        const std::vector<KelParam>& params = mExecutor->calls.back().params;
        ASSERT_EQ(params.size(), 21u);
        for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
            const int32_t e = tktest::EntryOfBuffer(slot);
            EXPECT_EQ(params[e].addr, mIn->kelBuffers[slot]) << "entry " << e;
            EXPECT_EQ(params[e].handle, mIn->kelHandles[slot]) << "entry " << e;
            EXPECT_EQ(params[e].kind, e >= 16 ? KEL_KIND_OUTPUT : KEL_KIND_INPUT) << "entry " << e;
        }
        for (int32_t e = 0; e < 21; ++e) {
            const bool everyCall = e == 0 || e == 5 || e == 6 || (e >= 10 && e <= 15);
            EXPECT_EQ(params[e].refresh, everyCall ? 1 : 0) << "entry " << e;
        }
    }
};

TEST_P(MisbehavingExecutor, TheFrameGoesOnWithTheErrorLineAndTheNextFramesTrack)
{
    UsePool(std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    UseFrame(WIDTH, HEIGHT);
    ConfirmAndTrack(100, 1);
    const Misbehaviour misbehaviour = GetParam();
    mExecutor->custom = [&misbehaviour](const tktest::ExecutorCall&, int32_t,
                                        std::vector<KelParam>& p) { misbehaviour.act(p); };
    const size_t calls = mExecutor->callCount;
    {
        xq::log::CaptureSink log;
        Run({});
        const size_t frameCalls = mExecutor->callCount - calls;
        ASSERT_GT(frameCalls, 0u);
        EXPECT_EQ(log.Count(Level::Error, misbehaviour.line), frameCalls) << log.Dump();
    }
    mExecutor->custom = nullptr;
    xq::log::CaptureSink log;
    for (int32_t frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(Run({}));
        ASSERT_EQ(Info().num, 1);
        EXPECT_EQ(Info().rslt[0].trackId, 1u);
        EXPECT_GT(Info().rslt[0].confidence, 0.9f);
        ExpectLastFrameIsTheCurrentOne();
        ExpectBlockAsDescribed();
    }
    EXPECT_EQ(log.Count(Level::Error, BLOCK_CHANGED_LINE), 0u) << log.Dump();
    EXPECT_EQ(log.Count(Level::Error, "memcpy failed"), 0u) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Executors, MisbehavingExecutor,
    testing::Values(
        // Unrestored, the next call writes features (KEL_FEATURE_BYTES a position)
        // into the spectrum buffer (KEL_SPECTRUM_BYTES a position).
        Misbehaviour{"SwapsTheSpectrumAndFeatureAddresses", BLOCK_CHANGED_LINE,
                     [](std::vector<KelParam>& p) { std::swap(p[16].addr, p[19].addr); }},
        Misbehaviour{"ZeroesTheFrameAddress", BLOCK_CHANGED_LINE,
                     [](std::vector<KelParam>& p) { p[7].addr = 0; }},
        // Unrestored, an executor that honours the flag works on stale inputs.
        Misbehaviour{"ClearsEveryRefresh", BLOCK_CHANGED_LINE,
                     [](std::vector<KelParam>& p) {
                         for (KelParam& e : p) {
                             e.refresh = 0;
                         }
                     }},
        Misbehaviour{"Throws", THREW_LINE,
                     [](std::vector<KelParam>&) { throw std::runtime_error("device lost"); }},
        Misbehaviour{"ThrowsSomethingElse", THREW_LINE, [](std::vector<KelParam>&) { throw 7; }}),
    [](const testing::TestParamInfo<Misbehaviour>& info) { return std::string(info.param.name); });

// An executor that throws on every call: every frame returns 0, no
// exception leaves the library, and each call has its error line.
TEST_F(HostContract, AnExecutorThatAlwaysThrowsFailsEachCallAndNeverEndsTheProcess)
{
    UsePool(std::make_unique<KelBufferSet>(WIDTH, HEIGHT));
    UseFrame(WIDTH, HEIGHT);
    mExecutor->custom = [](const tktest::ExecutorCall&, int32_t, std::vector<KelParam>&) {
        throw std::runtime_error("device lost");
    };
    xq::log::CaptureSink log;
    for (int32_t frame = 0; frame < 39; ++frame) {
        Run({Detection({100, 60, 40, 40}, HEAD)});
    }
    EXPECT_GT(mExecutor->callCount, 30u);
    EXPECT_EQ(log.Count(Level::Error, THREW_LINE), mExecutor->callCount) << log.Dump();
}

}  // namespace
