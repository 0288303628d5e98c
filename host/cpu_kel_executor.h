// A CPU implementation of the accelerator executor, so that the library
// tracks on an ordinary machine. For every batch position below the count of
// entry 8, by the mode of entry 6:
//   mode 0 (train):  the patch's features (entry 19), their energy (sum of
//                    squares, entry 20) and their Gaussian kernel
//                    auto-correlation spectrum (entry 16);
//   mode 1 (detect): the kernel correlation spectrum between the model
//                    (entries 0 and 5) and the scale-1 patch (entry 16);
//   mode 3:          the same at three scales (entries 16, 17, 18 from the
//                    descriptors and ratios of entries 10-15).
// A patch is the crop of its descriptor resized to the KEL_PATCH_SIDE
// square and converted to RGB (host/patch_sampler.h); features are the
// KEL_FEATURE_CHANNELS FHOG planes under the cosine window of table 4
// (host/fhog_features.h); the kernel is in host/kernel_correlation.h; the
// tables in host/kel_tables.h; the block in multitracking/kel_block.h.
//
// The whole block is checked before anything is written: an operation code
// other than 5, a block that is not KEL_ENTRY_NUM entries, a null address
// or a buffer smaller than what must be read or written at the batch's
// positions, a negative count or one above the buffers' capacity, a mode
// other than 0, 1 and 3, a stream flag other than 0 and 1, a descriptor
// whose frame is not of even sides of at least 4 pixels or is larger than
// entry 7, a patch size other than the KEL_PATCH_SIDE square, a ratio that
// is negative or not finite, or constant tables that were never filled:
// Execute returns -1 with a log line (host/host_log.h) and writes nothing.
//
// The positions of a batch may be shared out over a few threads (the
// calling one and persistent helpers, host/worker_pool.h), each with its own
// working memory: every position is computed exactly as on one thread, so
// the results are the same bit for bit. Execute is called by one thread at
// a time.
#ifndef TK_HOST_CPU_KEL_EXECUTOR_H
#define TK_HOST_CPU_KEL_EXECUTOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_api.h"
#include "host/kel_tables.h"
#include "host/worker_pool.h"
#include "multitracking/kel_executor.h"

namespace tkhost {

class TKHOST_API CpuKelExecutor : public KelExecutor {
public:
    // How long idle helpers spin before they sleep: longer than the gap
    // between the batches of one frame.
    static constexpr int32_t DEFAULT_SPIN_MICROS = 200;

    // `threads` work on each batch, the calling one included; 1 runs every
    // position on the caller. Null with a log line when the working memory
    // or the threads cannot be had (see WorkerPool::Create for the limits).
    static std::shared_ptr<CpuKelExecutor> Create(int32_t threads = 1,
                                                  int32_t spinMicros = DEFAULT_SPIN_MICROS);

    ~CpuKelExecutor() override;
    CpuKelExecutor(const CpuKelExecutor&) = delete;
    CpuKelExecutor& operator=(const CpuKelExecutor&) = delete;

    int32_t Execute(int32_t op, std::vector<KelParam>* params) override;

private:
    struct Workspace;
    struct Batch;

    CpuKelExecutor() = default;

    bool LoadTables(const std::vector<KelParam>& params);
    static void RunItem(void* context, int32_t worker, int32_t position);
    void RunPosition(const Batch& batch, int32_t position, Workspace& w) const;
    // Samples, extracts and windows the patch of one scale into `features`;
    // returns their energy.
    float PatchFeatures(const Batch& batch, int32_t position, int32_t scale, Workspace& w,
                        float* features) const;

    // One workspace per thread of the pool.
    Workspace* mWork = nullptr;
    std::unique_ptr<WorkerPool> mPool;
    bool mTablesLoaded = false;
    KelFeatureTable mFeatureTable = {};
    KelWindowTable mWindowTable = {};
};

}  // namespace tkhost

#endif  // TK_HOST_CPU_KEL_EXECUTOR_H
