/*
 * Allocates one zeroed, 64-byte aligned buffer per slot of the parameter block, sized for
 * KEL_MAX_TARGETS targets and one frame size. Create also fills the constant tables and returns
 * null when a step fails, so a pool it hands out is complete. Attach then writes the buffers'
 * addresses and handles into the caller's structure; the pool keeps ownership and must outlive
 * their use.
 */
#include "host/kel_buffer_pool.h"

#include <cstring>
#include <new>

#include "host/host_log.h"
#include "host/kel_tables.h"

namespace tkhost {
namespace {

constexpr std::align_val_t BUFFER_ALIGNMENT{64};

// Bytes per target (per) or in all (fixed) of entries 0-20; entry 7 is the
// frame's and entries 8 and 9 are the tracker's own scalars.
struct EntryBytes {
    size_t per;
    size_t fixed;
};
// Features take 22 planes x 24 x 24 cells x 4 bytes = 50688 bytes per target.
constexpr EntryBytes ENTRY_BYTES[21] = {
    {50688, 0},
    {0, KEL_TABLE1_BYTES},
    {0, KEL_TABLE2_BYTES},
    {0, KEL_TABLE3_BYTES},
    {0, KEL_TABLE4_BYTES},
    {4, 0},
    {4, 0},
    {0, 0},
    {0, 0},
    {0, 0},
    {48, 0},
    {4, 0},
    {48, 0},
    {4, 0},
    {48, 0},
    {4, 0},
    {4608, 0},
    {4608, 0},
    {4608, 0},
    {50688, 0},
    {4, 0},
};
constexpr int32_t ENTRY_FRAME = 7;
constexpr int32_t FIRST_TABLE_SLOT = 1;

}  // namespace

int32_t KelBufferPool::EntryOfSlot(int32_t slot)
{
    // Entries 8 and 9 have no buffer, so slots from 8 on skip them: slot 7 is entry 7, slot 8 is
    // entry 10.
    return slot < 8 ? slot : slot + 2;
}

size_t KelBufferPool::SlotBytes(int32_t slot, int32_t width, int32_t height)
{
    if (slot < 0 || slot >= TK_KEL_BUFFER_NUM || width <= 0 || height <= 0) {
        return 0;
    }
    int32_t entry = EntryOfSlot(slot);
    if (entry == ENTRY_FRAME) {
        // One byte per pixel plus half as much again: 1920 x 1080 gives 3110400 bytes.
        return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
    }
    return ENTRY_BYTES[entry].per * KEL_MAX_TARGETS + ENTRY_BYTES[entry].fixed;
}

std::unique_ptr<KelBufferPool> KelBufferPool::Create(int32_t width, int32_t height)
{
    // The block records the frame size in an int32.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height * 3 / 2 > INT32_MAX) {
        LogLine("KelBufferPool: no buffers for a %d x %d frame", width, height);
        return nullptr;
    }
    std::unique_ptr<KelBufferPool> pool(new (std::nothrow) KelBufferPool());
    if (pool == nullptr) {
        LogLine("KelBufferPool: out of memory");
        return nullptr;
    }
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        size_t bytes = SlotBytes(slot, width, height);
        pool->mBuffers[slot] =
            static_cast<uint8_t*>(::operator new[](bytes, BUFFER_ALIGNMENT, std::nothrow));
        if (pool->mBuffers[slot] == nullptr) {
            LogLine("KelBufferPool: out of memory (%zu bytes)", bytes);
            // The pool's destructor frees the buffers already allocated.
            return nullptr;
        }
        pool->mSizes[slot] = bytes;
        memset(pool->mBuffers[slot], 0, bytes);
    }
    // Slots 1 to 4 hold table entries 1 to 4, since slots and entries coincide below 8.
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
    // Memory from the aligned operator new[] must go back through the delete that takes the same
    // alignment.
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
        in->kelHandles[slot] = Handle(slot);
    }
}

}  // namespace tkhost
