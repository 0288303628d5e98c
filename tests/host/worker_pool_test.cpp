// The executor's worker pool: every item of every batch runs once and is
// finished when Run returns, whether the helpers spin or sleep between
// batches; helpers really run items at the same time; bad sizes are refused.
#if defined(MULTITRACK_HAVE_HOST)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/host_log.h"
#include "host/worker_pool.h"

namespace tkhosttest {
namespace {

constexpr int32_t MAX_ITEMS = 24;

// What the items of one batch did: plain (not atomic) fields, one per item,
// so that a missing hand-over of the results would show as a wrong count
// (or as a race under a thread sanitizer).
struct Tally {
    int32_t runs[MAX_ITEMS];
    int32_t worker[MAX_ITEMS];
    int32_t order[MAX_ITEMS];
    std::atomic<int32_t> started{0};

    static void Item(void* context, int32_t worker, int32_t item)
    {
        Tally& t = *static_cast<Tally*>(context);
        ++t.runs[item];
        t.worker[item] = worker;
        t.order[item] = t.started.fetch_add(1);
    }
};

struct PoolCase {
    int32_t threads;
    int32_t spinMicros;
};

TEST(WorkerPoolTest, EveryItemRunsOnceAndIsFinishedWhenRunReturns)
{
    const PoolCase cases[] = {{1, 0}, {2, 0}, {2, 200}, {4, 0}, {4, 200}, {7, 50}};
    for (const PoolCase& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + ", spin " +
                     std::to_string(c.spinMicros));
        std::unique_ptr<tkhost::WorkerPool> pool =
            tkhost::WorkerPool::Create(c.threads, c.spinMicros);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->Threads(), c.threads);
        for (int32_t batch = 0; batch < 400; ++batch) {
            const int32_t count = batch % (MAX_ITEMS + 1);
            Tally tally{};
            pool->Run(count, &Tally::Item, &tally);
            for (int32_t item = 0; item < count; ++item) {
                ASSERT_EQ(tally.runs[item], 1) << "batch " << batch << " item " << item;
                ASSERT_GE(tally.worker[item], 0);
                ASSERT_LT(tally.worker[item], c.threads);
                if (c.threads == 1) {
                    // One thread: the caller, in item order.
                    ASSERT_EQ(tally.worker[item], 0);
                    ASSERT_EQ(tally.order[item], item);
                }
            }
            ASSERT_EQ(tally.started.load(), count);
        }
    }
}

// Each item waits until every thread holds one, which only a pool whose
// helpers take part can pass. Bounded, so a broken pool fails, not hangs.
struct Rendezvous {
    int32_t threads = 0;
    std::atomic<int32_t> arrived{0};
    std::atomic<int32_t> met{0};
    std::atomic<uint32_t> workers{0};  // bit per worker index

    static void Item(void* context, int32_t worker, int32_t /*item*/)
    {
        Rendezvous& r = *static_cast<Rendezvous*>(context);
        r.workers.fetch_or(1u << worker);
        r.arrived.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (r.arrived.load() < r.threads && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (r.arrived.load() >= r.threads) {
            r.met.fetch_add(1);
        }
    }
};

TEST(WorkerPoolTest, HelpersRunItemsAtTheSameTimeAsTheCaller)
{
    for (int32_t spin : {0, 200}) {
        std::unique_ptr<tkhost::WorkerPool> pool = tkhost::WorkerPool::Create(4, spin);
        ASSERT_NE(pool, nullptr);
        // Let the helpers fall asleep first when they do not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Rendezvous r;
        r.threads = 4;
        pool->Run(4, &Rendezvous::Item, &r);
        EXPECT_EQ(r.met.load(), 4) << "spin " << spin;
        EXPECT_EQ(r.workers.load(), 0xFu) << "spin " << spin;
    }
}

struct LogLines {
    std::vector<std::string> lines;
    static void Collect(const char* line, void* context)
    {
        static_cast<LogLines*>(context)->lines.push_back(line);
    }
};

TEST(WorkerPoolTest, RefusesThreadCountsAndSpinsOutsideTheLimits)
{
    LogLines log;
    tkhost::SetLogCallback(&LogLines::Collect, &log);
    const PoolCase refused[] = {{0, 0}, {-1, 0}, {tkhost::WorkerPool::MAX_THREADS + 1, 0}, {2, -1}};
    for (const PoolCase& c : refused) {
        log.lines.clear();
        EXPECT_EQ(tkhost::WorkerPool::Create(c.threads, c.spinMicros), nullptr)
            << c.threads << " threads, spin " << c.spinMicros;
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("WorkerPool"), std::string::npos) << log.lines[0];
    }
    tkhost::SetLogCallback(nullptr, nullptr);
}

}  // namespace
}  // namespace tkhosttest

#endif  // MULTITRACK_HAVE_HOST
