/*
 * Serves one batched tracking call on the CPU: each position either trains (features, their energy
 * and a self-correlation kernel) or detects (one correlation kernel per scale against a stored
 * model). The calling thread checks the whole parameter block before anything is computed, so a
 * rejected call writes no output. The worker pool then runs the positions, each using the scratch
 * workspace of the worker it runs on. The constant tables are copied into the executor on first
 * use and kept between calls until a refresh flag asks for them again.
 */
#include "host/cpu_kel_executor.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>

#include "host/fhog_features.h"
#include "host/host_log.h"
#include "host/kernel_correlation.h"
#include "host/patch_sampler.h"

namespace tkhost {
namespace {

using Tracking::Complex;
using Tracking::FEATURE_SET_FLOATS;
using Tracking::PLANE_SIZE;

constexpr size_t PARAM_NUM = KEL_ENTRY_NUM;

// Also used for the float entries, the energies and resize ratios, which take four bytes per
// position as well.
constexpr int64_t INT_BYTES = sizeof(int32_t);
constexpr int64_t CROP_BYTES = KelPositionBytes(KEL_ENTRY_CROP);
constexpr int64_t SPECTRUM_BYTES = KEL_SPECTRUM_BYTES;
constexpr int64_t FEATURE_BYTES = KEL_FEATURE_BYTES;

uint8_t* AddressOf(const KelParam& param)
{
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(param.addr));
}

// The floats of a feature set at `p`, or null when `p` is not float-aligned.
float* FloatsAt(uint8_t* p)
{
    return reinterpret_cast<uintptr_t>(p) % alignof(float) == 0 ? reinterpret_cast<float*>(p)
                                                                : nullptr;
}

// The index counts elements of T, not bytes. Copying through memcpy lets the entries start at any
// address, since the host's buffers need not be aligned for T.
template <typename T>
T ReadAt(const uint8_t* base, int64_t index)
{
    T value;
    memcpy(&value, base + index * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return value;
}

// Reads a tracker scalar (entries 8 and 9).
bool ReadScalar(const std::vector<KelParam>& params, int32_t entry, int32_t* value)
{
    const KelParam& param = params[entry];
    if (param.addr == 0 || param.size < INT_BYTES) {
        LogLine("CpuKelExecutor: entry %d is no int32 scalar (address 0x%" PRIx64 ", %d bytes)",
                entry, param.addr, param.size);
        return false;
    }
    *value = ReadAt<int32_t>(AddressOf(param), 0);
    return true;
}

// A need of 0 bytes means the batch does not use the entry, which then passes even with a null
// address or no size. Otherwise the address must be set and the size must cover the need; a larger
// buffer is fine.
bool CheckEntry(const std::vector<KelParam>& params, int32_t entry, int64_t bytes)
{
    const KelParam& param = params[entry];
    if (bytes == 0 || (param.addr != 0 && param.size >= bytes)) {
        return true;
    }
    LogLine("CpuKelExecutor: entry %d holds %d bytes at 0x%" PRIx64 ", %" PRId64 " needed", entry,
            param.size, param.addr, bytes);
    return false;
}

bool ValidMode(int32_t mode)
{
    return mode == KEL_MODE_TRAIN || mode == KEL_MODE_DETECT || mode == KEL_MODE_DETECT_MULTISCALE;
}

// Training and single-scale detection touch scale 0 only, so the entries of the other scales may
// stay empty for them.
int32_t ScalesOf(int32_t mode)
{
    return mode == KEL_MODE_DETECT_MULTISCALE ? KEL_SCALE_NUM : 1;
}

// Frame bytes a descriptor needs, or -1 when it cannot be served.
int64_t CheckCrop(const KelCropInfo& crop, float ratio, int32_t position, int32_t scale)
{
    const int32_t w = crop.srcWidth;
    const int32_t h = crop.srcHeight;
    // Chroma is halved in both directions, so an odd side would leave a column or row without a
    // full chroma sample.
    if (w < MIN_FRAME_SIDE || h < MIN_FRAME_SIDE || (w & 1) != 0 || (h & 1) != 0) {
        LogLine(
            "CpuKelExecutor: position %d scale %d: frame %d x %d is not 4:2:0 of even sides "
            "of at least %d",
            position, scale, w, h, MIN_FRAME_SIDE);
        return -1;
    }
    if (crop.dstWidth != PATCH_SIDE || crop.dstHeight != PATCH_SIDE) {
        LogLine("CpuKelExecutor: position %d scale %d: patch %d x %d, only %d x %d is served",
                position, scale, crop.dstWidth, crop.dstHeight, PATCH_SIDE, PATCH_SIDE);
        return -1;
    }
    // The finiteness test comes first because NaN would slip through the comparison with 0. A
    // ratio of exactly 0 is accepted.
    if (!std::isfinite(ratio) || ratio < 0.0f) {
        LogLine("CpuKelExecutor: position %d scale %d: resize ratio %f", position, scale,
                static_cast<double>(ratio));
        return -1;
    }
    // Luma takes w * h bytes and the two chroma planes half as much again: 128 x 128 needs 16384 *
    // 3 / 2 = 24576. The cast widens the product before it can overflow 32 bits.
    return static_cast<int64_t>(w) * h * 3 / 2;
}

}  // namespace

// Scratch memory of one worker, reused from position to position, so nothing in it may be relied
// on across positions.
struct CpuKelExecutor::Workspace {
    PatchSampler sampler;
    RgbPatch patch;
    FhogExtractor fhog;
    KernelCorrelator correlator;
    alignas(64) float features[FEATURE_SET_FLOATS];
    alignas(64) Complex modelSpectra[PACKED_PLANES * PLANE_SIZE];
    alignas(64) Complex patchSpectra[PACKED_PLANES * PLANE_SIZE];
    alignas(64) Complex kernel[PLANE_SIZE];
};

// The checked block: entry addresses and the batch's scalars.
struct CpuKelExecutor::Batch {
    uint8_t* entry[PARAM_NUM];
    int32_t count;
    bool nv12;
    // The pool calls a static function with a single context pointer, so the batch has to carry
    // the executor along.
    const CpuKelExecutor* executor;
};

// Returns null when any step fails, with nothing left allocated.
std::shared_ptr<CpuKelExecutor> CpuKelExecutor::Create(int32_t threads, int32_t spinMicros)
{
    std::unique_ptr<WorkerPool> pool = WorkerPool::Create(threads, spinMicros);
    if (!pool) {
        return nullptr;
    }
    CpuKelExecutor* executor = new (std::nothrow) CpuKelExecutor();
    if (executor == nullptr) {
        LogLine("CpuKelExecutor: out of memory");
        return nullptr;
    }
    // One workspace per thread: RunItem indexes this array with the worker number.
    executor->mWork = new (std::nothrow) Workspace[threads];
    if (executor->mWork == nullptr) {
        LogLine("CpuKelExecutor: no working memory for %d threads", threads);
        delete executor;
        return nullptr;
    }
    executor->mPool = std::move(pool);
    // Creating the shared pointer allocates its control block and may throw; callers see that as
    // null too, like the other failures.
    try {
        return std::shared_ptr<CpuKelExecutor>(executor);
    } catch (...) {
        return nullptr;  // the shared pointer has deleted the executor
    }
}

CpuKelExecutor::~CpuKelExecutor()
{
    mPool.reset();  // no helper may touch the workspaces any more
    delete[] mWork;
}

bool CpuKelExecutor::LoadTables(const std::vector<KelParam>& params)
{
    bool refresh =
        params[KEL_ENTRY_FEATURE_TABLE].refresh != 0 || params[KEL_ENTRY_WINDOW_TABLE].refresh != 0;
    if (mTablesLoaded && !refresh) {
        return true;
    }
    // Cleared before the checks, so that after a failed reload the next call tries again even if
    // its refresh flags are 0.
    mTablesLoaded = false;
    if (!CheckEntry(params, KEL_ENTRY_FEATURE_TABLE, KEL_FEATURE_TABLE_BYTES) ||
        !CheckEntry(params, KEL_ENTRY_WINDOW_TABLE, KelFixedBytes(KEL_ENTRY_WINDOW_TABLE))) {
        return false;
    }
    // The tables are checked in local copies, and the members change only once both are valid.
    KelFeatureTable features;
    KelWindowTable window;
    memcpy(&features, AddressOf(params[KEL_ENTRY_FEATURE_TABLE]), sizeof(features));
    memcpy(&window, AddressOf(params[KEL_ENTRY_WINDOW_TABLE]), sizeof(window));
    bool valid = features.tag == KEL_FEATURE_TABLE_TAG &&
                 features.version == KEL_FEATURE_TABLE_VERSION &&
                 std::isfinite(features.kernelSigma) && features.kernelSigma > 0.0f;
    for (int32_t o = 0; o < FHOG_DIRECTIONS; ++o) {
        valid = valid && std::isfinite(features.directions[o][0]) &&
                std::isfinite(features.directions[o][1]);
    }
    for (int32_t i = 0; i < PLANE_SIZE; ++i) {
        valid = valid && std::isfinite(window.weight[i]);
    }
    if (!valid) {
        LogLine("CpuKelExecutor: constant tables 3 and 4 are not filled (FillKelTables)");
        return false;
    }
    mFeatureTable = features;
    mWindowTable = window;
    mTablesLoaded = true;
    return true;
}

int32_t CpuKelExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    if (op != KEL_OP_MULTI_TRACK) {
        LogLine("CpuKelExecutor: unsupported operation %d", op);
        return -1;
    }
    if (params == nullptr || params->size() != PARAM_NUM) {
        LogLine("CpuKelExecutor: the parameter block is not %zu entries", PARAM_NUM);
        return -1;
    }
    const std::vector<KelParam>& p = *params;
    Batch batch;
    int32_t flag = 0;
    if (!ReadScalar(p, KEL_ENTRY_COUNT, &batch.count) || !ReadScalar(p, KEL_ENTRY_STREAM, &flag)) {
        return -1;
    }
    if (batch.count < 0 || (flag != 0 && flag != 1)) {
        LogLine("CpuKelExecutor: batch count %d, stream flag %d", batch.count, flag);
        return -1;
    }
    // An empty batch succeeds without looking at any further entry, including the refresh flags of
    // the tables.
    if (batch.count == 0) {
        return 0;
    }
    batch.nv12 = flag == 1;
    const int64_t count = batch.count;
    // The modes decide which other entries are needed, so they must be readable first.
    if (!CheckEntry(p, KEL_ENTRY_MODE, count * INT_BYTES)) {
        return -1;
    }
    for (size_t e = 0; e < PARAM_NUM; ++e) {
        batch.entry[e] = AddressOf(p[e]);
    }

