// A bounded first-in first-out queue between two threads of the replay: the
// producer waits while it is full, the consumer while it is empty.
#ifndef TK_TOOLS_STAGE_QUEUE_H
#define TK_TOOLS_STAGE_QUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace tktools {

template <typename T>
class StageQueue {
public:
    explicit StageQueue(size_t capacity) : mCapacity(capacity > 0 ? capacity : 1) {}

    // False, dropping `item`, once the queue is closed.
    bool Push(T item)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mNotFull.wait(lock, [this] { return mClosed || mItems.size() < mCapacity; });
        if (mClosed) {
            return false;
        }
        mItems.push_back(std::move(item));
        mNotEmpty.notify_one();
        return true;
    }

    // False once the queue is closed and every item pushed before has been
    // taken.
    bool Pop(T* item)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mNotEmpty.wait(lock, [this] { return mClosed || !mItems.empty(); });
        if (mItems.empty()) {
            return false;
        }
        *item = std::move(mItems.front());
        mItems.pop_front();
        mNotFull.notify_one();
        return true;
    }

    // No more pushes; the items already in can still be taken.
    void Close()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosed = true;
        mNotFull.notify_all();
        mNotEmpty.notify_all();
    }

    // Closes and throws away what is queued: the consumer stops at once.
    void Abandon()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosed = true;
        mItems.clear();
        mNotFull.notify_all();
        mNotEmpty.notify_all();
    }

private:
    const size_t mCapacity;
    std::mutex mMutex;
    std::condition_variable mNotFull;
    std::condition_variable mNotEmpty;
    std::deque<T> mItems;
    bool mClosed = false;
};

}  // namespace tktools

#endif  // TK_TOOLS_STAGE_QUEUE_H
