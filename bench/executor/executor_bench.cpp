// Costs of the CPU executor and of a whole library frame, against OpenCV's
// KCF tracker in the same run.
//
//   Crop/<t>          crop + resize + YUV -> RGB of one patch (target of t
//                     pixels in a 1280 x 720 frame, window 2.5 t for 40 and
//                     120, 2.0 t for 400, as the pipeline chooses)
//   Features          FHOG planes of one patch, windowed
//   Kernel            spectra of one patch's features and the kernel
//                     correlation against a model
//   Transform         the 11 packed transforms of one feature set
//   Patch/<t>         one training position through Execute: all of the above
//   LibraryFrame/<t>  MultiTracker::Process with six running targets: the
//                     three-scale detection batch, then the update batch
//   LibraryFrameCold/<t>     the same, a new frame (from DRAM) each time
//   LibraryFrame4T/<t>       the same, the executor on 4 threads
//   LibraryFrame4TSleep/<t>  the same, its helpers sleeping after each batch
//   LibraryFrameOpenCl/<t>   the same on the OpenCL executor (where it is
//                     built and a device is found), with its kernel launches
//                     and bytes sent and read back per frame
//   OpenCvKcf6/<t>    cv::TrackerKCF::update for six targets of that size
//
// Goals: Features under 30 us; LibraryFrame under 1.5 ms on one core, its cost
// flat in the target size, and at least 15 times faster than OpenCvKcf6 at
// 40 px; LibraryFrame4T at most 0.45 of LibraryFrame on a quiet machine and
// no slower than it on a busy one; LibraryFrame and LibraryFrameCold at most
// 0.60 of the same benchmarks built from 6de92b9 (scripts/bench-against.sh
// runs both builds side by side). Single thread elsewhere (OpenCV's thread
// pool is set to one thread). The summary compares the fastest repetitions: on a shared machine the
// minimum is the least disturbed estimate.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/cpu_kel_executor.h"
#include "host/fhog_features.h"
#include "host/kel_buffer_pool.h"
#include "host/kel_tables.h"
#include "host/kernel_correlation.h"
#include "host/patch_sampler.h"
#if defined(MULTITRACK_HAVE_OPENCL)
#include "host/opencl/opencl_kel_executor.h"
#endif
#include "platform/tk_log.h"
#include "target/tracked_target.h"
#include "test_support/tracked_target_peer.h"
#include "tracker/multi_tracker.h"

namespace {

constexpr int32_t W = 1280;
constexpr int32_t H = 720;
constexpr int32_t TARGETS = 6;
constexpr int REPETITIONS = 5;
const int32_t SIZES[] = {40, 120, 400};

// The pipeline's search window factor for a target in a 1280-pixel frame.
float WindowScale(int32_t size)
{
    const float r = static_cast<float>(size);
    return r > 0.5f * W ? 1.6f : (r > 0.3f * W ? 2.0f : 2.5f);
}

struct Scene {
    cv::Mat bgr;
    std::vector<uint8_t> nv21;
};

const Scene& TheScene()
{
    static const Scene scene = [] {
        Scene s;
        cv::Mat noise(H, W, CV_8UC3);
        cv::RNG rng(5);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(noise, s.bgr, cv::Size(0, 0), 3.0);
        cv::normalize(s.bgr, s.bgr, 0, 255, cv::NORM_MINMAX);
        cv::Mat i420;
        cv::cvtColor(s.bgr, i420, cv::COLOR_BGR2YUV_I420);
        s.nv21.assign(i420.data, i420.data + W * H);
        const uint8_t* u = i420.data + W * H;
        const uint8_t* v = u + W * H / 4;
        for (int32_t i = 0; i < W * H / 4; ++i) {
            s.nv21.push_back(v[i]);
            s.nv21.push_back(u[i]);
        }
        return s;
    }();
    return scene;
}

// Six targets of one size spread over the frame, all far enough from its
// edges to be updated (they overlap when large).
std::vector<TKRect> Boxes(int32_t size)
{
    std::vector<TKRect> boxes;
    for (int32_t k = 0; k < TARGETS; ++k) {
        const int32_t cx = W * (1 + 2 * (k % 3)) / 6;
        const int32_t cy = H * (35 + 30 * (k / 3)) / 100;
        boxes.push_back({cx - size / 2, cy - size / 2, size, size});
    }
    return boxes;
}

KelCropInfo Crop(int32_t size, float* ratio)
{
    const int32_t side = static_cast<int32_t>(WindowScale(size) * size);
    const int32_t x = W / 2 - side / 2;
    const int32_t y = H / 2 - side / 2;
    *ratio = static_cast<float>(side) / 104.0f;
    return {H,
            W,
            104,
            104,
            x & ~1,
            y & ~1,
            std::min(x + side, W),
            std::min(y + side, H),
            0,
            0,
            x + side > W ? W - x : side,
            y + side > H ? H - y : side};
}

void BM_Crop(benchmark::State& state, int32_t size)
{
    std::unique_ptr<tkhost::PatchSampler> sampler(new tkhost::PatchSampler());
    std::unique_ptr<tkhost::RgbPatch> patch(new tkhost::RgbPatch());
    float ratio = 0.0f;
    const KelCropInfo crop = Crop(size, &ratio);
    const tkhost::YuvFrame frame = {TheScene().nv21.data(), W, H, false};
    for (auto _ : state) {
        sampler->Sample(frame, crop, ratio, patch.get());
        benchmark::DoNotOptimize(patch->g[5000]);
    }
}

void BM_Features(benchmark::State& state)
{
    std::unique_ptr<tkhost::PatchSampler> sampler(new tkhost::PatchSampler());
    std::unique_ptr<tkhost::RgbPatch> patch(new tkhost::RgbPatch());
    std::unique_ptr<tkhost::FhogExtractor> fhog(new tkhost::FhogExtractor());
    float ratio = 0.0f;
    const KelCropInfo crop = Crop(120, &ratio);
    sampler->Sample(tkhost::YuvFrame{TheScene().nv21.data(), W, H, false}, crop, ratio,
                    patch.get());
    const KelFeatureTable table = tkhost::DefaultFeatureTable();
    const KelWindowTable window = tkhost::DefaultWindowTable();
    std::vector<float> features(Tracking::FEATURE_SET_FLOATS);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fhog->ExtractWindowed(*patch, table.directions, window.weight, features.data()));
    }
}

