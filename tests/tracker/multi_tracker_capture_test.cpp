// What the tracker does when the host's side of the contract moves: frames
// larger than the captured frame buffer, other buffers, a released capture,
// a zero-copy frame, and an executor that changes the parameter block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "platform/tk_log.h"
#include "support/alloc_counter.h"
#include "test_support/capture_sink.h"
#include "tracker/tracker_fixture.h"

namespace tktest {
namespace {

using Tracking::TrackedTarget;
using Tracking::TRACKER_INIT;
using Tracking::TRACKER_LOST;
using Tracking::TRACKER_NONE;
using Tracking::TRACKER_UPDATE;
using xq::log::Level;

// Changes what the host hands over between frames, or lets the executor damage the parameter
// block, and checks what Process returns, which calls reach the executor and how the targets end.
// The tracker describes the host's buffers in its block and holds later frames against that
// description. Buffers that differ end tracking for one frame with -1 and are taken on the next,
// while a ReleaseBuffers in between makes the change a legal one. A block damaged by the executor
// costs only that call's outputs and is put back, unless the heap is exhausted; then tracking
// stays off until ReleaseBuffers.
constexpr const char* CHANGED_LINE =
    "kel buffers changed without ClearUp: tracking ends for this frame";

class CaptureTest : public TrackerTest {
protected:
    // A candidate, a target trained this frame and a running one.
    void AddMixedTargets()
    {
        candidate = AddTarget(TRACKER_NONE, {20, 20, 40, 40});
        running = AddTarget(TRACKER_INIT, {200, 100, 40, 40});
        // Runs before the third target is added, so that one still waits for training when the
        // test starts. It also fixes the frame size that the block is described with: whatever
        // input holds at this point.
        TrainAndRun();
        fresh = AddTarget(TRACKER_INIT, {400, 200, 40, 40});
    }

    // The expected end of a frame that is turned down: the trained and the waiting target are both
    // lost, while the candidate, which was not being tracked, keeps its state. The missing memcpy
    // error shows that the frame was refused before a copy was tried, not because one failed.
    void ExpectTrackingEnded(const xq::log::CaptureSink& log, int32_t result)
    {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(executor->calls.empty());
        EXPECT_EQ(running->TrackerState(), TRACKER_LOST);
        EXPECT_EQ(fresh->TrackerState(), TRACKER_LOST);
        EXPECT_EQ(candidate->TrackerState(), TRACKER_NONE);
        EXPECT_EQ(log.Count(Level::Error, "memcpy multitrack input failed"), 0u) << log.Dump();
    }

