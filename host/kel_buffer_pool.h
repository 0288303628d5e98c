// The accelerator buffers a host hands to the library (TKParamIn::kelBuffers),
// sized as the tracker's parameter block describes them (multitracking/kel_block.h), with the
// constant tables filled for CpuKelExecutor. A host needs a handful of lines:
//
//   auto pool = tkhost::KelBufferPool::Create(width, height);
//   auto executor = tkhost::CpuKelExecutor::Create();
//   ... for every frame: pool->Attach(&in); in.kelExecutor = executor; ...
//
// The library keeps the buffer addresses of its first frame until a
// clear-up or destroy, so one pool serves every frame; a pool may only be
// freed or swapped after ClearUpMultiTrackingAlgo, and frames must not be
// larger than the one the pool was made for.
#ifndef TK_HOST_KEL_BUFFER_POOL_H
#define TK_HOST_KEL_BUFFER_POOL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/host_api.h"
#include "multitracking/tk_records.h"

namespace tkhost {

class TKHOST_API KelBufferPool {
public:
    // Null (with a log line) when a side is not above 0 or memory is short.
    static std::unique_ptr<KelBufferPool> Create(int32_t width, int32_t height);

    ~KelBufferPool();
    KelBufferPool(const KelBufferPool&) = delete;
    KelBufferPool& operator=(const KelBufferPool&) = delete;

    // Writes kelBuffers and kelHandles of a frame record.
    void Attach(TKParamIn* in) const;

    uint8_t* Buffer(int32_t slot) const { return mBuffers[slot]; }
    size_t Size(int32_t slot) const { return mSizes[slot]; }
    int32_t Handle(int32_t slot) const { return slot + 1; }

    // Parameter block entry of a slot (KelEntryOfSlot).
    static int32_t EntryOfSlot(int32_t slot);
    // Bytes of a slot's buffer for frames of width x height; 0 for a bad slot.
    static size_t SlotBytes(int32_t slot, int32_t width, int32_t height);

private:
    KelBufferPool() = default;

    std::array<uint8_t*, TK_KEL_BUFFER_NUM> mBuffers = {};
    std::array<size_t, TK_KEL_BUFFER_NUM> mSizes = {};
};

}  // namespace tkhost

#endif  // TK_HOST_KEL_BUFFER_POOL_H
