/*
 * Lends models from one fixed array to targets by slot number. The target stores the slot and
 * mHeld marks it as taken, so Take and GiveBack change both together, and Of checks the range and
 * the mark before it returns a pointer. Take yields null until Create has succeeded.
 */
#include "tracker/tracker_model.h"

#include <new>

#include "target/tracked_target.h"

namespace Tracking {

TrackerModelPool::~TrackerModelPool()
{
    Free();
}

int32_t TrackerModelPool::Create()
{
    if (mModels == nullptr) {
        mModels = new (std::nothrow) TrackerModel[CAPACITY];
    }
    return mModels != nullptr ? 0 : -1;
}

void TrackerModelPool::Free()
{
    delete[] mModels;
    mModels = nullptr;
    // With the marks cleared, a target that still carries a slot gets null from Of, even after
    // another Create.
    for (bool& held : mHeld) {
        held = false;
    }
}

TrackerModel* TrackerModelPool::Of(const TrackedTarget& target) const
{
    const int32_t slot = target.ModelSlot();
    if (mModels == nullptr || slot < 0 || slot >= CAPACITY || !mHeld[slot]) {
        return nullptr;
    }
    return &mModels[slot];
}

TrackerModel* TrackerModelPool::Take(TrackedTarget& target)
{
    // A re-initialised target gets its model back unreset, confidence history and qualityDrop
    // included.
    if (TrackerModel* held = Of(target)) {
        return held;
    }
    if (mModels == nullptr) {
        return nullptr;
    }
    for (int32_t slot = 0; slot < CAPACITY; ++slot) {
        if (!mHeld[slot]) {
            mHeld[slot] = true;
            target.HoldModel(slot);
            // In place: a model is too large for a temporary on a device's stack.
            return new (&mModels[slot]) TrackerModel();
        }
    }
    return nullptr;
}

void TrackerModelPool::GiveBack(TrackedTarget& target)
{
    if (Of(target) != nullptr) {
        mHeld[target.ModelSlot()] = false;
    }
    target.LeaveModel();
}

int32_t TrackerModelPool::Held() const
{
    int32_t held = 0;
    for (bool h : mHeld) {
        held += h ? 1 : 0;
    }
    return held;
}

}  // namespace Tracking
