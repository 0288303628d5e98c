// A steady frame allocates nothing in the tracker.
#include <gtest/gtest.h>

#include "platform/tk_log.h"
#include "support/alloc_counter.h"
#include "tracker/tracker_fixture.h"

namespace tktest {
namespace {

using Tracking::TrackedTarget;
using Tracking::TRACKER_INIT;

// Writes unit kernel spectra and constant features without recording
// anything, so that it allocates nothing itself.
class QuietExecutor : public KelExecutor {
public:
    int32_t Execute(int32_t /*op*/, std::vector<KelParam>* params) override
    {
        std::vector<KelParam>& p = *params;
        // Entry 8 points to the number of targets in this call; the outputs of target k lie k
        // blocks into each output entry.
        const int32_t count = *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(p[8].addr));
        for (int32_t k = 0; k < count; ++k) {
            for (int32_t entry = 16; entry <= 18; ++entry) {
                FillPlane(EntryAt<Complex>(p, entry, k, PLANE_SIZE), {1.0f, 0.0f});
            }
            float* features = EntryAt<float>(p, 19, k, Tracking::FEATURE_SET_FLOATS);
            for (int32_t i = 0; i < Tracking::FEATURE_SET_FLOATS; ++i) {
                // The value after the loop must agree with this one: 0.5 squared is 0.25, summed
                // over all the floats.
                features[i] = 0.5f;
            }
            *EntryAt<float>(p, 20, k, 1) = 0.25f * Tracking::FEATURE_SET_FLOATS;
        }
        ++calls;
        return 0;
    }
    int32_t calls = 0;
};

// Discards each record, so that log output cannot add to the count.
void DropRecord(xq::log::Level, const xq::log::Label&, const char*, void*) {}

TEST_F(TrackerTest, SteadyFrameAllocatesNothing)
{
    auto quiet = std::make_shared<QuietExecutor>();
    input.kelExecutor = quiet;
    AddTarget(TRACKER_INIT, {100, 100, 40, 40});
    AddTarget(TRACKER_INIT, {300, 200, 60, 30});
    // The training frame runs before counting starts, so what it allocates is left out.
    TrainAndRun();
    xq::log::SetSink(DropRecord, nullptr);
    size_t allocations = 0;
    {
        AllocationCounter counter;
        tracker->Process(input, rois);
        tracker->Process(input, rois);
        // Read while the counter is still alive and before the checks, whose own allocations must
        // not count.
        allocations = counter.Count();
    }
    xq::log::SetSink(nullptr, nullptr);
    EXPECT_EQ(allocations, 0u);
    // Both targets share each call: 3 calls train, detect and update on the first frame, and each
    // of the 2 counted frames adds 2.
    EXPECT_EQ(quiet->calls, 3 + 2 * 2) << "training, then detection and update twice";
}

}  // namespace
}  // namespace tktest
