// Counts heap allocations made through the global operator new, and makes
// them fail on demand. The test binary replaces operator new (every form)
// with a wrapper around malloc that counts only while at least one
// AllocationCounter is alive and fails only while an AllocationFailure is,
// so tests that use neither see no difference.
#ifndef TK_TESTS_SUPPORT_ALLOC_COUNTER_H
#define TK_TESTS_SUPPORT_ALLOC_COUNTER_H

#include <cstddef>

namespace tktest {

// Allocations on any thread during the life of the object; counters may
// nest, each counting from its own start.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    size_t Count() const;

private:
    size_t mStart;
};

// While alive, every allocation after the first `allowed` ones fails: the
// non-throwing forms return null, the others throw std::bad_alloc. One at a
// time; not for tests that run threads.
class AllocationFailure {
public:
    explicit AllocationFailure(size_t allowed);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Allocations refused so far.
    size_t Refused() const;
};

}  // namespace tktest

#endif  // TK_TESTS_SUPPORT_ALLOC_COUNTER_H
