// The six functions called from several threads at once: frames from two
// threads beside clear-ups, start/stop and destroy/create. The library
// serialises the calls, so this is a race only in the host's ordering, never
// in the library's memory (the ThreadSanitizer build runs it too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "api/host_fixture.h"

namespace {

using tktest::Detection;

constexpr int32_t HEAD = 22;
constexpr int32_t FRAMES_PER_WORKER = 300;
constexpr int32_t MAX_REFUSED = 1000000;

void Discard(xq::log::Level, const xq::log::Label&, const char*, void*) {}

// What one frame-driving thread saw.
struct WorkerReport {
    int32_t refused = 0;     // -1: no instance at that moment
    int32_t processed = 0;   // 0
    int32_t unexpected = 0;  // any other result
    int32_t written = 0;     // frames that wrote a result record
    int32_t malformed = 0;   // written records that break the record rules
};

bool WellFormed(const TKTrackInfo& info, int32_t width, int32_t height)
{
    if (info.width != width || info.height != height || info.num < 0 || info.num > 6) {
        return false;
    }
    for (int32_t i = 0; i < info.num; ++i) {
        if (info.rslt[i].valid != 1 || info.rslt[i].trackId == 0) {
            return false;
        }
    }
    return true;
}

class ConcurrentCalls : public tktest::HostTest {
protected:
    void SetUp() override
    {
        tktest::HostTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        mExecutor->keepHistory = false;
        xq::log::SetSink(Discard, nullptr);
        Create();
    }

    void TearDown() override
    {
        xq::log::SetSink(nullptr, nullptr);
        tktest::HostTest::TearDown();
    }

    // Drives frames with a head that drifts to the right, handing every
    // result record back with the next frame as a host does.
    void DriveFrames(int32_t top, WorkerReport& report)
    {
        std::vector<uint8_t> frame(mFrame);
        TKParamIn in = *mIn;
        in.frameData = frame.data();
        TKParamOut out{};
        // A frame without an instance returns at once: count only the others,
        // so that the run does not depend on how the threads are scheduled.
        for (int32_t f = 0; report.processed < FRAMES_PER_WORKER && report.refused < MAX_REFUSED;
             ++f) {
            in.odInfo = OdInfo{};
            if (f % 4 != 3) {
                in.odInfo.num = 1;
                in.odInfo.rslt[0] = Detection({40 + f % 100, top, 40, 40}, HEAD);
            }
            in.lastTrackerOut = out.trackInfo;
            memset(&out.trackInfo, 0xAB, sizeof(out.trackInfo));
            const int32_t result = ProcessMultiTrackingAlgo(&in, &out);
            report.refused += result == -1 ? 1 : 0;
            report.processed += result == 0 ? 1 : 0;
            report.unexpected += result != 0 && result != -1 ? 1 : 0;
            if (result == -1) {
                std::this_thread::yield();
            }
            TKTrackInfo untouched;
            memset(&untouched, 0xAB, sizeof(untouched));
            if (memcmp(&untouched, &out.trackInfo, sizeof(untouched)) == 0) {
                out.trackInfo = TKTrackInfo{};
                continue;
            }
            ++report.written;
            report.malformed += WellFormed(out.trackInfo, WIDTH, HEIGHT) ? 0 : 1;
        }
    }
};

TEST_F(ConcurrentCalls, FramesBesideClearUpAndRecreationStayConsistent)
{
    WorkerReport reports[2];
    std::atomic<int32_t> running{2};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        DriveFrames(40, reports[0]);
        --running;
    });
    threads.emplace_back([&] {
        DriveFrames(140, reports[1]);
        --running;
    });

    int32_t clearUps = 0;
    threads.emplace_back([&] {
        while (running > 0) {
            ClearUpMultiTrackingAlgo();
            ++clearUps;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    int32_t failedCreates = 0;
    threads.emplace_back([&] {
        while (running > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            DestroyMultiTrackingAlgo();
            std::this_thread::yield();
            failedCreates += CreateMultiTrackingAlgo() == 0 ? 0 : 1;
        }
    });
    int32_t startStops = 0;
    threads.emplace_back([&] {
        while (running > 0) {
            StartMultiTrackingAlgo();
            StopMultiTrackingAlgo();
            ++startStops;
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }

    EXPECT_EQ(failedCreates, 0);
    EXPECT_GT(clearUps, 0);
    EXPECT_GT(startStops, 0);
    for (const WorkerReport& report : reports) {
        EXPECT_EQ(report.unexpected, 0);
        EXPECT_EQ(report.processed, FRAMES_PER_WORKER);
        EXPECT_EQ(report.malformed, 0);
    }
    // The executor ran while the other threads cleared up and re-created.
    EXPECT_GT(mExecutor->callCount, 0u);

    // Whatever the interleaving left behind, one thread tracks again.
    DestroyMultiTrackingAlgo();
    Create();
    mOut.trackInfo = TKTrackInfo{};
    Run({Detection({100, 60, 40, 40}, HEAD)});
    ASSERT_TRUE(Run({Detection({100, 60, 40, 40}, HEAD)}));
    ASSERT_EQ(Info().num, 1);
    EXPECT_EQ(Info().rslt[0].trackId, 1u);
    ASSERT_TRUE(Run({}));
    EXPECT_GT(Info().rslt[0].confidence, 0.9f);
}

}  // namespace
