// Counts heap allocations made through the global operator new. The test
// binary replaces operator new (every form) with a wrapper around malloc
// that counts only while at least one AllocationCounter is alive, so tests
// that do not use it see no difference.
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

}  // namespace tktest

#endif  // TK_TESTS_SUPPORT_ALLOC_COUNTER_H
