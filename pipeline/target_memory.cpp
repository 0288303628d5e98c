/*
 * Keeps a short, oldest-first array of given-up targets and compares new detections with it.
 * Remember appends an entry, Age counts the frames it has been gone, and Take hands out the
 * nearest entry that passes WithinReach and removes it. The search area widens with that count, so
 * the gate depends on Age being called once per frame.
 */
#include "pipeline/target_memory.h"

#include <algorithm>
#include <cmath>

#include "target/tracked_target.h"

namespace Tracking {
namespace {

constexpr int32_t VELOCITY_FRAMES = 10;
constexpr float REACH_GROWTH = 0.1f;
constexpr float REACH_MAX_SIDES = 3.0f;
constexpr float SIDE_RATIO = 2.0f;

}  // namespace

void TargetMemory::Remember(const TrackedTarget& target)
{
    if (target.TrackId() <= 0) {
        return;
    }
    if (mCount == CAPACITY) {
        Remove(0);
    }
    // Without a started motion the velocity is stored as zero, so the later search centres on the
    // last box.
    const bool moving = target.Motion().Started();
    mEntries[mCount++] = {target.TrackId(),
                          target.TrackLabel(),
                          target.TrackerBox(),
                          moving ? target.Motion().VelocityX() : 0.0f,
                          moving ? target.Motion().VelocityY() : 0.0f,
                          0};
}

void TargetMemory::Age(int32_t frames)
{
    // With frames = 30 an entry survives 30 calls and goes on the 31st. The index stays put after
    // a removal because the next entry has moved into its place.
    for (int32_t i = 0; i < mCount;) {
        if (++mEntries[i].framesGone > frames) {
            Remove(i);
        } else {
            ++i;
        }
    }
}

bool TargetMemory::WithinReach(const TrackingRoi& last, float vx, float vy, int32_t framesGone,
                               const TKRect& rect)
{
    const float moved = static_cast<float>(std::min(framesGone, VELOCITY_FRAMES));
    const TrackingRoi expected = {last.x + vx * moved, last.y + vy * moved, last.width,
                                  last.height};
    const TrackingRoi seen = BoxOf(rect);
    const float lastSide = std::min(last.width, last.height);
    const float seenSide = std::min(seen.width, seen.height);
    if (!(lastSide > 0.0f) || seenSide * SIDE_RATIO < lastSide ||
        seenSide > lastSide * SIDE_RATIO) {
        return false;
    }
    // A 40 x 20 box gone for 5 frames allows a centre distance of 1.5 x 40 = 60; from 20 frames on
    // the cap holds it at 120.
    const float sides =
        std::min(1.0f + REACH_GROWTH * static_cast<float>(framesGone), REACH_MAX_SIDES);
    return CentreDistance(expected, seen) <= sides * std::max(last.width, last.height);
}

bool TargetMemory::Take(int32_t label, const TKRect& rect, int32_t* trackId, int32_t* trackLabel)
{
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < mCount; ++i) {
        const Entry& e = mEntries[i];
        if (!SamePart(e.label, label) || !WithinReach(e.box, e.vx, e.vy, e.framesGone, rect)) {
            continue;
        }
        const float d = CentreDistance(e.box, BoxOf(rect));
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0) {
        return false;
    }
    *trackId = mEntries[best].trackId;
    *trackLabel = mEntries[best].label;
    // Remove shifts later entries over this slot, so the results are copied out first.
    Remove(best);
    return true;
}

void TargetMemory::Remove(int32_t index)
{
    for (int32_t i = index; i + 1 < mCount; ++i) {
        mEntries[i] = mEntries[i + 1];
    }
    --mCount;
}

}  // namespace Tracking
