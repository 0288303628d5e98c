// A small pool of persistent threads that share out the items of one batch
// with the thread that hands the batch in.
//
// Items are claimed one at a time, so a helper that is late (asleep, or
// descheduled on a busy machine) only takes fewer of them. After a batch the
// helpers spin for a while, because the next batch of the same frame follows
// shortly, and then sleep on a condition variable; a batch wakes sleepers
// only when there are any, so a frame whose batches come close together
// makes no system call. Run is called by one thread at a time.
#ifndef TK_HOST_WORKER_POOL_H
#define TK_HOST_WORKER_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tkhost {

class WorkerPool {
public:
    // One item of a batch: `worker` is 0 on the calling thread, 1 to
    // Threads() - 1 on the helpers, and tells which working memory to use.
    using Task = void (*)(void* context, int32_t worker, int32_t item);

    static constexpr int32_t MAX_THREADS = 64;

    // `threads` counts the calling thread, so 1 starts no helper. Null with a
    // log line when `threads` is outside 1 to MAX_THREADS, `spinMicros` is
    // negative or a helper cannot be started.
    static std::unique_ptr<WorkerPool> Create(int32_t threads, int32_t spinMicros);

    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int32_t Threads() const { return static_cast<int32_t>(mHelpers.size()) + 1; }

    // Runs task(context, worker, item) for every item below `count` and
    // returns when all have finished; what they wrote is then visible to the
    // caller.
    void Run(int32_t count, Task task, void* context);

private:
    WorkerPool(int32_t spinMicros) : mSpinNs(static_cast<int64_t>(spinMicros) * 1000) {}

    void HelperLoop(int32_t worker);
    // Waits until the generation is no longer `seen` or the pool stops;
    // returns the current generation.
    uint32_t AwaitBatch(uint32_t seen);
    // Claims and runs items of generation `generation` until none is left.
    void Drain(int32_t worker, uint32_t generation);
    void Stop();

    const int64_t mSpinNs;
    std::vector<std::thread> mHelpers;

    // Generation in the high 32 bits, the next unclaimed item in the low
    // ones (all ones once the batch is closed): a helper still holding an
    // older ticket cannot claim an item of the current batch.
    std::atomic<uint64_t> mTicket{0};
    // The batch of the current generation; atomics because a late helper
    // may read them while the next batch is written (its claim then fails).
    std::atomic<Task> mTask{nullptr};
    std::atomic<void*> mContext{nullptr};
    std::atomic<int32_t> mCount{0};
    // Items of the current batch not finished yet.
    std::atomic<int32_t> mRemaining{0};
    std::atomic<bool> mStopping{false};
    uint32_t mGeneration = 0;  // the caller's

    std::mutex mMutex;
    std::condition_variable mWake;
    std::atomic<int32_t> mSleepers{0};
};

}  // namespace tkhost

#endif  // TK_HOST_WORKER_POOL_H
