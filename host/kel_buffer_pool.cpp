/*
 * Allocates one zeroed, 64-byte aligned buffer per slot, fills the four constant tables and writes
 * the addresses into frame records. Create is the only way to get a pool and returns it complete
 * or not at all. The pool owns the buffers; Attach passes out bare addresses, which are valid only
 * while the pool lives.
 */
#include "host/kel_buffer_pool.h"

#include <cstring>
#include <new>

#include "host/host_log.h"
#include "host/kel_tables.h"

namespace tkhost {
namespace {

// The same value must go to new and delete, which have to agree on the alignment.
constexpr std::align_val_t BUFFER_ALIGNMENT{64};

// Create takes the four tables to lie in this slot and the three after it, in entry order.
constexpr int32_t FIRST_TABLE_SLOT = KEL_ENTRIES[KEL_FIRST_TABLE_ENTRY].slot;

}  // namespace

int32_t KelBufferPool::EntryOfSlot(int32_t slot)
{
    return KelEntryOfSlot(slot);
}

size_t KelBufferPool::SlotBytes(int32_t slot, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    return static_cast<size_t>(KelSlotBytes(slot, width, height));
}

std::unique_ptr<KelBufferPool> KelBufferPool::Create(int32_t width, int32_t height)
{
    // The block records the frame size in an int32.
    if (width <= 0 || height <= 0 || KelFrameBytes(width, height) > INT32_MAX) {
        LogLine("KelBufferPool: no buffers for a %d x %d frame", width, height);
        return nullptr;
    }
    std::unique_ptr<KelBufferPool> pool(new (std::nothrow) KelBufferPool());
    if (pool == nullptr) {
        LogLine("KelBufferPool: out of memory");
        return nullptr;
    }
    // The pointers start null, so a return from the middle of this loop lets the destructor free
    // just the slots already allocated.
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        size_t bytes = SlotBytes(slot, width, height);
        pool->mBuffers[slot] =
            static_cast<uint8_t*>(::operator new[](bytes, BUFFER_ALIGNMENT, std::nothrow));
        if (pool->mBuffers[slot] == nullptr) {
            LogLine("KelBufferPool: out of memory (%zu bytes)", bytes);
            return nullptr;
        }
        pool->mSizes[slot] = bytes;
        memset(pool->mBuffers[slot], 0, bytes);
    }
    const int32_t t = FIRST_TABLE_SLOT;
    if (FillKelTables(pool->mBuffers[t], pool->mSizes[t], pool->mBuffers[t + 1],
                      pool->mSizes[t + 1], pool->mBuffers[t + 2], pool->mSizes[t + 2],
                      pool->mBuffers[t + 3], pool->mSizes[t + 3]) != 0) {
        return nullptr;
    }
    return pool;
}

KelBufferPool::~KelBufferPool()
{
    for (uint8_t* buffer : mBuffers) {
        if (buffer != nullptr) {
            ::operator delete[](buffer, BUFFER_ALIGNMENT);
        }
    }
}

void KelBufferPool::Attach(TKParamIn* in) const
{
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        in->kelBuffers[slot] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mBuffers[slot]));
        // Handles count from 1: slot 0 gets handle 1, and 0 names no slot.
        in->kelHandles[slot] = Handle(slot);
    }
}

}  // namespace tkhost