void BM_Kernel(benchmark::State& state)
{
    std::unique_ptr<tkhost::KernelCorrelator> kernel(new tkhost::KernelCorrelator());
    std::vector<float> features(Tracking::FEATURE_SET_FLOATS);
    for (int32_t i = 0; i < Tracking::FEATURE_SET_FLOATS; ++i) {
        features[i] = static_cast<float>((i * 7919) % 1000) * 1e-4f;
    }
    std::vector<Tracking::Complex> model(tkhost::PACKED_PLANES * Tracking::PLANE_SIZE);
    std::vector<Tracking::Complex> spectra(model.size());
    std::vector<Tracking::Complex> out(Tracking::PLANE_SIZE);
    kernel->Transform(features.data(), model.data());
    for (auto _ : state) {
        kernel->Transform(features.data(), spectra.data());
        kernel->Correlate(model.data(), 10.0f, spectra.data(), 10.0f, 0.5f, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

// The 11 packed transforms of one feature set: what a detection position
// spends on its model before its patches.
void BM_Transform(benchmark::State& state)
{
    std::unique_ptr<tkhost::KernelCorrelator> kernel(new tkhost::KernelCorrelator());
    std::vector<float> features(Tracking::FEATURE_SET_FLOATS, 0.25f);
    std::vector<Tracking::Complex> spectra(tkhost::PACKED_PLANES * Tracking::PLANE_SIZE);
    for (auto _ : state) {
        kernel->Transform(features.data(), spectra.data());
        benchmark::DoNotOptimize(spectra.data());
    }
}

// One training position through the executor.
void BM_Patch(benchmark::State& state, int32_t size)
{
    std::unique_ptr<tkhost::KelBufferPool> pool = tkhost::KelBufferPool::Create(W, H);
    std::shared_ptr<tkhost::CpuKelExecutor> executor = tkhost::CpuKelExecutor::Create();
    std::vector<KelParam> params(21);
    int32_t count = 1;
    int32_t flag = 0;
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        const int32_t entry = tkhost::KelBufferPool::EntryOfSlot(slot);
        params[entry] = {reinterpret_cast<uintptr_t>(pool->Buffer(slot)), pool->Handle(slot),
                         static_cast<int32_t>(pool->Size(slot)), 0, entry <= 4 ? 1 : 0};
    }
    params[8] = {reinterpret_cast<uintptr_t>(&count), 0, 4, KEL_KIND_SCALAR, 0};
    params[9] = {reinterpret_cast<uintptr_t>(&flag), 0, 4, KEL_KIND_SCALAR, 0};
    std::copy(TheScene().nv21.begin(), TheScene().nv21.end(), pool->Buffer(7));
    float ratio = 0.0f;
    const KelCropInfo crop = Crop(size, &ratio);
    memcpy(pool->Buffer(8), &crop, sizeof(crop));
    memcpy(pool->Buffer(9), &ratio, sizeof(ratio));
    const int32_t mode = KEL_MODE_TRAIN;
    memcpy(pool->Buffer(6), &mode, sizeof(mode));
    for (auto _ : state) {
        if (executor->Execute(KEL_OP_MULTI_TRACK, &params) != 0) {
            state.SkipWithError("Execute failed");
            break;
        }
    }
}

// No library line while it lives: they are dropped before they are
// formatted, as on a device whose log keeps warnings only.
class LogsOff {
public:
    LogsOff() : mLowest(xq::log::LowestLevel()) { xq::log::SetLowestLevel(xq::log::Level::Off); }
    ~LogsOff() { xq::log::SetLowestLevel(mLowest); }
    LogsOff(const LogsOff&) = delete;
    LogsOff& operator=(const LogsOff&) = delete;

private:
    xq::log::Level mLowest;
};

// Distinct copies of the frame that a cold run cycles through: 64 x 1.4 MB,
// more than the last-level cache holds, so each frame comes from DRAM as a
// new camera frame does.
constexpr int32_t COLD_FRAMES = 64;

// Six running targets through the library's tracker, frame after frame, on
// `executor`; `cold`: each frame another copy (COLD_FRAMES).
void RunLibraryFrames(benchmark::State& state, int32_t size, std::shared_ptr<KelExecutor> executor,
                      bool cold)
{
    const LogsOff quiet;
    std::unique_ptr<tkhost::KelBufferPool> pool = tkhost::KelBufferPool::Create(W, H);
    std::unique_ptr<Tracking::MultiTracker> tracker(new Tracking::MultiTracker());
    if (!pool || tracker->Create() != 0) {
        state.SkipWithError("setup failed");
        return;
    }
    Tracking::TrackerInput input;
    input.width = W;
    input.height = H;
    input.frameData = TheScene().nv21.data();
    input.kelExecutor = std::move(executor);
    if (!input.kelExecutor) {
        state.SkipWithError("no executor");
        return;
    }
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        input.kelBuffers[slot] = reinterpret_cast<uintptr_t>(pool->Buffer(slot));
        input.kelHandles[slot] = pool->Handle(slot);
    }
    std::vector<std::unique_ptr<Tracking::TrackedTarget>> owned;
    std::vector<Tracking::TrackedTarget*> rois;
    for (const TKRect& box : Boxes(size)) {
        owned.emplace_back(new Tracking::TrackedTarget(nullptr));
        TargetPeer::Confirm(*owned.back(), box, WindowScale(size));
        rois.push_back(owned.back().get());
    }
    tracker->Process(input, rois);
    for (Tracking::TrackedTarget* roi : rois) {
        TargetPeer::Run(*roi);
    }
    std::vector<std::vector<uint8_t>> frames(cold ? COLD_FRAMES : 0, TheScene().nv21);
    size_t next = 0;
    for (auto _ : state) {
        if (cold) {
            input.frameData = frames[next].data();
            next = (next + 1) % frames.size();
        }
        tracker->Process(input, rois);
    }
    int32_t updated = 0;
    for (Tracking::TrackedTarget* roi : rois) {
        const Tracking::TrackerModel* model = tracker->ModelOf(*roi);
        updated += model != nullptr && model->modelUpdate ? 1 : 0;
    }
    state.counters["updated"] = updated;
}

// The same with the CPU executor on `threads` threads whose helpers spin
// `spinMicros` before they sleep.
void BM_LibraryFrame(benchmark::State& state, int32_t size, int32_t threads, int32_t spinMicros,
                     bool cold)
{
    RunLibraryFrames(state, size, tkhost::CpuKelExecutor::Create(threads, spinMicros), cold);
}

#if defined(MULTITRACK_HAVE_OPENCL)
// The same with the OpenCL executor, and per frame what it sends and gets
// back and how many kernels it launches.
void BM_LibraryFrameOpenCl(benchmark::State& state, int32_t size)
{
    std::shared_ptr<tkopencl::OpenClKelExecutor> executor = tkopencl::OpenClKelExecutor::Create();
    if (!executor) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    RunLibraryFrames(state, size, executor, false);
    const tkopencl::TransferCounts counts = executor->Counts();
    // The first Process trains the six targets; every later one is a frame.
    const double frames = static_cast<double>(state.iterations()) + 1.0;
    state.counters["calls"] = static_cast<double>(counts.calls) / frames;
    state.counters["launches"] = static_cast<double>(counts.launches) / frames;
    state.counters["kB_up"] = static_cast<double>(counts.bytesToDevice) / frames / 1024.0;
    state.counters["kB_down"] = static_cast<double>(counts.bytesFromDevice) / frames / 1024.0;
}
#endif

void BM_OpenCvKcf6(benchmark::State& state, int32_t size)
{
    cv::setNumThreads(1);
    const cv::Mat& frame = TheScene().bgr;
    std::vector<cv::Ptr<cv::TrackerKCF>> trackers;
    for (const TKRect& box : Boxes(size)) {
        trackers.push_back(cv::TrackerKCF::create());
        trackers.back()->init(frame, cv::Rect(box.left, box.top, box.width, box.height));
    }
    cv::Rect out;
    for (auto _ : state) {
        for (cv::Ptr<cv::TrackerKCF>& t : trackers) {
            benchmark::DoNotOptimize(t->update(frame, out));
        }
    }
}

// The library frame with the executor on one thread (with the same frame,
// hot in the caches, or a new one each time), on four whose helpers spin
// between batches, and on four whose helpers sleep after every batch.
struct FrameThreads {
    const char* name;
    int32_t threads;
    int32_t spinMicros;
    bool cold;
};
const FrameThreads FRAME_THREADS[] = {
    {"LibraryFrame", 1, 0, false},
    {"LibraryFrameCold", 1, 0, true},
    {"LibraryFrame4T", 4, tkhost::CpuKelExecutor::DEFAULT_SPIN_MICROS, false},
    {"LibraryFrame4TSleep", 4, 0, false},
};

class MinimumReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const std::string name = run.run_name.function_name;
                const double seconds =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                auto it = mSeconds.find(name);
                if (it == mSeconds.end() || seconds < it->second) {
                    mSeconds[name] = seconds;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Microseconds of the fastest repetition, 0 when it did not run.
    double Micros(const std::string& name) const
    {
        auto it = mSeconds.find(name);
        return it == mSeconds.end() ? 0.0 : it->second * 1e6;
    }

private:
    std::map<std::string, double> mSeconds;
};

std::string Sized(const char* name, int32_t size)
{
    return std::string(name) + "/" + std::to_string(size);
}

// Floors of the stages of one frame with six running targets: the work
// each must do, counted in what the core can issue per cycle (two 16-lane
// vector operations, three memory operations) at 3.5 GHz.
//   sampling   per patch 3 x 10816 output values, 16 a vector, about 8
//              vector operations each (two bilinear passes, conversion,
//              rounding): 16 k operations / 2 a cycle = 2.3 us
//   features   per patch the 10404 votes of 4 memory operations each (a
//              read-modify-write of four floats, offset and magnitude)
//              / 3 a cycle = 13.9 k cycles, gradients and orientation of
//              650 vectors x 40 operations / 2 = 13 k, normalisation
//              2.4 k: 8.4 us
//   spectra    378 transforms of side 24 (5 N log2 N flops, 16-lane
//              vectors, 2 a cycle: 0.24 us each), cross powers and
//              kernel values of 24 patches (0.33 us each): 99 us
//   tracker    the model sets and feature sets in and out of the host
//              buffers (6 x 4 x 50 KB at about 50 GB/s) and the blend:
//              12 us
struct Stage {
    const char* name;
    double micros;
    double floorMicros;
};

void PrintStages(const MinimumReporter& reporter)
{
    constexpr int32_t PATCHES = 4 * TARGETS;  // three scales and one update each
    const double frame = reporter.Micros(Sized("LibraryFrame", 40));
    const double crop = reporter.Micros(Sized("Crop", 40));
    const double features = reporter.Micros("Features");
    const double kernel = reporter.Micros("Kernel");
    const double transform = reporter.Micros("Transform");
    if (frame <= 0.0 || crop <= 0.0 || features <= 0.0 || kernel <= 0.0 || transform <= 0.0) {
        return;
    }
    const double spectra = PATCHES * kernel + TARGETS * transform;
    const Stage stages[] = {
        {"sampling", PATCHES * crop, PATCHES * 2.3},
        {"features", PATCHES * features, PATCHES * 8.4},
        {"spectra and kernels", spectra, 99.0},
        {"tracker and copies", frame - PATCHES * (crop + features) - spectra, 12.0},
        {"frame (40 px targets)", frame, PATCHES * (2.3 + 8.4) + 99.0 + 12.0},
    };
    std::printf("\n| stage | us | floor us |\n|---|---|---|\n");
    for (const Stage& stage : stages) {
        std::printf("| %s | %.0f | %.0f |\n", stage.name, stage.micros, stage.floorMicros);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int32_t size : SIZES) {
        benchmark::RegisterBenchmark(Sized("Crop", size).c_str(), BM_Crop, size)
            ->Repetitions(REPETITIONS);
    }
    benchmark::RegisterBenchmark("Features", BM_Features)->Repetitions(REPETITIONS);
    benchmark::RegisterBenchmark("Kernel", BM_Kernel)->Repetitions(REPETITIONS);
    benchmark::RegisterBenchmark("Transform", BM_Transform)->Repetitions(REPETITIONS);
    for (int32_t size : SIZES) {
        benchmark::RegisterBenchmark(Sized("Patch", size).c_str(), BM_Patch, size)
            ->Repetitions(REPETITIONS);
    }
    for (int32_t size : SIZES) {
        for (const FrameThreads& variant : FRAME_THREADS) {
            benchmark::RegisterBenchmark(Sized(variant.name, size).c_str(), BM_LibraryFrame, size,
                                         variant.threads, variant.spinMicros, variant.cold)
                ->Repetitions(REPETITIONS)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
#if defined(MULTITRACK_HAVE_OPENCL)
        benchmark::RegisterBenchmark(Sized("LibraryFrameOpenCl", size).c_str(),
                                     BM_LibraryFrameOpenCl, size)
            ->Repetitions(REPETITIONS)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
#endif
        benchmark::RegisterBenchmark(Sized("OpenCvKcf6", size).c_str(), BM_OpenCvKcf6, size)
            ->Repetitions(REPETITIONS)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MinimumReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf(
        "\nfastest repetitions (goals: features < 30 us; frame < 1500 us, flat in the "
        "target size, >= 15x faster than six OpenCV KCF updates at 40 px)\n");
    const double features = reporter.Micros("Features");
    if (features > 0.0) {
        std::printf("features %.1f us  kernel %.1f us\n", features, reporter.Micros("Kernel"));
    }
    for (int32_t size : SIZES) {
        const double crop = reporter.Micros(Sized("Crop", size));
        const double patch = reporter.Micros(Sized("Patch", size));
        const double frame = reporter.Micros(Sized("LibraryFrame", size));
        const double cold = reporter.Micros(Sized("LibraryFrameCold", size));
        const double kcf = reporter.Micros(Sized("OpenCvKcf6", size));
        std::printf("target %3d px: crop %6.1f us  patch %6.1f us", size, crop, patch);
        if (frame > 0.0) {
            std::printf("  library frame %7.1f us", frame);
        }
        if (cold > 0.0) {
            std::printf(" (a new frame each time %7.1f us)", cold);
        }
        if (kcf > 0.0) {
            std::printf("  6 x OpenCV KCF %8.1f us", kcf);
        }
        if (frame > 0.0 && kcf > 0.0) {
            std::printf("  ratio %.1fx", kcf / frame);
        }
        std::printf("\n");
    }
    PrintStages(reporter);
    for (int32_t size : SIZES) {
        const double one = reporter.Micros(Sized("LibraryFrame", size));
        const double four = reporter.Micros(Sized("LibraryFrame4T", size));
        const double sleep = reporter.Micros(Sized("LibraryFrame4TSleep", size));
        if (one > 0.0 && four > 0.0 && sleep > 0.0) {
            std::printf(
                "target %3d px: executor on 4 threads %7.1f us = %.2f of one thread (goal <= "
                "0.45 on a quiet machine); helpers sleeping after each batch %7.1f us = %.2f\n",
                size, four, four / one, sleep, sleep / one);
        }
    }
    for (int32_t size : SIZES) {
        const double cpu = reporter.Micros(Sized("LibraryFrame", size));
        const double opencl = reporter.Micros(Sized("LibraryFrameOpenCl", size));
        if (cpu > 0.0 && opencl > 0.0) {
            std::printf(
                "target %3d px: OpenCL executor %8.1f us = %.1f times the CPU executor "
                "on one thread (launches and kB per frame: see its counters)\n",
                size, opencl, opencl / cpu);
        }
    }
    return 0;
}
