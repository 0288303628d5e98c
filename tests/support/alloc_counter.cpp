/*
 * Replaces the global operator new and delete so that tests can count heap allocations and make
 * them fail. Every form of new ends in Allocate or AllocateAligned, and both ask Admit before any
 * memory is taken. The two classes never touch memory themselves: their constructors and
 * destructors change the shared atomics that Admit reads, and their query methods read the totals
 * back.
 */
#include "support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised: operator new runs before any dynamic initialiser.
std::atomic<int> gActiveCounters{0};
std::atomic<size_t> gAllocations{0};
std::atomic<bool> gFailing{false};
std::atomic<size_t> gAllowed{0};
std::atomic<size_t> gRefused{0};

// Counts the allocation; false when it must fail.
bool Admit() noexcept
{
    // Counting comes before the failure test, so a refused attempt counts too. With a counter
    // alive and 2 allowed, three calls take gAllowed from 2 to 1 to 0, then raise gRefused to 1,
    // while the count grows by 3.
    if (gActiveCounters.load(std::memory_order_relaxed) > 0) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (!gFailing.load(std::memory_order_relaxed)) {
        return true;
    }
    if (gAllowed.load(std::memory_order_relaxed) > 0) {
        gAllowed.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    gRefused.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void* Allocate(size_t size) noexcept
{
    if (!Admit()) {
        return nullptr;
    }
    // malloc(0) may return null, which AllocateOrThrow would report as std::bad_alloc, so an empty
    // request takes one byte.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(size_t size, std::align_val_t align) noexcept
{
    if (!Admit()) {
        return nullptr;
    }
    size_t alignment = static_cast<size_t>(align);
    // posix_memalign rejects an alignment smaller than a pointer: with 8-byte pointers, a request
    // for 4 is raised to 8.
    if (alignment < sizeof(void*)) {
        alignment = sizeof(void*);
    }
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    return p;
}

void* AllocateOrThrow(size_t size)
{
    void* p = Allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* AllocateAlignedOrThrow(size_t size, std::align_val_t align)
{
    void* p = AllocateAligned(size, align);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

namespace tktest {

// The shared total is never reset, so each counter subtracts its own start. If an outer counter
// starts at 10, an inner one at 13 and the total reaches 15, they report 5 and 2.
AllocationCounter::AllocationCounter() : mStart(gAllocations.load())
{
    gActiveCounters.fetch_add(1);
}

AllocationCounter::~AllocationCounter()
{
    gActiveCounters.fetch_sub(1);
}

size_t AllocationCounter::Count() const
{
    return gAllocations.load() - mStart;
}

AllocationFailure::AllocationFailure(size_t allowed)
{
    // Quota and tally are set before the switch goes on, so this thread's next allocation already
    // meets the new quota.
    gAllowed.store(allowed);
    gRefused.store(0);
    gFailing.store(true);
}

AllocationFailure::~AllocationFailure()
{
    gFailing.store(false);
}

size_t AllocationFailure::Refused() const
{
    return gRefused.load();
}

}  // namespace tktest

void* operator new(size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new[](size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new(size_t size, std::align_val_t align)
{
    return AllocateAlignedOrThrow(size, align);
}

void* operator new[](size_t size, std::align_val_t align)
{
    return AllocateAlignedOrThrow(size, align);
}

void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, align);
}

void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, align);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

// Memory from posix_memalign is released with free just like memory from malloc, so the aligned
// forms need no separate path.
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
