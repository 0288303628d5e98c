// The correlation filter's model of one target and the fixed pool of them
// that the tracker owns. A target takes a model when it is trained for the
// first time and keeps it through its re-initialisations; a candidate never
// holds one. The target record knows only the index of its model.
#ifndef TK_TRACKER_TRACKER_MODEL_H
#define TK_TRACKER_TRACKER_MODEL_H

#include <cstddef>
#include <cstdint>

#include "target/tracking_types.h"

namespace Tracking {

class TrackedTarget;

struct TrackerModel {
    // Where the model sees the target, in cells from the centre of the
    // windows it was trained on: the crops start on whole (even) pixels,
    // so the window the executor cuts is not exactly the one asked for.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float energy = 0.0f;
    float feature[FEATURE_SET_FLOATS] = {};
    Complex labelSpectrum[PLANE_SIZE] = {};
    Complex alphaSpectrum[PLANE_SIZE] = {};
    // Search-window side over the template side.
    float scale = 1.0f;
    float historyAverageConfidence = 0.0f;
    float historyAverageAPCE = 0.0f;
    float apceSum = 0.0f;
    float confidenceSum = 0.0f;
    bool qualityDrop = false;
    // The model is updated in this frame's update batch.
    bool modelUpdate = false;
};

// The executor's entries are copied into and out of these members whole.
static_assert(sizeof(TrackerModel::feature) == FEATURE_BYTES, "a model holds one feature set");
static_assert(sizeof(TrackerModel::labelSpectrum) == PLANE_BYTES, "a label is one complex plane");
static_assert(sizeof(TrackerModel::alphaSpectrum) == PLANE_BYTES,
              "the coefficients are one complex plane");

class TrackerModelPool {
public:
    // As many models as a batch has positions: the pipeline holds no more
    // targets than that.
    static constexpr int32_t CAPACITY = KEL_TARGET_CAPACITY;

    TrackerModelPool() = default;
    ~TrackerModelPool();
    TrackerModelPool(const TrackerModelPool&) = delete;
    TrackerModelPool& operator=(const TrackerModelPool&) = delete;

    // Allocates the models once; 0 or -1.
    int32_t Create();
    void Free();
    bool Ready() const { return mModels != nullptr; }

    // The model the target holds, or null when it holds none.
    TrackerModel* Of(const TrackedTarget& target) const;
    // The target's model, a fresh one taken from the pool when it holds
    // none; null when every model is held.
    TrackerModel* Take(TrackedTarget& target);
    // The target's model goes back to the pool; nothing when it holds none.
    void GiveBack(TrackedTarget& target);
    int32_t Held() const;

private:
    TrackerModel* mModels = nullptr;
    bool mHeld[CAPACITY] = {};
};

}  // namespace Tracking

#endif  // TK_TRACKER_TRACKER_MODEL_H
