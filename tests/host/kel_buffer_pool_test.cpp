// The host's buffer pool against the block the library's tracker builds.
// Built with the host executor only (host/ can be switched off).
#if defined(MULTITRACK_HAVE_HOST)

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/cpu_kel_executor.h"
#include "host/kel_buffer_pool.h"
#include "platform/tk_log.h"
#include "target/tracked_target.h"
#include "test_support/capture_sink.h"
#include "test_support/tracked_target_peer.h"
#include "tracker/multi_tracker.h"

namespace tkhosttest {
namespace {

// Checks every block it is handed against the pool, then runs the CPU
// executor on it.
class CheckingExecutor : public KelExecutor {
public:
    // The pool pointer is borrowed, not owned, so the pool has to outlive this executor; the test
    // declares the pool first for that reason.
    explicit CheckingExecutor(const tkhost::KelBufferPool* pool)
        : mPool(pool), mInner(tkhost::CpuKelExecutor::Create())
    {
    }

    // The tracker calls this in place of a real executor. The checks are EXPECT, not ASSERT, so a
    // wrong entry is reported with its slot and the call still returns the CPU executor's result.
    int32_t Execute(int32_t op, std::vector<KelParam>* params) override
    {
        // The block has 21 entries but the pool only 19 slots (0 to 18): entries 8 and 9 point at
        // the count and the stream flag, so slots must be mapped to entries before comparing.
        EXPECT_EQ(params->size(), 21u);
        for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
            const KelParam& p = (*params)[tkhost::KelBufferPool::EntryOfSlot(slot)];
            EXPECT_EQ(p.addr, reinterpret_cast<uintptr_t>(mPool->Buffer(slot))) << "slot " << slot;
            EXPECT_EQ(p.handle, mPool->Handle(slot)) << "slot " << slot;
            EXPECT_GT(p.size, 0) << "slot " << slot;
            // A block may describe less than the slot's buffer holds, but never more.
            EXPECT_LE(static_cast<size_t>(p.size), mPool->Size(slot)) << "slot " << slot;
        }
        int32_t result = mInner->Execute(op, params);
        results.push_back(result);
        return result;
    }

    // One result per call, in call order, so its length also tells how many operations the tracker
    // ran.
    std::vector<int32_t> results;

private:
    const tkhost::KelBufferPool* mPool;
    std::shared_ptr<tkhost::CpuKelExecutor> mInner;
};

TEST(KelBufferPool, ServesTheTrackersBlock)
{
    xq::log::CaptureSink quiet;
    constexpr int32_t W = 320;
    constexpr int32_t H = 240;
    std::unique_ptr<tkhost::KelBufferPool> pool = tkhost::KelBufferPool::Create(W, H);
    ASSERT_NE(pool, nullptr);
    std::unique_ptr<TKParamIn> in(new TKParamIn());
    pool->Attach(in.get());
    // Attach has filled the addresses and handles; each address must be a multiple of 64.
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        EXPECT_EQ(in->kelBuffers[slot] % 64, 0u) << "slot " << slot;
        EXPECT_NE(in->kelHandles[slot], 0) << "slot " << slot;
    }

    std::unique_ptr<Tracking::MultiTracker> tracker(new Tracking::MultiTracker());
    ASSERT_EQ(tracker->Create(), 0);
    std::vector<uint8_t> frame(W * H * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i) {
        // Without the shifted term the bytes would repeat every 256, and since 320 * 37 is 64
        // modulo 256, every fourth row would be the same.
        frame[i] = static_cast<uint8_t>((i * 37) ^ (i >> 7));
    }
    auto executor = std::make_shared<CheckingExecutor>(pool.get());
    Tracking::TrackerInput input;
    input.width = W;
    input.height = H;
    input.frameData = frame.data();
    input.kelExecutor = executor;
    // The tracker gets the pool's own addresses and handles, which is what CheckingExecutor later
    // expects to find in the block.
    std::copy(in->kelBuffers, in->kelBuffers + TK_KEL_BUFFER_NUM, input.kelBuffers);
    std::copy(in->kelHandles, in->kelHandles + TK_KEL_BUFFER_NUM, input.kelHandles);
    // Six targets, the tracker's capacity, trained then running.
    std::vector<std::unique_ptr<Tracking::TrackedTarget>> owned;
    std::vector<Tracking::TrackedTarget*> rois;
    for (int32_t k = 0; k < KEL_TARGET_CAPACITY; ++k) {
        owned.emplace_back(new Tracking::TrackedTarget(nullptr));
        TargetPeer::TrackerState(*owned.back()) = Tracking::TRACKER_INIT;
        // The targets differ in place and size yet stay inside the frame: k = 5 gives {245, 140,
        // 50, 50}, ending at 295 of 320 and 190 of 240.
        TargetPeer::OdRect(*owned.back()) = {20 + 45 * k, 40 + 20 * k, 30 + 4 * k, 30 + 4 * k};
        TargetPeer::TrackerRect(*owned.back()) = owned.back()->OdRect();
        owned.back()->SetWindowScale(2.0f);
        rois.push_back(owned.back().get());
    }
    tracker->Process(input, rois);
    // The states are set by hand so that the second pass runs the targets as already trained, with
    // the model update permitted.
    for (Tracking::TrackedTarget* roi : rois) {
        TargetPeer::TrackerState(*roi) = Tracking::TRACKER_UPDATE;
        roi->AllowModelUpdate(true);
    }
    tracker->Process(input, rois);
    // Five calls for six targets over two passes means the targets share calls as a batch. The
    // count is asserted first because the loop below would pass on an empty list.
    ASSERT_EQ(executor->results.size(), 5u) << "train, detect, update; detect, update";
    for (int32_t r : executor->results) {
        EXPECT_EQ(r, 0);
    }
}

// Create answers nullptr for a zero or negative side and for a frame too large: 65536 x 32768
// needs 3221225472 bytes, above the int32 limit of 2147483647.
TEST(KelBufferPool, RefusesFramesItCannotDescribe)
{
    EXPECT_EQ(tkhost::KelBufferPool::Create(0, 480), nullptr);
    EXPECT_EQ(tkhost::KelBufferPool::Create(640, -2), nullptr);
    // Entry 7's size is an int32.
    EXPECT_EQ(tkhost::KelBufferPool::Create(65536, 32768), nullptr);
    // Slot 19 is one past the last and has no bytes; slot 7 holds the frame, 460800 bytes at 640 x
    // 480.
    EXPECT_EQ(tkhost::KelBufferPool::SlotBytes(19, 640, 480), 0u);
    EXPECT_EQ(tkhost::KelBufferPool::SlotBytes(7, 640, 480), 640u * 480 * 3 / 2);
}

}  // namespace
}  // namespace tkhosttest

#endif  // MULTITRACK_HAVE_HOST
