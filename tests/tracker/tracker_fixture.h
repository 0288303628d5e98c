// A tracker of its own with host buffers, a frame and a scripted executor,
// and a double-precision DFT to check spectra against.
#ifndef TK_TESTS_TRACKER_TRACKER_FIXTURE_H
#define TK_TESTS_TRACKER_TRACKER_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include "support/scripted_executor.h"
#include "test_support/tracked_target_peer.h"
#include "tracker/multi_tracker.h"
#include "tracker/multi_tracker_peer.h"

namespace tktest {

using Tracking::Complex;
using Tracking::FEATURE_CELLS;
using Tracking::PLANE_SIZE;

// out(k1, k2) = sum x(r, c) exp(sign 2 pi i (k1 r + k2 c) / 24), unscaled.
inline std::vector<std::complex<double>> ReferenceDft(const std::vector<std::complex<double>>& in,
                                                      int sign)
{
    // The input must be a full n x n plane stored row after row: the sums read n * n elements,
    // while the output takes its size from the input.
    const int n = FEATURE_CELLS;
    const double PI = 3.14159265358979323846;
    std::vector<std::complex<double>> out(in.size());
    for (int k1 = 0; k1 < n; ++k1) {
        for (int k2 = 0; k2 < n; ++k2) {
            std::complex<double> sum = 0.0;
            for (int r = 0; r < n; ++r) {
                for (int c = 0; c < n; ++c) {
                    // The exponential repeats after n steps, so the product is reduced modulo n
                    // first and the angle stays under one turn, which keeps the cosine and sine
                    // accurate. With k1 = r = 23 and k2 = 0, 529 % 24 is 1, an angle of 15
                    // degrees.
                    double angle = sign * 2.0 * PI * ((k1 * r + k2 * c) % n) / n;
                    sum += in[r * n + c] * std::polar(1.0, angle);
                }
            }
            out[k1 * n + k2] = sum;
        }
    }
    return out;
}

// Filter coefficients whose response against an all-ones kernel spectrum
// is `map` (24 x 24, row after row).
inline void SetAlphaForResponse(Tracking::TrackerModel& model, const std::vector<double>& map)
{
    std::vector<std::complex<double>> in(map.begin(), map.end());
    // Multiplying by a kernel spectrum of ones changes nothing, so the coefficients are simply the
    // forward transform of the map. It is unscaled: a map of all ones gives 576 in element 0 and
    // about zero in the others.
    std::vector<std::complex<double>> spectrum = ReferenceDft(in, -1);
    for (int i = 0; i < PLANE_SIZE; ++i) {
        model.alphaSpectrum[i] = {static_cast<float>(spectrum[i].real()),
                                  static_cast<float>(spectrum[i].imag())};
    }
}

inline void FillPlane(Complex* plane, Complex value)
{
    for (int i = 0; i < PLANE_SIZE; ++i) {
        plane[i] = value;
    }
}

class TrackerTest : public ::testing::Test {
protected:
    static constexpr int32_t WIDTH = 640;
    static constexpr int32_t HEIGHT = 480;
    static constexpr float WINDOW_SCALE = 2.0f;

    using Peer = Tracking::MultiTrackerPeer;

    void SetUp() override
    {
        tracker.reset(new Tracking::MultiTracker());
        // A failed Create ends SetUp here, before the frame, buffers and executor are set.
        ASSERT_EQ(tracker->Create(), 0);
        frame.resize(Tracking::FrameBytes(WIDTH, HEIGHT));
        for (size_t i = 0; i < frame.size(); ++i) {
            // The bytes run 3, 10, 17 and so on, wrapping at 256, so the picture is the same in
            // each run and not flat.
            frame[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        input.width = WIDTH;
        input.height = HEIGHT;
        // This is a pointer into the vector's storage: a test that resizes `frame` must set it
        // again.
        input.frameData = frame.data();
        buffers.Attach(input);
        executor = std::make_shared<ScriptedExecutor>();
        // The fixture and the input share one executor, so a test can read the recorded calls
        // after Process has run.
        input.kelExecutor = executor;
    }

    Tracking::TrackedTarget* AddTarget(int32_t state, TKRect od = {200, 100, 40, 40})
    {
        // Targets live on the heap, so the pointers in `rois` and those handed to tests stay valid
        // when `owned` grows.
        owned.emplace_back(new Tracking::TrackedTarget(nullptr));
        Tracking::TrackedTarget* roi = owned.back().get();
        TargetPeer::TrackerState(*roi) = state;
        roi->SetWindowScale(WINDOW_SCALE);
        TargetPeer::OdRect(*roi) = od;
        TargetPeer::TrackerRect(*roi) = od;
        // Peer::Model is called for its effect, taking a model from the pool. A target in
        // TRACKER_INIT gets none here, as its first training takes one.
        if (state == Tracking::TRACKER_UPDATE) {
            // Running since a training: it holds a model.
            Peer::Model(*tracker, *roi);
        }
        rois.push_back(roi);
        return roi;
    }

    // Trains every target in TRACKER_INIT with one frame, then lets them run.
    void TrainAndRun()
    {
        tracker->Process(input, rois);
        for (Tracking::TrackedTarget* roi : rois) {
            // Process leaves a trained target in TRACKER_INIT, so the step to TRACKER_UPDATE is
            // made here. A target given up for want of a model is TRACKER_LOST by now and is
            // passed over.
            if (roi->TrackerState() == Tracking::TRACKER_INIT) {
                TargetPeer::TrackerState(*roi) = Tracking::TRACKER_UPDATE;
                roi->AllowModelUpdate(true);
            }
        }
        // Tests that count calls then see just those made after the training.
        executor->calls.clear();
    }

    template <typename T>
    T* Slot(int32_t slot)
    {
        return reinterpret_cast<T*>(buffers.Buffer(slot));
    }

    // Members are destroyed in reverse order: the targets go before the tracker, and the input
    // before the frame and buffers it was set up with.
    std::unique_ptr<Tracking::MultiTracker> tracker;
    KelBufferSet buffers{WIDTH, HEIGHT};
    std::vector<uint8_t> frame;
    Tracking::TrackerInput input;
    std::shared_ptr<ScriptedExecutor> executor;
    std::vector<std::unique_ptr<Tracking::TrackedTarget>> owned;
    std::vector<Tracking::TrackedTarget*> rois;
};

}  // namespace tktest

#endif  // TK_TESTS_TRACKER_TRACKER_FIXTURE_H
