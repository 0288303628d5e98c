// What the process-wide lock of the six functions costs a frame.
//
//   LockPair        lock and unlock of the lock type the functions use,
//                   uncontended (what every call adds)
//   EmptyCall       StopMultiTrackingAlgo with no instance: the call, the
//                   re-entry test, the lock and a pointer test
//   Frame           ProcessMultiTrackingAlgo on a 640 x 480 frame with six
//                   detected targets (three heads, three bodies) running,
//                   with an executor that only writes constant outputs, so
//                   that the frame holds the library's own work alone
//
// The lock's share of a frame is EmptyCall / Frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "multitracking/multitracking.h"
#include "platform/tk_log.h"
#include "platform/tk_mutex.h"
#include "target/tracking_types.h"

namespace {

constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;
constexpr int32_t TARGETS = KEL_TARGET_CAPACITY;

void Discard(xq::log::Level, const xq::log::Label&, const char*, void*) {}

// Constant spectra, features and energies at every batch position.
class ConstantExecutor : public KelExecutor {
public:
    int32_t Execute(int32_t, std::vector<KelParam>* params) override
    {
        if (params == nullptr || params->size() != KEL_ENTRY_NUM) {
            return -1;
        }
        std::vector<KelParam>& p = *params;
        const int32_t count =
            *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(p[KEL_ENTRY_COUNT].addr));
        for (int32_t scale = 0; scale < KEL_SCALE_NUM; ++scale) {
            Fill(p[KelSpectrumEntry(scale)], count * KEL_PLANE_CELLS * 2, 1.0f);
        }
        Fill(p[KEL_ENTRY_FEATURES], count * KEL_FEATURE_FLOATS, 0.5f);
        Fill(p[KEL_ENTRY_FEATURE_ENERGY], count, 0.25f * KEL_FEATURE_FLOATS);
        return 0;
    }

private:
    static void Fill(const KelParam& param, int32_t floats, float value)
    {
        float* out = reinterpret_cast<float*>(static_cast<uintptr_t>(param.addr));
        const int32_t room = param.size / static_cast<int32_t>(sizeof(float));
        for (int32_t i = 0; i < floats && i < room; ++i) {
            out[i] = value;
        }
    }
};

size_t SlotBytes(int32_t slot)
{
    return static_cast<size_t>(KelSlotBytes(slot, WIDTH, HEIGHT));
}

void BM_LockPair(benchmark::State& state)
{
    static xq::os::StaticMutex mutex;
    for (auto _ : state) {
        xq::os::StaticMutex::AutoLock lock(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LockPair);

void BM_EmptyCall(benchmark::State& state)
{
    xq::log::SetSink(Discard, nullptr);
    DestroyMultiTrackingAlgo();
    for (auto _ : state) {
        StopMultiTrackingAlgo();
    }
    xq::log::SetSink(nullptr, nullptr);
}
BENCHMARK(BM_EmptyCall);

void BM_Frame(benchmark::State& state)
{
    xq::log::SetSink(Discard, nullptr);
    DestroyMultiTrackingAlgo();
    if (CreateMultiTrackingAlgo() != 0) {
        state.SkipWithError("no instance (control file?)");
        xq::log::SetSink(nullptr, nullptr);
        return;
    }
    std::vector<std::vector<uint8_t>> buffers(TK_KEL_BUFFER_NUM);
    std::vector<uint8_t> frame(static_cast<size_t>(KelFrameBytes(WIDTH, HEIGHT)), 90);
    std::unique_ptr<TKParamIn> in(new TKParamIn());
    in->width = WIDTH;
    in->height = HEIGHT;
    in->frameData = frame.data();
    in->zoomRatio = 1.0f;
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        buffers[slot].assign(SlotBytes(slot), 0);
        in->kelBuffers[slot] = reinterpret_cast<uintptr_t>(buffers[slot].data());
        in->kelHandles[slot] = slot + 1;
    }
    in->kelExecutor = std::make_shared<ConstantExecutor>();
    in->odInfo.num = TARGETS;
    for (int32_t i = 0; i < TARGETS; ++i) {
        AiOdRslt& od = in->odInfo.rslt[i];
        od.rect = {40 + 100 * i, 100 + 40 * (i % 2), 60, 60};
        od.label = i < 3 ? TK_LABEL_CAT_HEAD : TK_LABEL_CAT_BODY;
    }
    TKParamOut out{};
    for (int32_t f = 0; f < 3; ++f) {
        in->lastTrackerOut = out.trackInfo;
        ProcessMultiTrackingAlgo(in.get(), &out);
    }
    for (auto _ : state) {
        in->lastTrackerOut = out.trackInfo;
        ProcessMultiTrackingAlgo(in.get(), &out);
    }
    state.counters["targets"] = out.trackInfo.num;
    DestroyMultiTrackingAlgo();
    xq::log::SetSink(nullptr, nullptr);
}
BENCHMARK(BM_Frame);

}  // namespace