    // Bytes every entry must hold for the positions that use it.
    int64_t need[PARAM_NUM] = {};
    // Entries are indexed by batch position, not packed, so each must reach the last position that
    // uses it. With modes train, detect, train, the feature outputs need 3 sets and the model 2,
    // although only one position reads a model.
    for (int64_t k = 0; k < count; ++k) {
        int32_t mode = ReadAt<int32_t>(batch.entry[KEL_ENTRY_MODE], k);
        if (!ValidMode(mode)) {
            LogLine("CpuKelExecutor: position %" PRId64 ": mode %d", k, mode);
            return -1;
        }
        const int64_t n = k + 1;
        if (mode == KEL_MODE_TRAIN) {
            need[KEL_ENTRY_FEATURES] = n * FEATURE_BYTES;
            need[KEL_ENTRY_FEATURE_ENERGY] = n * INT_BYTES;
        } else {
            need[KEL_ENTRY_MODEL] = n * FEATURE_BYTES;
            need[KEL_ENTRY_MODEL_ENERGY] = n * INT_BYTES;
        }
        for (int32_t s = 0; s < ScalesOf(mode); ++s) {
            need[KelCropEntry(s)] = n * CROP_BYTES;
            need[KelRatioEntry(s)] = n * INT_BYTES;
            need[KelSpectrumEntry(s)] = n * SPECTRUM_BYTES;
        }
    }
    for (size_t e = 0; e < PARAM_NUM; ++e) {
        if (!CheckEntry(p, static_cast<int32_t>(e), need[e])) {
            return -1;
        }
    }
    // Every descriptor against the frame.
    int64_t frameNeed = 0;
    // A second pass, because the descriptors may be read only after the sizes of their entries
    // have been checked.
    for (int64_t k = 0; k < count; ++k) {
        int32_t mode = ReadAt<int32_t>(batch.entry[KEL_ENTRY_MODE], k);
        for (int32_t s = 0; s < ScalesOf(mode); ++s) {
            KelCropInfo crop = ReadAt<KelCropInfo>(batch.entry[KelCropEntry(s)], k);
            float ratio = ReadAt<float>(batch.entry[KelRatioEntry(s)], k);
            int64_t bytes = CheckCrop(crop, ratio, static_cast<int32_t>(k), s);
            if (bytes < 0) {
                return -1;
            }
            // All positions share one frame buffer, which must hold the largest frame that a
            // descriptor names.
            frameNeed = std::max(frameNeed, bytes);
        }
    }
    if (!CheckEntry(p, KEL_ENTRY_FRAME, frameNeed) || !LoadTables(p)) {
        return -1;
    }
    batch.executor = this;
    // The batch lives on this stack frame, so the pool must be finished with it when Run returns.
    mPool->Run(batch.count, &CpuKelExecutor::RunItem, &batch);
    return 0;
}

