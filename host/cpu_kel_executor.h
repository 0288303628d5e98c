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
// A patch is the crop of its descriptor resized to 104 x 104 and converted
// to RGB (host/patch_sampler.h); features are 22 FHOG planes under the
// cosine window of table 4 (host/fhog_features.h); the kernel is in
// host/kernel_correlation.h; the tables in host/kel_tables.h.
//
// The whole block is checked before anything is written: an operation code
// other than 5, a block that is not 21 entries, a null address or a buffer
// smaller than what must be read or written at the batch's positions, a
// negative count or one above the buffers' capacity, a mode other than 0, 1
// and 3, a stream flag other than 0 and 1, a descriptor whose frame is not of
// even sides of at least 4 pixels or is larger than entry 7, a patch size
// other than 104 x 104, a ratio that is negative or not finite, or constant
// tables that were never filled: Execute returns -1 with a log line
// (host/host_log.h) and writes nothing. One thread at a time.
#ifndef TK_HOST_CPU_KEL_EXECUTOR_H
#define TK_HOST_CPU_KEL_EXECUTOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "host/kel_tables.h"
#include "multitracking/kel_executor.h"

namespace tkhost {

class CpuKelExecutor : public KelExecutor {
public:
    // Null when the working memory cannot be had.
    static std::shared_ptr<CpuKelExecutor> Create();

    ~CpuKelExecutor() override;
    CpuKelExecutor(const CpuKelExecutor&) = delete;
    CpuKelExecutor& operator=(const CpuKelExecutor&) = delete;

    int32_t Execute(int32_t op, std::vector<KelParam>* params) override;

private:
    struct Workspace;
    struct Batch;

    CpuKelExecutor() = default;

    bool LoadTables(const std::vector<KelParam>& params);
    void RunPosition(const Batch& batch, int32_t position);
    // Samples, extracts and windows the patch of one scale into `features`;
    // returns their energy.
    float PatchFeatures(const Batch& batch, int32_t position, int32_t scale, float* features);

    Workspace* mWork = nullptr;
    bool mTablesLoaded = false;
    KelFeatureTable mFeatureTable = {};
    KelWindowTable mWindowTable = {};
};

}  // namespace tkhost

#endif  // TK_HOST_CPU_KEL_EXECUTOR_H
