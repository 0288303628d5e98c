// Initial training: square box, Gaussian label and its spectrum, features
// and filter coefficients of every newly confirmed or re-initialised target.
#include <algorithm>
#include <cmath>

#include "common/tk_numeric.h"
#include "fft/fft2d.h"
#include "platform/tk_log.h"
#include "tracker/multi_tracker.h"
#include "tracker/tracker_math.h"

namespace Tracking {
namespace {

bool IsTrainTarget(const TrackedTarget& target)
{
    return target.TrackerState() == TRACKER_INIT;
}

}  // namespace

// Fills mSampleBuffer with a Gaussian that peaks at 1 in cell (fw / 2, fh / 2) and writes its
// transform to the model. With a 32 x 32 plane, window scale 2 and factor 0.1, sigma is 32 / 2 *
// 0.1 = 1.6, so a direct neighbour of the peak gets exp(-0.5 / 2.56), about 0.82.
void MultiTracker::BuildLabel(const TrackedTarget& target, TrackerModel& model)
{
    // Negated so that NaN fails as well. On this return the model keeps the label spectrum it had,
    // which is all zeros in a fresh model.
    if (!(std::fabs(target.WindowScale()) >= TRACKER_EPS)) {
        return;
    }
    const int32_t fw = mFeatureInfo.width;
    const int32_t fh = mFeatureInfo.height;
    // A wider search window sees the target smaller, so the label narrows.
    const float sigma =
        std::sqrt(static_cast<float>(fw * fh)) / target.WindowScale() * mSigmaFactor;
    if (!(std::fabs(sigma) >= TRACKER_EPS)) {
        return;
    }
    const float exponent = -0.5f / (sigma * sigma);
    for (int32_t r = 0; r < fh; ++r) {
        for (int32_t c = 0; c < fw; ++c) {
            const int32_t dx = c - fw / 2;
            const int32_t dy = r - fh / 2;
            mSampleBuffer[r * fw + c].re =
                std::exp(exponent * static_cast<float>(dx * dx + dy * dy));
            mSampleBuffer[r * fw + c].im = 0.0f;
        }
    }
    // Real and imaginary parts alternate in memory, so the imaginary part starts one float on.
    // This relies on Complex being just re followed by im.
    float* label = reinterpret_cast<float*>(mSampleBuffer);
    float* spectrum = reinterpret_cast<float*>(model.labelSpectrum);
    FFTApply2d(label, label + 1, spectrum, spectrum + 1, mFftSize, -1);
}

TrackerModel* MultiTracker::TakeModel(TrackedTarget& target)
{
    TrackerModel* model = mModels.Take(target);
    if (model == nullptr) {
        TK_LOGE("no free tracker model: target given up");
        // InitTrain's second loop dereferences the model of whatever target still tests as
        // TRACKER_INIT, so a target left without one must not stay in that state.
        target.GiveUp();
    }
    return model;
}

void MultiTracker::TrainTarget(const TrackerInput& input, TrackedTarget& target,
                               TrackerModel& model)
{
    target.RestartFrameCount();
    const TKRect& od = target.OdRect();
    // A detection without height has no shape to restore: keep it square.
    const float ratio =
        QuotientOrInfinity(static_cast<float>(od.width), static_cast<float>(od.height));
    target.SetAspectRatio(std::isfinite(ratio) ? ratio : 1.0f);
    // The square shares the detection's centre exactly, odd sides included.
    const float side = static_cast<float>(std::min(od.width, od.height));
    const float cx = static_cast<float>(od.left) + static_cast<float>(od.width) * 0.5f;
    const float cy = static_cast<float>(od.top) + static_cast<float>(od.height) * 0.5f;
    target.PlaceSearchSquare({cx - side * 0.5f, cy - side * 0.5f, side, side});
    if (mTemplateSize >= 2) {
        // Reads the square placed above, so the order matters. Side 40 at window scale 2.5 gives a
        // 100 pixel window, and a template size of 50 then makes the scale 2.
        const int32_t windowW = SaturateToInt32(target.WindowScale() * target.SearchSquare().width);
        const int32_t windowH =
            SaturateToInt32(target.WindowScale() * target.SearchSquare().height);
        model.scale =
            static_cast<float>(std::max(windowW, windowH)) / static_cast<float>(mTemplateSize);
    } else {
        model.scale = 1.0f;
    }
    BuildLabel(target, model);
    target.RecordConfidence(1.0f);
    PrepareCrop(input, target, 0);
}

void MultiTracker::InitTrain(TrackerInput& input, std::vector<TrackedTarget*>& targets)
{
    mTargetCount = 0;
    for (TrackedTarget* target : targets) {
        if (!IsTrainTarget(*target) || !HasRoom()) {
            continue;
        }
        TrackerModel* model = TakeModel(*target);
        if (model == nullptr) {
            continue;
        }
        TrainTarget(input, *target, *model);
        PutMode(input, KEL_MODE_TRAIN);
        ++mTargetCount;
    }
    if (mTargetCount == 0) {
        return;
    }
    // Training prefers the detector's copy of the frame, whereas InitUpdateTrain uses frameData.
    CopyFrameRows(input, input.aiodFrameData != nullptr ? input.aiodFrameData : input.frameData);
    const ExecResult result = RunExecutor(input);
    // Nothing is read back here, so the models taken above keep their earlier features and
    // coefficients.
    if (result == ExecResult::BLOCK_CHANGED) {
        return;
    }
    if (result == ExecResult::OK) {
        TK_LOGI("kel multitrack process init_train succ");
    } else {
        TK_LOGE("kel multitrack process init_train failed");
        LogCropDescriptors(input);
    }
    // Read after a failure too: see RunExecutor.

    mTargetCount = 0;
    for (TrackedTarget* target : targets) {
        // Must select the same targets in the same order as the first loop: mTargetCount is the
        // batch position the results are loaded from, and a different choice would give a target
        // another one's features.
        if (!IsTrainTarget(*target) || !HasRoom()) {
            continue;
        }
        TrackerModel& model = *mModels.Of(*target);
        LoadOrLog(input, KEL_ENTRY_SPECTRUM, mTargetCount, mWorkSpectrum, PLANE_BYTES);
        LoadOrLog(input, KEL_ENTRY_FEATURES, mTargetCount, model.feature, FEATURE_BYTES);
        // Loaded through a local so that a failed copy leaves the model's earlier energy in place.
        float energy = 0.0f;
        if (LoadFrom(input, KEL_ENTRY_FEATURE_ENERGY, mTargetCount, &energy, sizeof(energy)) == 0) {
            model.energy = energy;
        } else {
            TK_LOGE("memcpy failed");
        }
        // Needs the label spectrum that BuildLabel stored before the batch ran.
        SolveCoefficients(mWorkSpectrum, model.labelSpectrum, model.alphaSpectrum);
        // Set outright, not blended by the learning rate as in InitUpdateTrain, because training
        // replaces the features too.
        model.offsetX = mWindowOffset[mTargetCount][0].x;
        model.offsetY = mWindowOffset[mTargetCount][0].y;
        ++mTargetCount;
    }
}

}  // namespace Tracking
