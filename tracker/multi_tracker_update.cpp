// Model update: trains on the patch at the new position and blends the
// features and coefficients into the model with the learning rate.
#include "platform/tk_log.h"
#include "tracker/multi_tracker.h"

namespace Tracking {
namespace {

// Below this confidence a target carried by its tracker alone keeps its model.
constexpr float UPDATE_CONFIDENCE_TH = 0.35f;

// The model's energy is summed in this many lanes: value i adds into lane
// i % 16 and the lanes are added pairwise at the end. One chain of
// KEL_FEATURE_FLOATS dependent additions took longer than the rest of the
// blend; 16 chains vectorise, and their fixed order gives the same bits at
// any vector width and on every platform.
constexpr int32_t ENERGY_LANES = 16;

// model = keep x model + eta x sample, element by element; returns the sum
// of squares of the new model.
float BlendFeatures(float keep, float eta, const float* sample, float* model, int32_t count)
{
    float lanes[ENERGY_LANES] = {};
    int32_t i = 0;
    for (; i + ENERGY_LANES <= count; i += ENERGY_LANES) {
        for (int32_t k = 0; k < ENERGY_LANES; ++k) {
            const float value = keep * model[i + k] + eta * sample[i + k];
            model[i + k] = value;
            lanes[k] += value * value;
        }
    }
    for (int32_t k = 0; i + k < count; ++k) {
        const float value = keep * model[i + k] + eta * sample[i + k];
        model[i + k] = value;
        lanes[k] += value * value;
    }
    for (int32_t width = ENERGY_LANES / 2; width > 0; width /= 2) {
        for (int32_t k = 0; k < width; ++k) {
            lanes[k] += lanes[k + width];
        }
    }
    return lanes[0];
}

// The rectangle lies inside the frame with its centre at least half a
// side away from the right and bottom edges.
bool InsideFrame(const TKRect& rect, int32_t frameW, int32_t frameH)
{
    // Sums are made in 64 bits so large coordinates cannot overflow. In a frame 1920 wide, a box
    // of width 101 has a half of 50 and passes for left edges from 1 to 1819.
    const int64_t x = rect.left;
    const int64_t y = rect.top;
    const int64_t halfW = rect.width / 2;
    const int64_t halfH = rect.height / 2;
    return x >= 1 && x + halfW < frameW - halfW && y >= 1 && y + halfH < frameH - halfH;
}

}  // namespace

void MultiTracker::InitUpdateTrain(TrackerInput& input, std::vector<TrackedTarget*>& targets)
{
    mTargetCount = 0;
    for (TrackedTarget* target : targets) {
        TrackerModel* model = mModels.Of(*target);
        if (model == nullptr) {
            continue;
        }
        model->modelUpdate = false;
        if (!IsDetectTarget(*target) || !HasRoom()) {
            continue;
        }
        const bool inside = InsideFrame(target->TrackerRect(), input.width, input.height);
        const bool gate =
            target->OdTrackingKeepCount() >= 1 && target->Confidence() < UPDATE_CONFIDENCE_TH;
        model->modelUpdate = inside && !gate && !model->qualityDrop;
        if (!model->modelUpdate) {
            continue;
        }
        PrepareCrop(input, *target, 0);
        PutMode(input, KEL_MODE_TRAIN);
        ++mTargetCount;
    }
    if (mTargetCount == 0) {
        return;
    }
    CopyFrameRows(input, input.frameData);
    const ExecResult result = RunExecutor(input);
    if (result == ExecResult::BLOCK_CHANGED) {
        return;
    }
    if (result == ExecResult::OK) {
        TK_LOGI("kel multitrack process update_train succ");
    } else {
        TK_LOGE("kel multitrack process update_train failed");
        LogCropDescriptors(input);
    }
    // Read after a failure too: see RunExecutor.

    mTargetCount = 0;
    for (const TrackedTarget* target : targets) {
        TrackerModel* model = mModels.Of(*target);
        if (model == nullptr || !model->modelUpdate) {
            continue;
        }
        LoadOrLog(input, KEL_ENTRY_SPECTRUM, mTargetCount, mWorkSpectrum, PLANE_BYTES);
        LoadOrLog(input, KEL_ENTRY_FEATURES, mTargetCount, mSampleBuffer, FEATURE_BYTES);
        SolveCoefficients(mWorkSpectrum, model->labelSpectrum, mResponseSpectrum);
        UpdateLearningModel(*model, reinterpret_cast<const float*>(mSampleBuffer),
                            mResponseSpectrum);
        // The model blends windows cut at different fractions of a pixel;
        // where it sees the target blends the same way.
        const TrackingPoint& offset = mWindowOffset[mTargetCount][0];
        model->offsetX = (1.0f - mLearningRate) * model->offsetX + mLearningRate * offset.x;
        model->offsetY = (1.0f - mLearningRate) * model->offsetY + mLearningRate * offset.y;
        ++mTargetCount;
    }
}

void MultiTracker::UpdateLearningModel(TrackerModel& model, const float* sample,
                                       const Complex* sampleAlpha) const
{
    const float eta = mLearningRate;
    const float keep = 1.0f - eta;
    const int32_t fw = mFeatureInfo.width;
    const int32_t fh = mFeatureInfo.height;
    model.energy = BlendFeatures(keep, eta, sample, model.feature, mFeatureInfo.channels * fh * fw);
    for (int32_t e = 0; e < fw * fh; ++e) {
        model.alphaSpectrum[e].re = keep * model.alphaSpectrum[e].re + eta * sampleAlpha[e].re;
        model.alphaSpectrum[e].im = keep * model.alphaSpectrum[e].im + eta * sampleAlpha[e].im;
    }
}

}  // namespace Tracking
