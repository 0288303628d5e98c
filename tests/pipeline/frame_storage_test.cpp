// The frame's working storage is reserved when the pipeline is created; a
// reservation that cannot be made fails the creation instead of a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pipeline/pipeline_fixture.h"
#include "support/alloc_counter.h"

namespace {

using Tracking::MultiTrackingProcess;
using Tracking::MultiTrackingProcessPeer;

// Records nothing on the heap: under a failing allocator the log itself
// must not allocate.
int gReserveFailures = 0;
void WatchReserve(xq::log::Level level, const xq::log::Label&, const char* text, void*)
{
    if (level == xq::log::Level::Error &&
        strcmp(text, "failed to reserve the frame storage") == 0) {
        ++gReserveFailures;
    }
}

class FrameStorage : public testing::Test {
protected:
    void SetUp() override
    {
        gReserveFailures = 0;
        xq::log::SetSink(WatchReserve, nullptr);
    }
    void TearDown() override { xq::log::SetSink(nullptr, nullptr); }
};

TEST_F(FrameStorage, EveryFailedReservationIsReportedAndCanBeRetried)
{
    size_t needed = 0;
    {
        MultiTrackingProcess process;
        tktest::AllocationCounter counter;
        ASSERT_EQ(MultiTrackingProcessPeer::ReserveFrameStorage(process), 0);
        needed = counter.Count();
    }
    ASSERT_GT(needed, 0u);
    for (size_t allowed = 0; allowed < needed; ++allowed) {
        SCOPED_TRACE("allocation " + std::to_string(allowed) + " of " + std::to_string(needed));
        gReserveFailures = 0;
        MultiTrackingProcess process;
        int32_t result = 0;
        size_t refused = 0;
        {
            tktest::AllocationFailure failure(allowed);
            result = MultiTrackingProcessPeer::ReserveFrameStorage(process);
            refused = failure.Refused();
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(refused, 1u) << "the reservation went on after a failure";
        EXPECT_EQ(gReserveFailures, 1);
        // A later attempt with memory to spare completes what is missing.
        EXPECT_EQ(MultiTrackingProcessPeer::ReserveFrameStorage(process), 0);
    }
}

// The reservation is the last step of creation: when it fails, so does the
// creation, and Destroy gives back what the earlier steps obtained.
TEST_F(FrameStorage, CreationFailsWhenTheLastReservationFails)
{
    size_t needed = 0;
    {
        MultiTrackingProcess process;
        tktest::AllocationCounter counter;
        ASSERT_EQ(process.Create(), 0);
        needed = counter.Count();
        process.Destroy();
    }
    MultiTrackingProcess process;
    int32_t result = 0;
    {
        tktest::AllocationFailure failure(needed - 1);
        result = process.Create();
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(gReserveFailures, 1);
    process.Destroy();
}

}  // namespace
