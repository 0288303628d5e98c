#include "host/worker_pool.h"

#include <chrono>
#include <new>
#include <system_error>

#include "host/host_log.h"

namespace tkhost {
namespace {

constexpr int32_t ITEM_BITS = 32;
constexpr uint64_t ITEM_MASK = (uint64_t{1} << ITEM_BITS) - 1;
// The item part of a batch that takes no more claims: above any count.
constexpr uint32_t CLOSED = 0xFFFFFFFFu;

uint64_t Ticket(uint32_t generation, uint32_t item)
{
    return (static_cast<uint64_t>(generation) << ITEM_BITS) | item;
}

uint32_t GenerationOf(uint64_t ticket)
{
    return static_cast<uint32_t>(ticket >> ITEM_BITS);
}

uint32_t ItemOf(uint64_t ticket)
{
    return static_cast<uint32_t>(ticket & ITEM_MASK);
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Tells the core that this is a spin loop (saves power, yields to the
// sibling hyper-thread).
inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// Clock reads between spin iterations are spaced out by this many pauses.
constexpr int32_t RELAX_PER_CLOCK = 16;

}  // namespace

std::unique_ptr<WorkerPool> WorkerPool::Create(int32_t threads, int32_t spinMicros)
{
    if (threads < 1 || threads > MAX_THREADS || spinMicros < 0) {
        LogLine("WorkerPool: %d threads spinning %d us; 1 to %d threads and a spin of 0 or more",
                threads, spinMicros, MAX_THREADS);
        return nullptr;
    }
    std::unique_ptr<WorkerPool> pool(new (std::nothrow) WorkerPool(spinMicros));
    if (!pool) {
        LogLine("WorkerPool: out of memory");
        return nullptr;
    }
    try {
        pool->mHelpers.reserve(static_cast<size_t>(threads - 1));
        for (int32_t worker = 1; worker < threads; ++worker) {
            WorkerPool* raw = pool.get();
            pool->mHelpers.emplace_back([raw, worker] { raw->HelperLoop(worker); });
        }
    } catch (const std::exception& e) {
        LogLine("WorkerPool: cannot start %d helper threads (%s)", threads - 1, e.what());
        return nullptr;  // the destructor stops the helpers that did start
    }
    return pool;
}

WorkerPool::~WorkerPool()
{
    Stop();
}

void WorkerPool::Stop()
{
    mStopping.store(true);
    {
        std::lock_guard<std::mutex> lock(mMutex);
    }
    mWake.notify_all();
    for (std::thread& helper : mHelpers) {
        helper.join();
    }
    mHelpers.clear();
}

void WorkerPool::Run(int32_t count, Task task, void* context)
{
    if (count <= 0) {
        return;
    }
    if (mHelpers.empty() || count == 1) {
        for (int32_t item = 0; item < count; ++item) {
            task(context, 0, item);
        }
        return;
    }
    // A helper still holding the last batch's ticket may read the fields
    // below as they are written; closing that ticket first makes its claim
    // fail. Whoever reads a field (acquire) sees the closed ticket.
    mTicket.store(Ticket(mGeneration, CLOSED));
    mTask.store(task, std::memory_order_release);
    mContext.store(context, std::memory_order_release);
    mCount.store(count, std::memory_order_release);
    mRemaining.store(count, std::memory_order_release);
    const uint32_t generation = ++mGeneration;
    // Sequentially consistent with the helpers' count of sleepers: either a
    // helper about to sleep sees the new ticket, or the caller sees it
    // sleeping and wakes it.
    mTicket.store(Ticket(generation, 0));
    if (mSleepers.load() > 0) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
        }
        mWake.notify_all();
    }
    Drain(0, generation);
    while (mRemaining.load(std::memory_order_acquire) != 0) {
        Relax();
    }
}

void WorkerPool::Drain(int32_t worker, uint32_t generation)
{
    uint64_t ticket = mTicket.load(std::memory_order_acquire);
    for (;;) {
        if (GenerationOf(ticket) != generation) {
            return;
        }
        // Read before the claim; a successful claim proves that they were
        // this generation's: fields of a later batch are written only after
        // this generation's ticket was closed.
        const Task task = mTask.load(std::memory_order_acquire);
        void* const context = mContext.load(std::memory_order_acquire);
        const int32_t count = mCount.load(std::memory_order_acquire);
        const uint32_t item = ItemOf(ticket);
        if (count <= 0 || item >= static_cast<uint32_t>(count)) {
            return;
        }
        if (!mTicket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            continue;  // `ticket` now holds the current value
        }
        task(context, worker, static_cast<int32_t>(item));
        mRemaining.fetch_sub(1, std::memory_order_release);
        ticket = mTicket.load(std::memory_order_acquire);
    }
}

uint32_t WorkerPool::AwaitBatch(uint32_t seen)
{
    const int64_t deadline = NowNs() + mSpinNs;
    for (;;) {
        for (int32_t i = 0; i < RELAX_PER_CLOCK; ++i) {
            uint32_t generation = GenerationOf(mTicket.load(std::memory_order_acquire));
            if (generation != seen || mStopping.load(std::memory_order_relaxed)) {
                return generation;
            }
            Relax();
        }
        if (NowNs() >= deadline) {
            break;
        }
    }
    std::unique_lock<std::mutex> lock(mMutex);
    mSleepers.fetch_add(1);
    uint32_t generation = seen;
    mWake.wait(lock, [&] {
        generation = GenerationOf(mTicket.load());
        return generation != seen || mStopping.load();
    });
    mSleepers.fetch_sub(1);
    return generation;
}

void WorkerPool::HelperLoop(int32_t worker)
{
    uint32_t seen = 0;
    for (;;) {
        seen = AwaitBatch(seen);
        if (mStopping.load()) {
            return;
        }
        Drain(worker, seen);
    }
}

}  // namespace tkhost
