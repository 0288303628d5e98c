// Thin wrappers of a POSIX mutex with default attributes.
#ifndef TK_PLATFORM_MUTEX_H
#define TK_PLATFORM_MUTEX_H

#include <pthread.h>

namespace xq {
namespace os {

class Mutex {
public:
    Mutex() { pthread_mutex_init(&mMutex, nullptr); }
    ~Mutex() { pthread_mutex_destroy(&mMutex); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { pthread_mutex_lock(&mMutex); }
    void Unlock() { pthread_mutex_unlock(&mMutex); }

    // Holds the mutex for one scope.
    class AutoLock {
    public:
        explicit AutoLock(Mutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
        ~AutoLock() { mMutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        Mutex& mMutex;
    };

private:
    pthread_mutex_t mMutex;
};

// A mutex for objects of static storage: initialised at compile time and
// never destroyed, so it works before every constructor and after every
// destructor of the program has run.
class StaticMutex {
public:
    constexpr StaticMutex() = default;
    StaticMutex(const StaticMutex&) = delete;
    StaticMutex& operator=(const StaticMutex&) = delete;

    void Lock() { pthread_mutex_lock(&mMutex); }
    void Unlock() { pthread_mutex_unlock(&mMutex); }

    class AutoLock {
    public:
        explicit AutoLock(StaticMutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
        ~AutoLock() { mMutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        StaticMutex& mMutex;
    };

private:
    pthread_mutex_t mMutex = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace os
}  // namespace xq

#endif  // TK_PLATFORM_MUTEX_H