void CpuKelExecutor::RunItem(void* context, int32_t worker, int32_t position)
{
    const Batch& batch = *static_cast<const Batch*>(context);
    batch.executor->RunPosition(batch, position, batch.executor->mWork[worker]);
}

// Samples the crop into the worker's patch, writes its windowed features to `features` and returns
// their energy, which the correlation needs beside the spectra.
float CpuKelExecutor::PatchFeatures(const Batch& batch, int32_t position, int32_t scale,
                                    Workspace& w, float* features) const
{
    KelCropInfo crop = ReadAt<KelCropInfo>(batch.entry[KelCropEntry(scale)], position);
    float ratio = ReadAt<float>(batch.entry[KelRatioEntry(scale)], position);
    YuvFrame frame = {batch.entry[KEL_ENTRY_FRAME], crop.srcWidth, crop.srcHeight, batch.nv12};
    w.sampler.Sample(frame, crop, ratio, &w.patch);
    return w.fhog.ExtractWindowed(w.patch, mFeatureTable.directions, mWindowTable.weight, features);
}

void CpuKelExecutor::RunPosition(const Batch& batch, int32_t position, Workspace& w) const
{
    const float sigma = mFeatureTable.kernelSigma;
    const int64_t k = position;
    int32_t mode = ReadAt<int32_t>(batch.entry[KEL_ENTRY_MODE], k);
    if (mode == KEL_MODE_TRAIN) {
        // Straight into the output when it is float-aligned (host buffers
        // are), else through the workspace.
        float* out = FloatsAt(batch.entry[KEL_ENTRY_FEATURES] + k * FEATURE_BYTES);
        float* features = out != nullptr ? out : w.features;
        float energy = PatchFeatures(batch, position, 0, w, features);
        w.correlator.Transform(features, w.patchSpectra);
        // The patch is correlated with itself, hence the same spectra and energy on both sides.
        w.correlator.Correlate(w.patchSpectra, energy, w.patchSpectra, energy, sigma, w.kernel);
        if (out == nullptr) {
            memcpy(batch.entry[KEL_ENTRY_FEATURES] + k * FEATURE_BYTES, w.features, FEATURE_BYTES);
        }
        memcpy(batch.entry[KEL_ENTRY_FEATURE_ENERGY] + k * INT_BYTES, &energy, INT_BYTES);
        memcpy(batch.entry[KEL_ENTRY_SPECTRUM] + k * SPECTRUM_BYTES, w.kernel, SPECTRUM_BYTES);
        return;
    }
    const float* model = FloatsAt(batch.entry[KEL_ENTRY_MODEL] + k * FEATURE_BYTES);
    if (model == nullptr) {
        memcpy(w.features, batch.entry[KEL_ENTRY_MODEL] + k * FEATURE_BYTES, FEATURE_BYTES);
        model = w.features;
    }
    float modelEnergy = ReadAt<float>(batch.entry[KEL_ENTRY_MODEL_ENERGY], k);
    // The model must be transformed before the loop: a misaligned model sits in w.features, which
    // the first scale overwrites. Its spectra are then reused for every scale.
    w.correlator.Transform(model, w.modelSpectra);
    for (int32_t s = 0; s < ScalesOf(mode); ++s) {
        float energy = PatchFeatures(batch, position, s, w, w.features);
        w.correlator.Transform(w.features, w.patchSpectra);
        w.correlator.Correlate(w.modelSpectra, modelEnergy, w.patchSpectra, energy, sigma,
                               w.kernel);
        memcpy(batch.entry[KelSpectrumEntry(s)] + k * SPECTRUM_BYTES, w.kernel, SPECTRUM_BYTES);
    }
}

}  // namespace tkhost
