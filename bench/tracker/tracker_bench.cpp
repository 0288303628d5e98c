// CPU cost of one target's tracker steps, without the executor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tracker/multi_tracker.h"

namespace {

using Tracking::Complex;
using Tracking::MultiTracker;
using Tracking::TrackedTarget;

// A tracker and a target trained on a unit kernel spectrum, with a
// kernel spectrum that moves the response by a few cells.
struct Setup {
    Setup()
        : tracker(new MultiTracker()),
          roi(new TrackedTarget(nullptr)),
          model(new Tracking::TrackerModel())
    {
        tracker->Create();
        roi->SetWindowScale(2.0f);
        tracker->BuildLabel(*roi, *model);
        std::vector<Complex> unit(Tracking::PLANE_SIZE, Complex{1.0f, 0.0f});
        tracker->SolveCoefficients(unit.data(), model->labelSpectrum, model->alphaSpectrum);
        const double PI = 3.14159265358979323846;
        kernel.resize(Tracking::PLANE_SIZE);
        for (int k1 = 0; k1 < 24; ++k1) {
            for (int k2 = 0; k2 < 24; ++k2) {
                const double angle = -2.0 * PI * (k1 * 2 + k2 * 3) / 24.0;
                kernel[k1 * 24 + k2] = {static_cast<float>(0.8 * std::cos(angle)),
                                        static_cast<float>(0.8 * std::sin(angle))};
            }
        }
        for (float& value : model->feature) {
            value = 0.5f;
        }
    }

    std::unique_ptr<MultiTracker> tracker;
    std::unique_ptr<TrackedTarget> roi;
    std::unique_ptr<Tracking::TrackerModel> model;
    Tracking::TrackerInput input;
    std::vector<Complex> kernel;
};

// One detection: the executor's spectrum copied in (as the post-processing
// does), then DetectKel.
void BM_DetectStep(benchmark::State& state)
{
    Setup s;
    std::vector<Complex> work(Tracking::PLANE_SIZE);
    float apce = 0.0f;
    Tracking::TrackingPoint point = {0.0f, 0.0f};
    for (auto _ : state) {
        memcpy(work.data(), s.kernel.data(), sizeof(Complex) * Tracking::PLANE_SIZE);
        float peak = s.tracker->DetectKel(work.data(), s.model->alphaSpectrum, apce, point);
        benchmark::DoNotOptimize(peak);
        benchmark::DoNotOptimize(point);
    }
    memcpy(work.data(), s.kernel.data(), sizeof(Complex) * Tracking::PLANE_SIZE);
    state.counters["peak"] = s.tracker->DetectKel(work.data(), s.model->alphaSpectrum, apce, point);
    state.counters["dx"] = point.x;
    state.counters["dy"] = point.y;
}
BENCHMARK(BM_DetectStep);

// One training: Gaussian label, its forward FFT and the coefficients.
void BM_TrainStep(benchmark::State& state)
{
    Setup s;
    for (auto _ : state) {
        s.tracker->BuildLabel(*s.roi, *s.model);
        s.tracker->SolveCoefficients(s.kernel.data(), s.model->labelSpectrum,
                                     s.model->alphaSpectrum);
        benchmark::DoNotOptimize(s.model->alphaSpectrum[1]);
    }
}
BENCHMARK(BM_TrainStep);

// One model update: coefficients and the blend of a feature set (KEL_FEATURE_FLOATS).
void BM_UpdateStep(benchmark::State& state)
{
    Setup s;
    // The executor's feature set as the tracker reads it into its sample
    // buffer: complex pairs viewed as floats.
    std::vector<Complex> sample(Tracking::FEATURE_SET_FLOATS, Complex{0.25f, 0.75f});
    std::vector<Complex> alpha(Tracking::PLANE_SIZE);
    for (auto _ : state) {
        s.tracker->SolveCoefficients(s.kernel.data(), s.model->labelSpectrum, alpha.data());
        s.tracker->UpdateLearningModel(*s.model, reinterpret_cast<const float*>(sample.data()),
                                       alpha.data());
        benchmark::DoNotOptimize(s.model->energy);
    }
}
BENCHMARK(BM_UpdateStep);

}  // namespace