    TrackedTarget* candidate = nullptr;
    TrackedTarget* running = nullptr;
    TrackedTarget* fresh = nullptr;
};

TEST_F(CaptureTest, FrameLargerThanTheCapturedOneEndsTrackingWithoutCopy)
{
    // The block is described from a 320 x 240 frame: 115200 bytes of frame
    // buffer, although the host's buffer would hold 640 x 480.
    input.width = 320;
    input.height = 240;
    AddMixedTargets();
    memset(buffers.Buffer(7), 0xEE, buffers.Size(7));
    // This frame needs 640 * 480 * 3 / 2 = 460800 bytes, four times what the block describes.
    input.width = WIDTH;
    input.height = HEIGHT;
    xq::log::CaptureSink log;
    ExpectTrackingEnded(log, tracker->Process(input, rois));
    EXPECT_TRUE(log.Has(Level::Warn,
                        "frame 640x480 does not fit the frame buffer of 115200 bytes: tracking "
                        "ends for this frame"))
        << log.Dump();
    EXPECT_EQ(buffers.Buffer(7)[0], 0xEE);
    // Byte 200000 lies past the described 115200 bytes but inside the host's buffer, so it would
    // show a full copy; byte 0 would show one cut to the described size.
    EXPECT_EQ(buffers.Buffer(7)[200000], 0xEE);
}

TEST_F(CaptureTest, SmallerAndEqualFramesAfterALargerOneAreTracked)
{
    AddMixedTargets();
    // The full size comes after a smaller one on purpose: the limit must stay at the captured
    // 460800 bytes and not shrink to the last frame's size. 638 x 480 stays just below it, with
    // another row length.
    const int32_t sizes[][2] = {{320, 240}, {WIDTH, HEIGHT}, {638, 480}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        input.width = size[0];
        input.height = size[1];
        executor->calls.clear();
        EXPECT_EQ(tracker->Process(input, rois), 0);
        ASSERT_FALSE(executor->calls.empty());
        const uint32_t bytes = Tracking::FrameBytes(size[0], size[1]);
        for (const ExecutorCall& call : executor->calls) {
            EXPECT_EQ(call.frameSize, static_cast<int32_t>(bytes));
            EXPECT_TRUE(HoldsCropRows(call, frame.data(), size[0], size[1]));
        }
        EXPECT_EQ(running->TrackerState(), TRACKER_UPDATE);
    }
}

TEST_F(CaptureTest, OtherBuffersWithoutReleaseEndTrackingAndAreTakenNextFrame)
{
    AddMixedTargets();
    // Same frame size as the captured set, so only the identity of the buffers can be what ends
    // tracking.
    KelBufferSet other(WIDTH, HEIGHT);
    other.Attach(input);
    xq::log::CaptureSink log;
    ExpectTrackingEnded(log, tracker->Process(input, rois));
    EXPECT_TRUE(log.Has(Level::Warn, CHANGED_LINE)) << log.Dump();

    // The next frame takes the new buffers, with the table refresh of a
    // first frame.
    AddTarget(TRACKER_INIT, {300, 100, 40, 40});
    EXPECT_EQ(tracker->Process(input, rois), 0);
    ASSERT_FALSE(executor->calls.empty());
    const std::vector<KelParam>& params = executor->calls[0].params;
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        // An entry left at an old address would have the executor work on memory that the host no
        // longer offers for this frame.
        EXPECT_EQ(params[EntryOfBuffer(slot)].addr,
                  reinterpret_cast<uintptr_t>(other.Buffer(slot)));
    }
    EXPECT_EQ(params[1].refresh, 1);
    // The new target has its energy, so its training went through the new buffers, outputs
    // included.
    EXPECT_EQ(Peer::Model(*tracker, *rois.back()).energy, 0.25f * Tracking::FEATURE_SET_FLOATS);
}

TEST_F(CaptureTest, OtherHandlesCountAsOtherBuffers)
{
    AddMixedTargets();
    // One handle differs and the addresses stay, so comparing addresses alone would miss the
    // change.
    input.kelHandles[3] += 1;
    xq::log::CaptureSink log;
    ExpectTrackingEnded(log, tracker->Process(input, rois));
    EXPECT_TRUE(log.Has(Level::Warn, CHANGED_LINE)) << log.Dump();
}

TEST_F(CaptureTest, ReleasedBuffersAreDescribedAgainFromTheNextFrame)
{
    AddMixedTargets();
    // Without this call the new pool would count as changed buffers and cost a frame, as in the
    // two tests above.
    tracker->ReleaseBuffers();
    // A new pool for a larger frame, the old one gone.
    const int32_t width = 800;
    const int32_t height = 600;
    std::vector<uint8_t> big(Tracking::FrameBytes(width, height), 0x42);
    // Built while the old set still exists, so its buffers cannot land at the old addresses and
    // hide a stale one.
    KelBufferSet pool(width, height);
    buffers = KelBufferSet(1, 1);
    pool.Attach(input);
    input.width = width;
    input.height = height;
    input.frameData = big.data();
    xq::log::CaptureSink log;
    executor->calls.clear();
    EXPECT_EQ(tracker->Process(input, rois), 0);
    EXPECT_FALSE(log.Has(Level::Warn, CHANGED_LINE)) << log.Dump();
    ASSERT_FALSE(executor->calls.empty());
    for (const ExecutorCall& call : executor->calls) {
        EXPECT_EQ(call.params[7].addr, reinterpret_cast<uintptr_t>(pool.Buffer(7)));
        EXPECT_EQ(call.frameSize, static_cast<int32_t>(big.size()));
        EXPECT_TRUE(HoldsCropRows(call, big.data(), width, height));
    }
    // The release drops the buffers and not the targets: the running one goes on without new
    // training.
    EXPECT_EQ(running->TrackerState(), TRACKER_UPDATE);
}

TEST_F(CaptureTest, FirstFrameWithoutBuffersDoesNotBreakLaterFrames)
{
    memset(input.kelBuffers, 0, sizeof(input.kelBuffers));
    memset(input.kelHandles, 0, sizeof(input.kelHandles));
    TrackedTarget* roi = AddTarget(TRACKER_INIT, {200, 100, 40, 40});
    {
        xq::log::CaptureSink quiet;
        tracker->Process(input, rois);
    }
    buffers.Attach(input);
    // Put back by hand, here and once more below, so that the target asks for training whatever
    // the frame before made of it.
    TargetPeer::TrackerState(*roi) = TRACKER_INIT;
    {
        xq::log::CaptureSink log;
        // Going from null addresses to real ones is a change like any other, so this frame is
        // given up and the next one takes the buffers.
        EXPECT_EQ(tracker->Process(input, rois), -1);
        EXPECT_TRUE(log.Has(Level::Warn, CHANGED_LINE)) << log.Dump();
    }
    TargetPeer::TrackerState(*roi) = TRACKER_INIT;
    executor->calls.clear();
    xq::log::CaptureSink log;
    EXPECT_EQ(tracker->Process(input, rois), 0);
    EXPECT_EQ(log.Count(Level::Error, "memcpy failed"), 0u) << log.Dump();
    // Training, detection and update, which is the full run of a target's first frame.
    ASSERT_EQ(executor->calls.size(), 3u);
    EXPECT_EQ(Peer::Model(*tracker, *roi).energy, 0.25f * Tracking::FEATURE_SET_FLOATS);
    EXPECT_GT(roi->Confidence(), 0.9f);
}

TEST_F(CaptureTest, FrameAlreadyInTheFrameBufferIsNoCopyAndNoError)
{
    memcpy(buffers.Buffer(7), frame.data(), frame.size());
    // Source and destination are now the same memory. The tracker has to notice this and skip the
    // copy, since a checked copy would refuse the overlap.
    input.frameData = buffers.Buffer(7);
    AddTarget(TRACKER_INIT, {200, 100, 40, 40});
    xq::log::CaptureSink log;
    EXPECT_EQ(tracker->Process(input, rois), 0);
    EXPECT_EQ(log.Count(Level::Error, "memcpy multitrack input failed"), 0u) << log.Dump();
    ASSERT_FALSE(executor->calls.empty());
    for (const ExecutorCall& call : executor->calls) {
        EXPECT_EQ(call.frameSize, static_cast<int32_t>(frame.size()));
        // The whole frame can be compared here, not just the rows of the crops, because the host
        // put all of it into the buffer.
        EXPECT_EQ(call.frame, frame);
    }
}

TEST_F(CaptureTest, FrameOverlappingTheFrameBufferIsRefusedAndDescribedAsEmpty)
{
    // The host's frame starts 16 bytes into buffer 7: a copy would overwrite
    // its own source, so nothing is copied and the executor is told so. Each
    // of the three calls needs rows that none before it could copy, so each
    // tries and logs.
    std::vector<uint8_t> framePool(frame.size() + 16);
    // Set before the first frame, so this is the buffer that the block is described from and not a
    // change of buffers.
    input.kelBuffers[7] = reinterpret_cast<uintptr_t>(framePool.data());
    input.frameData = framePool.data() + 16;
    AddTarget(TRACKER_INIT, {200, 100, 40, 40});
    xq::log::CaptureSink log;
    // A refused copy does not fail the frame: the calls still go out, with a frame size of 0.
    EXPECT_EQ(tracker->Process(input, rois), 0);
    EXPECT_EQ(log.Count(Level::Error, "memcpy multitrack input failed"), 3u) << log.Dump();
    ASSERT_EQ(executor->calls.size(), 3u);
    for (const ExecutorCall& call : executor->calls) {
        EXPECT_EQ(call.frameSize, 0);
        EXPECT_TRUE(call.frame.empty());
    }
}

// An executor that changes the block it is handed.
struct BlockChange {
    const char* name;
    std::function<void(std::vector<KelParam>&)> change;
};

class BlockChangeTest : public TrackerTest, public ::testing::WithParamInterface<BlockChange> {};

// Runs one frame with an executor that applies the row's change on each call, and compares
// targets, model and block with what they were before. A second frame without the change then has
// to track as usual.
TEST_P(BlockChangeTest, OutputsAreNotReadAndTheBlockIsPutBack)
{
    TrackedTarget* roi = AddTarget(TRACKER_INIT, {200, 100, 40, 40});
    TrainAndRun();
    const std::vector<KelParam> described = Peer::Params(*tracker);
    const float energy = Peer::Model(*tracker, *roi).energy;
    const float confidence = roi->Confidence();
    const TKRect rect = roi->TrackerRect();
    // The same shift at all three scales would move the target if the outputs were read. The
    // unchanged left edge therefore shows that they were skipped, and the last frame, which reads
    // the same shift, must move it.
    executor->detectShift[0] = {3, 0};
    executor->detectShift[1] = {3, 0};
    executor->detectShift[2] = {3, 0};
    const BlockChange change = GetParam();
    executor->custom = [change](const ExecutorCall&, int32_t, std::vector<KelParam>& p) {
        change.change(p);
    };
    xq::log::CaptureSink log;
    EXPECT_EQ(tracker->Process(input, rois), 0);
    // Detection and update both ran the executor and skipped their outputs.
    EXPECT_EQ(executor->calls.size(), 2u);
    size_t changedLines = 0;
    for (const auto& record : log.Records()) {
        // rfind with position 0 matches only at the start of the text, so whatever the line adds
        // after these words does not matter.
        changedLines += record.level == Level::Error &&
                        record.text.rfind("kel param block changed by the executor", 0) == 0;
    }
    EXPECT_EQ(changedLines, 2u) << log.Dump();
    EXPECT_EQ(log.Count(Level::Error, "memcpy failed"), 0u) << log.Dump();
    EXPECT_EQ(roi->Confidence(), confidence);
    EXPECT_EQ(Peer::Model(*tracker, *roi).energy, energy);
    EXPECT_EQ(roi->TrackerRect().left, rect.left);
    const std::vector<KelParam>& now = Peer::Params(*tracker);
    ASSERT_EQ(now.size(), described.size());
    for (size_t e = 0; e < now.size(); ++e) {
        EXPECT_EQ(now[e].size, described[e].size) << "entry " << e;
        EXPECT_EQ(now[e].addr, described[e].addr) << "entry " << e;
        EXPECT_EQ(now[e].handle, described[e].handle) << "entry " << e;
        EXPECT_EQ(now[e].kind, described[e].kind) << "entry " << e;
        // The refresh flags must come back too, since two of the rows change nothing else.
        EXPECT_EQ(now[e].refresh, described[e].refresh) << "entry " << e;
    }

    // With an executor that keeps to the contract the next frame tracks.
    executor->custom = nullptr;
    EXPECT_EQ(tracker->Process(input, rois), 0);
    EXPECT_GT(roi->Confidence(), 0.9f);
    EXPECT_GT(roi->TrackerRect().left, rect.left);
}

// An executor that frees the block while the heap is exhausted: the
// tracker cannot put it back. That frame and every later one end their
// targets with -1 and a line, without an executor call, until
// ReleaseBuffers (what ClearUp calls) builds the block again.
TEST_F(TrackerTest, LostBlockEndsTrackingEveryFrameUntilReleaseBuffers)
{
    TrackedTarget* first = AddTarget(TRACKER_INIT, {200, 100, 40, 40});
    TrainAndRun();
    std::unique_ptr<tktest::AllocationFailure> exhausted;
    executor->custom = [&exhausted](const ExecutorCall&, int32_t, std::vector<KelParam>& p) {
        // A later call in the same frame would find the block already empty, and must not set up
        // the failure a second time.
        if (!p.empty()) {
            // Swapping with an empty vector gives the storage back, which clear() would not.
            // Rebuilding the block then needs the heap, and that refuses from the first request
            // on.
            std::vector<KelParam>().swap(p);
            exhausted.reset(new tktest::AllocationFailure(0));
        }
    };
    // Logged to stderr: a capturing sink would need the heap.
    EXPECT_EQ(tracker->Process(input, rois), -1);
    ASSERT_NE(exhausted, nullptr);
    // Shows that the tracker did try to allocate, so the -1 comes from the failed rebuild.
    EXPECT_GT(exhausted->Refused(), 0u);
    // The heap works again from here on, so the frames below fail for the lost block alone.
    exhausted.reset();
    EXPECT_EQ(first->TrackerState(), TRACKER_LOST);
    EXPECT_TRUE(Peer::Params(*tracker).empty());

    executor->custom = nullptr;
    executor->calls.clear();
    // Two frames, because the loss must not heal by itself after one. Each gets a new target, as
    // the one before is already lost.
    for (int frame = 0; frame < 2; ++frame) {
        TrackedTarget* next = AddTarget(TRACKER_INIT, {100, 100, 40, 40});
        xq::log::CaptureSink log;
        EXPECT_EQ(tracker->Process(input, rois), -1) << frame;
        EXPECT_EQ(next->TrackerState(), TRACKER_LOST) << frame;
        EXPECT_TRUE(log.Has(Level::Error, "kel param block lost: tracking ends until ClearUp"))
            << log.Dump();
        EXPECT_TRUE(executor->calls.empty()) << frame;
    }

    {
        xq::log::CaptureSink log;
        tracker->ReleaseBuffers();
        EXPECT_TRUE(log.Has(Level::Info, "kel param block built again")) << log.Dump();
    }
    // The block has its full number of entries again before any frame has run, so ReleaseBuffers
    // itself rebuilds it.
    ASSERT_EQ(Peer::Params(*tracker).size(), static_cast<size_t>(KEL_ENTRY_NUM));
    TrackedTarget* again = AddTarget(TRACKER_INIT, {300, 100, 40, 40});
    EXPECT_EQ(tracker->Process(input, rois), 0);
    EXPECT_EQ(again->TrackerState(), TRACKER_INIT);
    EXPECT_GT(again->Confidence(), 0.9f);  // trained and detected in its own window
    EXPECT_FALSE(executor->calls.empty());
}

// The rows cover the number of entries, then each field of an entry. ShrunkKeepingCapacity and
// Emptied leave the old storage in place, where a read past the end might go unnoticed, while
// Released gives it up. In SpectrumAndFeatureAddressesSwapped both addresses still belong to the
// block, so checking for known addresses would not be enough; each must sit in its own entry.
INSTANTIATE_TEST_SUITE_P(
    Changes, BlockChangeTest,
    ::testing::Values(
        BlockChange{"ShrunkKeepingCapacity", [](std::vector<KelParam>& p) { p.resize(10); }},
        BlockChange{"Emptied", [](std::vector<KelParam>& p) { p.clear(); }},
        BlockChange{"Released", [](std::vector<KelParam>& p) { std::vector<KelParam>().swap(p); }},
        BlockChange{"Grown", [](std::vector<KelParam>& p) { p.push_back(KelParam{}); }},
        BlockChange{"SpectrumSizeGrown", [](std::vector<KelParam>& p) { p[16].size *= 2; }},
        BlockChange{"FeatureSizeShrunk", [](std::vector<KelParam>& p) { p[19].size = 4; }},
        BlockChange{"FrameSizeNegative", [](std::vector<KelParam>& p) { p[7].size = -1; }},
        BlockChange{"SpectrumAndFeatureAddressesSwapped",
                    [](std::vector<KelParam>& p) { std::swap(p[16].addr, p[19].addr); }},
        BlockChange{"FrameAddressZeroed", [](std::vector<KelParam>& p) { p[7].addr = 0; }},
        BlockChange{"CountAddressMoved", [](std::vector<KelParam>& p) { p[8].addr += 4; }},
        BlockChange{"HandleChanged", [](std::vector<KelParam>& p) { p[19].handle += 1; }},
        BlockChange{"OutputMadeInput",
                    [](std::vector<KelParam>& p) { p[16].kind = KEL_KIND_INPUT; }},
        BlockChange{"ModelRefreshCleared", [](std::vector<KelParam>& p) { p[0].refresh = 0; }},
        BlockChange{"OutputRefreshSet", [](std::vector<KelParam>& p) { p[20].refresh = 1; }}),
    [](const ::testing::TestParamInfo<BlockChange>& info) { return info.param.name; });

}  // namespace
}  // namespace tktest
