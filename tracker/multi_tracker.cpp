/*
 * Runs the tracker's per-frame sequence over one block of executor parameters and host buffers
 * shared by all targets of a batch. Process describes the block on the first frame, checks that
 * buffers and frame size still match it, then runs the training, detection and update stages and
 * restores the box shapes. A batch is built by writing crops, ratios and modes at position
 * mTargetCount; CopyFrameRows then brings in the pixels those crops need, and RunExecutor makes
 * the call. If the block is lost or the frame cannot be run, running targets are given up instead
 * of keeping old boxes.
 */
#include "tracker/multi_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/tk_numeric.h"
#include "platform/tk_log.h"
#include "platform/tk_mutex.h"
#include "platform/tk_secure.h"
#include "tracker/tracker_math.h"

namespace Tracking {
namespace {

// The shared instance and its reference count change only under g_multiTrackMutex; the pointer is
// null whenever no instance has been created successfully.
MultiTracker* g_multiTrack = nullptr;
int32_t g_multiTrackRefCnt = 0;
xq::os::Mutex g_multiTrackMutex;

bool IsTableEntry(int32_t entry)
{
    return entry >= KEL_FIRST_TABLE_ENTRY && entry <= KEL_LAST_TABLE_ENTRY;
}

bool SameEntry(const KelParam& a, const KelParam& b)
{
    return a.addr == b.addr && a.handle == b.handle && a.size == b.size && a.kind == b.kind &&
           a.refresh == b.refresh;
}

uint64_t AddressOf(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

// Each successful call adds one reference, which a DestroyInstance call has to give back. When
// Create fails, the instance is deleted and the count stays as it was, so a later call starts
// again from nothing.
MultiTracker* MultiTracker::GetInstance()
{
    xq::os::Mutex::AutoLock lock(g_multiTrackMutex);
    if (g_multiTrack != nullptr) {
        ++g_multiTrackRefCnt;
        return g_multiTrack;
    }
    g_multiTrack = new (std::nothrow) MultiTracker();
    if (g_multiTrack == nullptr) {
        TK_LOGE("failed to new g_multiTrack");
        return nullptr;
    }
    if (g_multiTrack->Create() != 0) {
        delete g_multiTrack;
        g_multiTrack = nullptr;
        return nullptr;
    }
    ++g_multiTrackRefCnt;
    return g_multiTrack;
}

void MultiTracker::DestroyInstance()
{
    xq::os::Mutex::AutoLock lock(g_multiTrackMutex);
    if (g_multiTrack == nullptr) {
        return;
    }
    // Only the last reference frees the instance: after two GetInstance calls, the first
    // DestroyInstance leaves it running for the other holder and the second deletes it.
    if (--g_multiTrackRefCnt == 0) {
        g_multiTrack->FreeMemory();
        delete g_multiTrack;
        g_multiTrack = nullptr;
    }
}

MultiTracker::MultiTracker()
{
    // No exception leaves the library: a block that cannot be allocated makes
    // Create fail instead.
    try {
        mKelParams.assign(KEL_ENTRY_NUM, KelParam{});
    } catch (...) {
        mKelParams.clear();
    }
}

MultiTracker::~MultiTracker()
{
    FreeMemory();
}

// Sets up the feature grid, the crop geometry and the work buffers, returning 0 or -1. GetInstance
// deletes the object on -1, so a partly created tracker is never handed out.
int32_t MultiTracker::Create()
{
    int32_t cells = mCellSize != 0 ? mTemplateSize / mCellSize : 0;
    mFeatureInfo = {cells, cells, FEATURE_CHANNELS};
    mFftSize = cells;
    // The target record holds the model in a fixed 24 x 24 x 22 layout.
    if (cells != FEATURE_CELLS || mKelParams.size() != static_cast<size_t>(KEL_ENTRY_NUM)) {
        return -1;
    }
    mCropGeometry = new (std::nothrow) CropGeometry();
    if (mCropGeometry == nullptr) {
        return -1;
    }
    if (mCropGeometry->Create(mTemplateSize, mCellSize) != 0) {
        delete mCropGeometry;
        mCropGeometry = nullptr;
        return -1;
    }
    // One plane holds a value per grid cell, 576 for a grid of 24 x 24; the sample buffer holds
    // such a plane for each feature channel.
    const size_t plane = static_cast<size_t>(cells) * static_cast<size_t>(cells);
    mWorkSpectrum = new (std::nothrow) Complex[plane]();
    mSampleBuffer = new (std::nothrow) Complex[plane * FEATURE_CHANNELS]();
    mResponseSpectrum = new (std::nothrow) Complex[plane]();
    mResponse = new (std::nothrow) float[plane]();
    // The nothrow allocations are checked together, because FreeMemory can release whichever of
    // them succeeded: deleting a null pointer does nothing.
    if (mWorkSpectrum == nullptr || mSampleBuffer == nullptr || mResponseSpectrum == nullptr ||
        mResponse == nullptr || mModels.Create() != 0) {
        FreeMemory();
        return -1;
    }
    return 0;
}

// Each pointer is set to null after its delete, so the second run, from the destructor after
// DestroyInstance, does not free a buffer twice.
void MultiTracker::FreeMemory()
{
    delete[] mWorkSpectrum;
    mWorkSpectrum = nullptr;
    delete[] mSampleBuffer;
    mSampleBuffer = nullptr;
    delete[] mResponseSpectrum;
    mResponseSpectrum = nullptr;
    delete[] mResponse;
    mResponse = nullptr;
    delete mCropGeometry;
    mCropGeometry = nullptr;
    mModels.Free();
}

bool MultiTracker::Ready() const
{
    return mCropGeometry != nullptr && mWorkSpectrum != nullptr && mSampleBuffer != nullptr &&
           mResponseSpectrum != nullptr && mResponse != nullptr && mModels.Ready() &&
           mKelParams.size() == static_cast<size_t>(KEL_ENTRY_NUM);
}

// Describes every entry of the block from KEL_ENTRIES and this frame's host buffers. Process calls
// it only while mIsFirstFrame is set; later frames reuse the description, which is why SameBuffers
// has to hold for them.
void MultiTracker::InitKelParam(TrackerInput& input)
{
    const uint32_t frameBytes = FrameBytes(input.width, input.height);
    for (int32_t e = 0; e < KEL_ENTRY_NUM; ++e) {
        const KelEntrySpec& spec = KEL_ENTRIES[e];
        KelParam& p = mKelParams[e];
        p = KelParam{};
        if (spec.slot != KEL_NO_SLOT) {
            p.addr = input.kelBuffers[spec.slot];
            p.handle = input.kelHandles[spec.slot];
        }
        // Per-target entries are sized for mMaxTargets positions, not for the current batch.
        // StoreAt and LoadFrom use this size as their bound.
        p.size = spec.perTarget != 0
                     ? ClampToInt32(static_cast<int64_t>(mMaxTargets) * KelPositionBytes(e))
                     : KelFixedBytes(e);
        p.kind = spec.kind;
        p.refresh = spec.refresh;
    }
    mKelParams[KEL_ENTRY_FRAME].size = static_cast<int32_t>(frameBytes);
    // The new description may name other table buffers, so the next executor call has to be told
    // to take the tables again.
    mTablesTaken = false;
    // These two entries point at members of this object, so the executor sees the count and stream
    // flag as they stand at each call, with no copy step. The object must stay at its address
    // while the block is in use.
    mKelParams[KEL_ENTRY_COUNT].addr = AddressOf(&mTargetCount);
    mKelParams[KEL_ENTRY_STREAM].addr = AddressOf(&mStreamFlag);
    // A frame whose byte count wraps in 32 bits or does not fit the block's
    // int32 size gives no capacity at all: no frame of it is ever copied.
    mFrameCapacity = ExactFrameBytes(input.width, input.height) == frameBytes &&
                             frameBytes <= static_cast<uint32_t>(INT32_MAX)
                         ? frameBytes
                         : 0;
    // Kept to recognise, on later frames, a host that passes other buffers than the block
    // describes.
    memcpy(mCapturedBuffers, input.kelBuffers, sizeof(mCapturedBuffers));
    memcpy(mCapturedHandles, input.kelHandles, sizeof(mCapturedHandles));
}

// Makes the next Process call describe the block anew. The entries themselves are rebuilt here
// only if the block was lost; otherwise InitKelParam overwrites them in place.
void MultiTracker::ReleaseBuffers()
{
    mIsFirstFrame = true;
    if (!BlockLost()) {
        return;
    }
    try {
        mKelParams.assign(KEL_ENTRY_NUM, KelParam{});
        TK_LOGI("kel param block built again");
    } catch (...) {
        mKelParams.clear();
        TK_LOGE("kel param block lost: it cannot be built again");
    }
}

// A failed allocation leaves the vector empty, so a wrong size is the mark of a lost block and no
// separate flag is kept.
bool MultiTracker::BlockLost() const
{
    return mKelParams.size() != static_cast<size_t>(KEL_ENTRY_NUM);
}

int32_t MultiTracker::EndTrackingWithoutBlock(std::vector<TrackedTarget*>& targets)
{
    TK_LOGE("kel param block lost: tracking ends until ClearUp");
    return EndTracking(targets);
}

bool MultiTracker::SameBuffers(const TrackerInput& input) const
{
    return memcmp(mCapturedBuffers, input.kelBuffers, sizeof(mCapturedBuffers)) == 0 &&
           memcmp(mCapturedHandles, input.kelHandles, sizeof(mCapturedHandles)) == 0;
}

// The capacity stays that of the frame the block was described from, so a later smaller frame
// passes while a larger one is refused until the block is described again.
bool MultiTracker::FrameFits(const TrackerInput& input) const
{
    return ExactFrameBytes(input.width, input.height) <= mFrameCapacity;
}

// Gives up the targets in the init or update state and leaves those in other states alone. It
// returns -1 in every case, so Process can pass the result straight on as its own failure.
int32_t MultiTracker::EndTracking(std::vector<TrackedTarget*>& targets)
{
    for (TrackedTarget* target : targets) {
        if (target->TrackerState() == TRACKER_INIT || target->TrackerState() == TRACKER_UPDATE) {
            target->GiveUp();
        }
    }
    return -1;
}

// Returns 0 when all stages ran and -1 when tracking ended for the frame. The guards come before
// the stages because these write into the host buffers and index the parameter block.
int32_t MultiTracker::Process(TrackerInput& input, std::vector<TrackedTarget*>& targets)
{
    if (BlockLost()) {
        return EndTrackingWithoutBlock(targets);
    }
    if (!Ready()) {
        // Without its buffers the tracker cannot train or detect: the
        // running targets end as on every other frame it cannot run, rather
        // than being reported again with the boxes of their last frame.
        TK_LOGE("tracker not created: tracking ends for this frame");
        return EndTracking(targets);
    }
    if (mIsFirstFrame) {
        InitKelParam(input);
        mIsFirstFrame = false;
    } else if (!SameBuffers(input)) {
        // The executor works from the captured addresses, which the host may
        // have freed: no call with them. The next frame describes the block
        // from its own buffers.
        TK_LOGW("kel buffers changed without ClearUp: tracking ends for this frame");
        ReleaseBuffers();
        return EndTracking(targets);
    }
    if (!FrameFits(input)) {
        // Copying part of the frame, or none, would leave the executor on
        // stale pixels or past the host's buffer.
        TK_LOGW(
            "frame %dx%d does not fit the frame buffer of %u bytes: tracking ends for this "
            "frame",
            input.width, input.height, mFrameCapacity);
        return EndTracking(targets);
    }
    // The stream entry points at this member, so it must be set before a stage calls the executor.
    mStreamFlag =
        input.streamType == TK_STREAM_TYPE_SVEY ? KEL_STREAM_FLAG_NV12 : KEL_STREAM_FLAG_NV21;
    // A new frame may arrive at the same address as the last one. Without this reset its rows
    // would look held already and the executor would work on old pixels. The zero call count
    // likewise forces a refresh of the frame entry on the first call.
    mFrameRows.Forget(nullptr);
    mFrameCalls = 0;
    // Each stage after a lost block would describe its batch in a block
    // that no longer has the entries.
    InitTrain(input, targets);
    if (BlockLost()) {
        return EndTrackingWithoutBlock(targets);
    }
    InitUpdateDetect(input, targets);
    if (BlockLost()) {
        return EndTrackingWithoutBlock(targets);
    }
    InitUpdateTrain(input, targets);
    if (BlockLost()) {
        return EndTrackingWithoutBlock(targets);
    }
    RestoreAspect(targets);
    return 0;
}

// Gives each running target's box its width-to-height ratio back around the same centre. Above 1
// the height is kept and the width becomes ratio x height; otherwise the width is kept and the
// height becomes width / ratio. A 40 x 40 box at (100, 100) with ratio 2 becomes 80 x 40 at (80,
// 100).
void MultiTracker::RestoreAspect(std::vector<TrackedTarget*>& targets) const
{
    for (TrackedTarget* target : targets) {
        if (target->TrackerState() != TRACKER_INIT && target->TrackerState() != TRACKER_UPDATE) {
            continue;
        }
        TrackingRoi box = target->TrackerBox();
        const float ratio = target->AspectRatio();
        float width = box.width;
        float height = box.height;
        // A degenerate box gives products and quotients that are not finite;
        // the sides saturate (NaN gives 0) instead of overflowing.
        if (ratio > 1.0f) {
            width = SaturateSide(ratio * box.height);
        } else {
            height = SaturateSide(QuotientOrInfinity(box.width, ratio));
        }
        // The corner moves by half the change in size, so this has to use the old sides before
        // they are overwritten below.
        box.x += box.width * 0.5f - width * 0.5f;
        box.y += box.height * 0.5f - height * 0.5f;
        box.width = width;
        box.height = height;
        target->SetTrackerBox(box);
    }
}

uint8_t* MultiTracker::HostBuffer(const TrackerInput& input, int32_t entry)
{
    const int32_t slot = KEL_ENTRIES[entry].slot;
    if (slot == KEL_NO_SLOT) {
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(input.kelBuffers[slot]));
}

// Writes one record of `bytes` bytes into the host buffer of an entry. The offset is position x
// bytes, so `bytes` must be the entry's size per target: crop descriptor 3, at 48 bytes each,
// starts at byte 144. Returns nonzero if nothing could be stored.
int32_t MultiTracker::StoreAt(const TrackerInput& input, int32_t entry, int32_t position,
                              const void* src, size_t bytes) const
{
    uint8_t* base = HostBuffer(input, entry);
    const int32_t described = mKelParams[entry].size;
    const size_t size = described > 0 ? static_cast<size_t>(described) : 0;
    const size_t offset = static_cast<size_t>(position) * bytes;
    // Checking offset against size first keeps size - offset from wrapping around. memcpy_s then
    // refuses a record that is longer than the room left.
    if (base == nullptr || position < 0 || offset > size) {
        return -1;
    }
    return memcpy_s(base + offset, size - offset, src, bytes);
}

// Reads one record back, with the same addressing as StoreAt. The source room is tested here
// explicitly, because memcpy_s limits only the destination.
int32_t MultiTracker::LoadFrom(const TrackerInput& input, int32_t entry, int32_t position,
                               void* dst, size_t bytes) const
{
    const uint8_t* base = HostBuffer(input, entry);
    const int32_t described = mKelParams[entry].size;
    const size_t size = described > 0 ? static_cast<size_t>(described) : 0;
    const size_t offset = static_cast<size_t>(position) * bytes;
    if (base == nullptr || position < 0 || offset > size || size - offset < bytes) {
        return -1;
    }
    return memcpy_s(dst, bytes, base + offset, bytes);
}

// A failed store is logged and the batch goes on, with the entry's earlier bytes left in place.
void MultiTracker::StoreOrLog(const TrackerInput& input, int32_t entry, int32_t position,
                              const void* src, size_t bytes) const
{
    if (StoreAt(input, entry, position, src, bytes) != 0) {
        TK_LOGE("memcpy failed");
    }
}

void MultiTracker::LoadOrLog(const TrackerInput& input, int32_t entry, int32_t position, void* dst,
                             size_t bytes) const
{
    if (LoadFrom(input, entry, position, dst, bytes) != 0) {
        TK_LOGE("memcpy failed");
    }
}

// Copies into the frame buffer the rows that the current batch reads and that are not there yet.
// It reads modes and crops back from the host buffers, so the batch must be written first, and it
// sets mFrameRefresh, which MarkRefresh uses, so it has to come before RunExecutor.
void MultiTracker::CopyFrameRows(const TrackerInput& input, const uint8_t* source)
{
    KelParam& frame = mKelParams[KEL_ENTRY_FRAME];
    uint8_t* buffer = HostBuffer(input, KEL_ENTRY_FRAME);
    // Rows copied from another source hold other pixels and cannot count as held for this one.
    if (source != mFrameRows.Source()) {
        mFrameRows.Forget(source);
    }
    bool copied = false;
    bool failed = false;
    // The low bit of the combined sides is set when either is odd, as for 640 x 481. Row
    // arithmetic in chroma pairs does not cover such a frame.
    const bool wholeFrame = ((input.width | input.height) & 1) != 0;
    const int32_t height = input.height;
    // A frame that already is the buffer holds every row.
    const int32_t positions = source == buffer && source != nullptr ? 0 : mTargetCount;
    for (int32_t k = 0; k < positions && !failed; ++k) {
        int32_t mode = KEL_MODE_TRAIN;
        if (LoadFrom(input, KEL_ENTRY_MODE, k, &mode, sizeof(mode)) != 0) {
            mode = KEL_MODE_DETECT_MULTISCALE;  // every descriptor entry is looked at
        }
        // Only the multiscale mode fills a crop for each scale; the other modes use the descriptor
        // of scale 0 alone.
        const int32_t scales = mode == KEL_MODE_DETECT_MULTISCALE ? SCALE_NUM : 1;
        for (int32_t s = 0; s < scales && !failed; ++s) {
            // Frames of odd sides are copied whole, once.
            const RowSpan need =
                wholeFrame ? RowSpan{0, 0} : CropRows(ReadCrop(input, s, k), height);
            RowSpan gaps[FrameRows::MAX_SPANS + 1];
            const int32_t count = mFrameRows.Take(need, gaps);
            for (int32_t g = 0; g < count && !failed; ++g) {
                failed = CopyRows(input, source, buffer, wholeFrame, gaps[g]) != 0;
                copied = true;
            }
        }
    }
    // The first call of a frame always takes entry 7 anew; a later one only
    // when rows were copied in for it.
    mFrameRefresh = mFrameCalls == 0 || copied ? 1 : 0;
    ++mFrameCalls;
    if (failed) {
        // The executor is never told of more frame bytes than were copied.
        TK_LOGE("memcpy multitrack input failed");
        // Take had already marked the rows as held before the copy failed. Forgetting them makes
        // the next call copy them again.
        mFrameRows.Forget(nullptr);
        frame.size = 0;
        return;
    }
    // Set on each successful call, since an earlier failure may have left 0 and this frame may be
    // smaller than the one the block was described from.
    frame.size = static_cast<int32_t>(FrameBytes(input.width, input.height));
}

// Copies a span of chroma rows and the luma rows above them to the same offsets in the buffer. For
// a 640 x 480 frame and rows 10..19, luma is 12800 bytes at 12800, and chroma is 6400 bytes at
// 307200 + 6400 = 313600.
int32_t MultiTracker::CopyRows(const TrackerInput& input, const uint8_t* source, uint8_t* buffer,
                               bool wholeFrame, RowSpan rows) const
{
    const size_t capacity = mFrameCapacity;
    if (wholeFrame) {
        return memcpy_s(buffer, capacity, source, FrameBytes(input.width, input.height));
    }
    const size_t width = static_cast<size_t>(input.width);
    const size_t lumaAt = 2 * static_cast<size_t>(rows.first) * width;
    const size_t chromaAt = width * static_cast<size_t>(input.height) + lumaAt / 2;
    const size_t chromaBytes = static_cast<size_t>(rows.last - rows.first + 1) * width;
    // For rows inside the frame, the chroma offset is never below the luma offset, so this one
    // test keeps both capacity subtractions from wrapping.
    if (buffer == nullptr || source == nullptr || chromaAt > capacity) {
        return -1;
    }
    if (memcpy_s(buffer + lumaAt, capacity - lumaAt, source + lumaAt, 2 * chromaBytes) != 0) {
        return -1;
    }
    return memcpy_s(buffer + chromaAt, capacity - chromaAt, source + chromaAt, chromaBytes);
}

// Table entries ask for a refresh only until the first executor call after InitKelParam; other
// entries follow their specification. The frame entry is set after the loop, which would otherwise
// overwrite the decision made by CopyFrameRows.
void MultiTracker::MarkRefresh()
{
    for (int32_t e = 0; e < KEL_ENTRY_NUM; ++e) {
        mKelParams[e].refresh = IsTableEntry(e) ? (mTablesTaken ? 0 : 1) : KEL_ENTRIES[e].refresh;
    }
    mKelParams[KEL_ENTRY_FRAME].refresh = mFrameRefresh;
}

int32_t MultiTracker::ExecuteGuarded(KelExecutor& executor)
{
    // An exception is the executor's failure for this call; it never leaves
    // the library.
    try {
        return executor.Execute(KEL_OP_MULTI_TRACK, &mKelParams);
    } catch (...) {
        TK_LOGE("kel executor threw an exception: the call failed");
        return -1;
    }
}

// Makes one executor call and checks that the block came back as it was described. Outputs may be
// read only on OK; after BLOCK_CHANGED the block has been restored, or cleared if that failed.
MultiTracker::ExecResult MultiTracker::RunExecutor(const TrackerInput& input)
{
    if (!input.kelExecutor) {
        return ExecResult::FAILED;
    }
    MarkRefresh();
    // Taken after MarkRefresh, so that the refresh flags in the copy match those handed to the
    // executor and do not count as a change.
    KelParam described[KEL_ENTRY_NUM];
    std::copy(mKelParams.begin(), mKelParams.end(), described);
    const int32_t result = ExecuteGuarded(*input.kelExecutor);
    mTablesTaken = true;
    // The block is compared before the result is looked at: a call that returns 0 but altered an
    // entry still ends as BLOCK_CHANGED.
    if (BlockUnchanged(described)) {
        return result == 0 ? ExecResult::OK : ExecResult::FAILED;
    }
    TK_LOGE("kel param block changed by the executor (%zu entries): outputs not read",
            mKelParams.size());
    // The executor receives the vector itself and may have resized it, so putting the entries back
    // can need an allocation, which can throw.
    try {
        mKelParams.assign(described, described + KEL_ENTRY_NUM);
    } catch (...) {
        // No block, no tracking: every frame ends its targets until
        // ReleaseBuffers builds the block again.
        mKelParams.clear();
        TK_LOGE("kel param block lost");
    }
    return ExecResult::BLOCK_CHANGED;
}

bool MultiTracker::BlockUnchanged(const KelParam* described) const
{
    // The size is tested first, because the loop indexes a fixed number of entries.
    if (mKelParams.size() != static_cast<size_t>(KEL_ENTRY_NUM)) {
        return false;
    }
    for (int32_t e = 0; e < KEL_ENTRY_NUM; ++e) {
        if (!SameEntry(mKelParams[e], described[e])) {
            return false;
        }
    }
    return true;
}

// Describes the search window of one target at one scale and stores it at position mTargetCount.
// That position joins the batch only once the count is raised past it, so all scales and the mode
// have to be written before then.
void MultiTracker::PrepareCrop(const TrackerInput& input, const TrackedTarget& target,
                               int32_t scale)
{
    const TrackingRoi& box = target.SearchSquare();
    const float factor = target.WindowScale() * SCALE_FACTORS[scale];
    const float width = factor * box.width;
    const float height = factor * box.height;
    // The window grows around the centre of the search square: a side of 40 at x = 100 with factor
    // 2.5 gives a side of 100 at x = 100 + 20 - 50 = 70.
    mCropRoi.x = box.x + box.width * 0.5f - width * 0.5f;
    mCropRoi.y = box.y + box.height * 0.5f - height * 0.5f;
    mCropRoi.width = width;
    mCropRoi.height = height;
    mFrame.width = mCropGeometry->mDstWidth;
    mFrame.height = mCropGeometry->mDstHeight;
    mFrame.format = input.streamType == TK_STREAM_TYPE_SVEY ? KEL_FORMAT_NV12 : KEL_FORMAT_NV21;

    int32_t crop[sizeof(KelCropInfo) / sizeof(int32_t)] = {};
    mCropGeometry->DescribeCrop(input, mCropRoi, mFrame, crop, mResizeRatio[scale]);
    RecordWindow(crop, mResizeRatio[scale], scale);
    StoreOrLog(input, KelCropEntry(scale), mTargetCount, crop, sizeof(crop));
    StoreOrLog(input, KelRatioEntry(scale), mTargetCount, &mResizeRatio[scale], sizeof(float));
}

// Keeps the window the executor really reads, and how far the wanted centre lies from its centre,
// in feature cells. The two differ because the descriptor holds whole pixels and an even source
// corner. With x = 101, side 96 and 24 cells, the window starts at 100, a cell is 4 pixels and the
// offset is 0.25.
void MultiTracker::RecordWindow(const int32_t* crop, float ratio, int32_t scale)
{
    if (mTargetCount < 0 || mTargetCount >= KEL_TARGET_CAPACITY || scale < 0 ||
        scale >= SCALE_NUM) {
        return;
    }
    KelCropInfo info;
    std::memcpy(&info, crop, sizeof(info));
    // The executor puts the window's corner at srcRoi's corner less the
    // part of the window outside the frame, and its side at ratio x patch.
    const float side = ratio * static_cast<float>(info.dstWidth);
    // A window that starts at x = -7 has source left 0 and destination left 7, so the difference
    // restores -7.
    const TrackingRoi window = {static_cast<float>(info.srcRoiLeft - info.distRoiLeft),
                                static_cast<float>(info.srcRoiTop - info.distRoiTop), side, side};
    mWindows[mTargetCount][scale] = window;
    const float cell = side / static_cast<float>(mFeatureInfo.width);
    TrackingPoint offset = {0.0f, 0.0f};
    // A window of zero or non-finite size has no usable cell length, so its offset stays zero
    // instead of dividing by it.
    if (cell > 0.0f && std::isfinite(cell)) {
        offset.x = (mCropRoi.x + mCropRoi.width * 0.5f - (window.x + side * 0.5f)) / cell;
        offset.y = (mCropRoi.y + mCropRoi.height * 0.5f - (window.y + side * 0.5f)) / cell;
    }
    mWindowOffset[mTargetCount][scale] = offset;
}

// Goes to the same position as the target's crops; CopyFrameRows reads it back to decide how many
// scales to look at.
void MultiTracker::PutMode(const TrackerInput& input, int32_t mode)
{
    StoreOrLog(input, KEL_ENTRY_MODE, mTargetCount, &mode, sizeof(mode));
}

// A descriptor that cannot be read comes back as all zeros, which CropRows turns into a few rows
// at the top of the frame.
KelCropInfo MultiTracker::ReadCrop(const TrackerInput& input, int32_t scale, int32_t position) const
{
    KelCropInfo crop = {};
    if (LoadFrom(input, KelCropEntry(scale), position, &crop, sizeof(crop)) != 0) {
        crop = KelCropInfo{};
    }
    return crop;
}

float MultiTracker::ReadFloat(const TrackerInput& input, int32_t entry, int32_t position) const
{
    float value = 0.0f;
    if (LoadFrom(input, entry, position, &value, sizeof(value)) != 0) {
        value = 0.0f;
    }
    return value;
}

// Prints the scale 0 crops, read back from the host buffers, so the log shows what was stored for
// the executor and not the tracker's own copies.
void MultiTracker::LogCropDescriptors(const TrackerInput& input) const
{
    for (int32_t i = 0; i < mTargetCount; ++i) {
        const KelCropInfo c = ReadCrop(input, 0, i);
        const float ratio = ReadFloat(input, KEL_ENTRY_RATIO, i);
        TK_LOGE("roi[%d]: src[%d, %d], srcRoi[%d, %d, %d, %d], distRoi[%d, %d, %d, %d], ratio[%f]",
                i, c.srcHeight, c.srcWidth, c.srcRoiLeft, c.srcRoiTop, c.srcRoiRight,
                c.srcRoiBottom, c.distRoiLeft, c.distRoiTop, c.distRoiRight, c.distRoiBottom,
                static_cast<double>(ratio));
    }
}

// Multiscale counterpart of LogCropDescriptors. The format names three scales explicitly, so it
// has to change together with SCALE_NUM.
void MultiTracker::LogDetectDescriptors(const TrackerInput& input) const
{
    for (int32_t i = 0; i < mTargetCount; ++i) {
        KelCropInfo c[SCALE_NUM];
        float ratio[SCALE_NUM];
        for (int32_t s = 0; s < SCALE_NUM; ++s) {
            c[s] = ReadCrop(input, s, i);
            ratio[s] = ReadFloat(input, KelRatioEntry(s), i);
        }
        int32_t mode = 0;
        if (LoadFrom(input, KEL_ENTRY_MODE, i, &mode, sizeof(mode)) != 0) {
            mode = 0;
        }
        TK_LOGE(
            "roi[%d]: src[%d, %d], srcRoi1[%d, %d, %d, %d], distRoi1[%d, %d, %d, %d], "
            "srcRoi2[%d, %d, %d, %d], distRoi2[%d, %d, %d, %d], srcRoi2[%d, %d, %d, %d], "
            "distRoi2[%d, %d, %d, %d], ratio1[%f], ratio2[%f], ratio3[%f], flag[%d]",
            i, c[0].srcHeight, c[0].srcWidth, c[0].srcRoiLeft, c[0].srcRoiTop, c[0].srcRoiRight,
            c[0].srcRoiBottom, c[0].distRoiLeft, c[0].distRoiTop, c[0].distRoiRight,
            c[0].distRoiBottom, c[1].srcRoiLeft, c[1].srcRoiTop, c[1].srcRoiRight,
            c[1].srcRoiBottom, c[1].distRoiLeft, c[1].distRoiTop, c[1].distRoiRight,
            c[1].distRoiBottom, c[2].srcRoiLeft, c[2].srcRoiTop, c[2].srcRoiRight,
            c[2].srcRoiBottom, c[2].distRoiLeft, c[2].distRoiTop, c[2].distRoiRight,
            c[2].distRoiBottom, static_cast<double>(ratio[0]), static_cast<double>(ratio[1]),
            static_cast<double>(ratio[2]), mode);
    }
}

// Divides label by kernel + mLambda, value by value over one plane, by multiplying with the
// conjugate of the divisor. For a divisor of 3 + 4i and a label of 1, d is 25 and the result is
// 0.12 - 0.16i.
void MultiTracker::SolveCoefficients(const Complex* kernel, const Complex* label,
                                     Complex* out) const
{
    const int32_t n = mFeatureInfo.width * mFeatureInfo.height;
    for (int32_t i = 0; i < n; ++i) {
        const float a = kernel[i].re + mLambda;
        const float ki = kernel[i].im;
        const float d = a * a + ki * ki;
        // A divisor this close to zero is skipped, so that element of `out` keeps whatever the
        // caller had in it.
        if (std::fabs(d) < TRACKER_EPS) {
            continue;
        }
        const float yr = label[i].re;
        const float yi = label[i].im;
        out[i].re = (yr * a + yi * ki) / d;
        out[i].im = (yi * a - yr * ki) / d;
    }
}

}  // namespace Tracking
