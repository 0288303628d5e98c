// Confirmed targets that were given up, remembered for a while so that a
// pet that comes back (from behind a post, or into the frame again) takes
// its identifier back instead of starting over as a candidate.
#ifndef TK_PIPELINE_TARGET_MEMORY_H
#define TK_PIPELINE_TARGET_MEMORY_H

#include <cstdint>

#include "multitracking/tk_records.h"
#include "target/tracking_types.h"

namespace Tracking {

class TrackedTarget;

class TargetMemory {
public:
    // Entries kept at once; the oldest gives way.
    static constexpr int32_t CAPACITY = 8;

    // Remembers a target that is being given up, when it was confirmed.
    void Remember(const TrackedTarget& target);
    // One frame older; entries older than `frames` are forgotten.
    void Age(int32_t frames);
    void Clear() { mCount = 0; }
    // Takes the entry that a detection of `label` at `rect` comes back to
    // (the nearest within reach, see WithinReach): false when there is none.
    bool Take(int32_t label, const TKRect& rect, int32_t* trackId, int32_t* trackLabel);

    // The gate: the detection's centre lies within (1 + 0.1 x frames gone)
    // larger sides of the remembered box moved on at its last velocity for
    // at most 10 frames (capped at 3 sides), and its smaller side is within
    // half to twice the remembered one.
    static bool WithinReach(const TrackingRoi& last, float vx, float vy, int32_t framesGone,
                            const TKRect& rect);

private:
    struct Entry {
        int32_t trackId;
        int32_t label;
        TrackingRoi box;
        float vx;
        float vy;
        int32_t framesGone;
    };
    void Remove(int32_t index);

    Entry mEntries[CAPACITY] = {};
    int32_t mCount = 0;
};

}  // namespace Tracking

#endif  // TK_PIPELINE_TARGET_MEMORY_H
