// Drives the six exported functions with a fuzzed session: frames of up to
// 128 x 128 pixels with any detections, any previous results handed back,
// any zoom, stream and motion values, interleaved with clear-up, stop/start,
// destroy/create and misplaced calls. The executor checks every parameter
// block and writes bounded scripted outputs. After every call the harness
// checks what the host can see: results, record bytes and track identifiers.
//
// Input: [u16 n][n bytes of executor script][frame width][frame height][steps]
// (fuzz/make_corpus.py writes seeds in this format). With the top bit of n
// set, and when the build has the host's CPU executor, that executor
// computes the outputs instead of the script, behind the same checks
// (executor_fuzzer, the same harness, does so for every input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "config/multitracking_config.h"
#include "fuzz/fuzz_executor.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/result_checker.h"
#include "multitracking/multitracking.h"
#include "platform/tk_log.h"
#if defined(MULTITRACK_HAVE_HOST)
#include "host/cpu_kel_executor.h"
#include "host/kel_buffer_pool.h"
#endif

namespace tkfuzz {
namespace {

constexpr int32_t MAX_STEPS = 256;
// A trackInfo still made wholly of this byte after the call counts as not written, which is how
// Frame tells an accepted frame without results from one with results.
constexpr uint8_t OUTPUT_FILL = 0xA5;
constexpr uint8_t RESERVED_FILL = 0x5A;

void QuietSink(xq::log::Level, const xq::log::Label&, const char*, void*) {}

// TK_FUZZ_TRACE=1 prints one line per frame, to check what a seed does.
bool gTrace = false;

bool AllBytes(const void* data, size_t size, uint8_t value)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != value) {
            return false;
        }
    }
    return true;
}

// Plays one fuzz input against the exported functions and keeps a model of what the host should
// see. Steps and executor script are separate readers, so changing a step does not shift the bytes
// the executor draws. The members carry state from frame to frame: the size, the last accepted
// detections and the last written results.
class Session {
public:
    Session(ByteReader steps, ByteReader script, bool cpuExecutor, bool tuned) : mSteps(steps)
    {
        // The tuned control file turns on reacquired identifiers, so there an identifier may come
        // back after it was gone.
        mChecker.AllowReturningIds(tuned);
#if defined(MULTITRACK_HAVE_HOST)
        if (cpuExecutor) {
            // Sized for the largest frame, because the size can change within a session while the
            // buffers stay.
            mPool = tkhost::KelBufferPool::Create(MAX_SIDE, MAX_SIDE);
            std::array<uint8_t*, TK_KEL_BUFFER_NUM> slots = {};
            std::array<int32_t, TK_KEL_BUFFER_NUM> handles = {};
            for (int32_t slot = 0; mPool && slot < TK_KEL_BUFFER_NUM; ++slot) {
                slots[slot] = mPool->Buffer(slot);
                handles[slot] = mPool->Handle(slot);
            }
            // Only addresses and handles are passed on; the memory stays with mPool, which is
            // declared before mBuffers and therefore destroyed after it.
            mBuffers = std::make_unique<HostBuffers>(slots, handles);
        }
#else
        (void)cpuExecutor;
#endif
        if (!mBuffers) {
            mBuffers = std::make_unique<HostBuffers>();
        }
        mExecutor = std::make_shared<FuzzExecutor>(*mBuffers, script);
#if defined(MULTITRACK_HAVE_HOST)
        if (mPool) {
            mExecutor->Delegate(tkhost::CpuKelExecutor::Create());
        }
#endif
        mWidth = mSteps.Range(1, MAX_SIDE);
        mHeight = mSteps.Range(1, MAX_SIDE);
    }

    void Run();

private:
    void Create(bool expectSuccess);
    void Destroy();
    void Frame();
    void DecodeDetections(TKParamIn& in);
    void FillRect(TKRect& rect, uint8_t mode, int32_t& label, uint8_t flags);
    void FillLastOut(TKParamIn& in, uint8_t mode);

    ByteReader mSteps;
#if defined(MULTITRACK_HAVE_HOST)
    std::unique_ptr<tkhost::KelBufferPool> mPool;
#endif
    std::unique_ptr<HostBuffers> mBuffers;
    std::shared_ptr<FuzzExecutor> mExecutor;
    // The harness's own record of whether an instance exists. The expected return codes of create,
    // start and process are derived from it.
    bool mAlive = false;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mPrevWidth = 0;
    int32_t mPrevHeight = 0;
    std::vector<uint8_t> mFrame;
    std::vector<uint8_t> mAiod;
    OdInfo mPrevOd = {};
    TKTrackInfo mLastOut = {};
    ResultChecker mChecker{false};
};

// Creating must give 0 without an instance and -1 with one. After a refusal the first instance
// lives on, so the checker's history and mLastOut must stay; they are cleared only for a new
// instance.
void Session::Create(bool expectSuccess)
{
    int32_t rc = CreateMultiTrackingAlgo();
    if (rc != (expectSuccess ? 0 : -1)) {
        Fail("CreateMultiTrackingAlgo returned %d with%s an instance", rc, mAlive ? "" : "out");
    }
    if (expectSuccess) {
        mAlive = true;
        mChecker.Reset();
        mLastOut = TKTrackInfo{};
    }
}

void Session::Destroy()
{
    DestroyMultiTrackingAlgo();
    mAlive = false;
    mChecker.Reset();
}

void Session::Run()
{
    Create(true);
    if (StartMultiTrackingAlgo() != 0) {
        Fail("StartMultiTrackingAlgo failed on a live instance");
    }
    for (int32_t step = 0; step < MAX_STEPS && !mSteps.Empty(); ++step) {
        uint8_t op = mSteps.U8();
        // Of the 256 step values 226 are frames, 0-199 and 230-255. The rest are 200-209 clear-up,
        // 210-214 stop and start, 215-219 destroy and create, 220-224 create alone, and 225-229
        // destroy alone.
        if (op < 200 || op >= 230) {
            Frame();
        } else if (op < 210) {
            ClearUpMultiTrackingAlgo();
            if (mAlive) {
                mChecker.Reset();
            }
        } else if (op < 215) {
            StopMultiTrackingAlgo();
            if (StartMultiTrackingAlgo() != (mAlive ? 0 : -1)) {
                Fail("StartMultiTrackingAlgo result with%s an instance", mAlive ? "" : "out");
            }
        } else if (op < 220) {
            Destroy();
            Create(true);
        } else if (op < 225) {
            Create(!mAlive);
        } else {
            // Frames that follow have no instance and must return -1 until a create step comes.
            Destroy();
        }
    }
    // Create(true) at the top of Run relies on this: an instance left over would make the next
    // input fail.
    StopMultiTrackingAlgo();
    Destroy();
}

// Mode 1 copies a box of the last accepted detections, mode 2 one of the last results, and modes 5
// to 7 try the detections first, then the results. Mode 3 gives small signed numbers and mode 4
// any int32. Mode 0, or a copy with no source, gives a box inside the frame. Only copied boxes are
// jittered.
void Session::FillRect(TKRect& rect, uint8_t mode, int32_t& label, uint8_t flags)
{
    int32_t w = mWidth > 0 ? mWidth : 1;
    int32_t h = mHeight > 0 ? mHeight : 1;
    bool keepLabel = (flags & 0x40) != 0;
    if ((mode == 1 || mode >= 5) && mPrevOd.num > 0) {
        const AiOdRslt& prev = mPrevOd.rslt[mSteps.U8() % mPrevOd.num];
        rect = prev.rect;
        label = keepLabel ? label : prev.label;
    } else if ((mode == 2 || mode >= 5) && mLastOut.num > 0 && mLastOut.num <= TK_MAX_OD_NUM) {
        const TKTrackRslt& prev = mLastOut.rslt[mSteps.U8() % mLastOut.num];
        rect = prev.rect;
        label = keepLabel ? label : prev.label;
    } else if (mode == 3) {
        // A braced list is evaluated from left to right, so the script bytes go to the same fields
        // on every compiler; function arguments would not promise that.
        rect = {mSteps.Range(-256, 256), mSteps.Range(-256, 256), mSteps.Range(-256, 256),
                mSteps.Range(-256, 256)};
        return;
    } else if (mode == 4) {
        rect = {mSteps.I32(), mSteps.I32(), mSteps.I32(), mSteps.I32()};
        return;
    } else {
        // The size is drawn after the corner: with w = 100 and left = 30 the width is at most 70,
        // so the right edge stays within the frame.
        rect.left = mSteps.Range(0, w);
        rect.top = mSteps.Range(0, h);
        rect.width = mSteps.Range(0, w - rect.left);
        rect.height = mSteps.Range(0, h - rect.top);
        return;
    }
    // Small moves of a box seen before keep targets matched; the copied
    // boxes may be anything, so the jitter saturates.
    auto jitter = [&](int32_t& v) {
        int64_t moved = static_cast<int64_t>(v) + mSteps.Range(-4, 4);
        v = moved > INT32_MAX ? INT32_MAX
                              : (moved < INT32_MIN ? INT32_MIN : static_cast<int32_t>(moved));
    };
    jitter(rect.left);
    jitter(rect.top);
    jitter(rect.width);
    jitter(rect.height);
}

void Session::DecodeDetections(TKParamIn& in)
{
    in.odInfo.num = mSteps.Range(-2, TK_MAX_OD_NUM);
    for (int32_t i = 0; i < in.odInfo.num; ++i) {
        AiOdRslt& od = in.odInfo.rslt[i];
        // Bits 0-1 choose a pet label, bits 2-4 the box mode, bit 6 keeps the label when a box is
        // copied, and bit 7 draws any label instead. For example 0x46 means label entry 2, mode 1,
        // label kept.
        uint8_t flags = mSteps.U8();
        od.label = (flags & 0x80) != 0 ? mSteps.I32() : TK_PET_LABELS[flags & 3].value;
        FillRect(od.rect, static_cast<uint8_t>((flags >> 2) & 7), od.label, flags);
        memset(od.reserved, 0xEE, sizeof(od.reserved));
    }
}

void Session::FillLastOut(TKParamIn& in, uint8_t mode)
{
    in.lastTrackerOut = mLastOut;
    if (mode == 2) {
        // The honest copy with one aligned int32 changed.
        int32_t offset = mSteps.Range(0, static_cast<int32_t>(sizeof(TKTrackInfo)) / 4 - 1) * 4;
        int32_t value = mSteps.I32();
        memcpy(reinterpret_cast<uint8_t*>(&in.lastTrackerOut) + offset, &value, sizeof(value));
    } else if (mode == 3) {
        TKTrackInfo& info = in.lastTrackerOut;
        // A count of -1 skips the loop. Track identifiers and frame counts are not overwritten, so
        // they remain those of the honest copy while boxes, labels and confidences become
        // arbitrary.
        info.num = mSteps.Range(-1, TK_MAX_OD_NUM);
        for (int32_t i = 0; i < info.num; ++i) {
            TKTrackRslt& r = info.rslt[i];
            r.rect = {mSteps.I32(), mSteps.I32(), mSteps.I32(), mSteps.I32()};
            r.label = mSteps.I32();
            r.confidence = mSteps.F32();
        }
    }
}

void Session::Frame()
{
    // Bit 0 draws a new size, bit 1 passes a null frame, bits 2-3 select the mode of FillLastOut,
    // bit 4 zooms, bit 5 adds an aiod buffer and bits 6-7 choose the stream type. So 0xA8 gives
    // stream type 24, an aiod buffer and one changed int32 in the results handed back.
    uint8_t flags = mSteps.U8();
    if ((flags & 1) != 0) {
        mWidth = mSteps.Range(-1, MAX_SIDE);
        mHeight = mSteps.Range(-1, MAX_SIDE);
    }
    TKParamIn in{};
    memset(in.reserved1, 0xEE, sizeof(in.reserved1));
    in.width = mWidth;
    in.height = mHeight;
    bool valid = mWidth > 0 && mHeight > 0 && (flags & 2) == 0;
    if (mWidth > 0 && mHeight > 0) {
        mFrame.assign(FrameBytes(mWidth, mHeight), static_cast<uint8_t>(flags));
        in.frameData = (flags & 2) == 0 ? mFrame.data() : nullptr;
    }
    switch ((flags >> 6) & 3) {
        case 0:
            in.streamType = 0;
            break;
        case 1:
            in.streamType = 2;
            break;
        case 2:
            in.streamType = 24;
            break;
        default:
            in.streamType = mSteps.I32();
    }
    if ((flags & 0x20) != 0) {
        switch (mSteps.U8() & 3) {
            case 0:
                in.aiodWidth = mWidth;
                in.aiodHeight = mHeight;
                break;
            case 1:
                in.aiodWidth = mPrevWidth;
                in.aiodHeight = mPrevHeight;
                break;
            case 2:
                in.aiodWidth = mSteps.Range(-1, MAX_SIDE);
                in.aiodHeight = mSteps.Range(-1, MAX_SIDE);
                break;
            default:
                in.aiodWidth = mSteps.I32();
                in.aiodHeight = mSteps.I32();
        }
        // Exactly the size the host claims, so a longer read shows.
        bool sized = in.aiodWidth > 0 && in.aiodHeight > 0 && in.aiodWidth <= MAX_SIDE &&
                     in.aiodHeight <= MAX_SIDE;
        // A size that is not positive or exceeds MAX_SIDE gets one byte behind a non-null pointer,
        // so the library has to refuse the size before it reads.
        mAiod.assign(sized ? FrameBytes(in.aiodWidth, in.aiodHeight) : 1, 0x33);
        in.aiodBuffer = mAiod.data();
    }
    for (int32_t& m : in.motionInfo) {
        uint8_t raw = mSteps.U8();
        m = (raw & 3) == 3 ? mSteps.I32() : (raw & 3);
    }
    if ((flags & 0x10) != 0) {
        in.isZoomIn = static_cast<uint8_t>(mSteps.U8() | 1);
        in.zoomRatio = mSteps.F32();
    } else {
        in.zoomRatio = 1.0f;
    }
    DecodeDetections(in);
    FillLastOut(in, static_cast<uint8_t>((flags >> 2) & 3));
    mBuffers->Attach(in);
    in.kelExecutor = mExecutor;
    // Has to precede the library call, since the executor compares crops and the frame entry with
    // this size.
    mExecutor->SetFrame(mWidth, mHeight);

    TKParamOut out;
    memset(out.reserved, RESERVED_FILL, sizeof(out.reserved));
    memset(&out.trackInfo, OUTPUT_FILL, sizeof(out.trackInfo));
    // Taken after the last write to the record; a field set later would be reported as a write by
    // the library.
    std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(&in),
                                reinterpret_cast<const uint8_t*>(&in) + sizeof(in));

    int32_t rc = ProcessMultiTrackingAlgo(&in, &out);

    if (memcmp(before.data(), &in, sizeof(in)) != 0) {
        Fail("the input record was written");
    }
    if (!AllBytes(out.reserved, sizeof(out.reserved), RESERVED_FILL)) {
        Fail("bytes 0-31 of the output record were written");
    }
    // The executor's result plays no part here: a frame whose executor call fails must still
    // return 0.
    int32_t expected = mAlive && valid ? 0 : -1;
    if (rc != expected) {
        Fail("ProcessMultiTrackingAlgo returned %d, expected %d (%d x %d, frame %s, instance %d)",
             rc, expected, mWidth, mHeight, in.frameData ? "set" : "null", mAlive);
    }
    bool written = !AllBytes(&out.trackInfo, sizeof(out.trackInfo), OUTPUT_FILL);
    if (gTrace) {
        fprintf(stderr, "%dx%d dets %d -> rc %d", mWidth, mHeight, in.odInfo.num, rc);
        for (int32_t i = 0; written && i < out.trackInfo.num && i < TK_MAX_OD_NUM; ++i) {
            const TKTrackRslt& r = out.trackInfo.rslt[i];
            fprintf(stderr, " [id %u label %d cnt %d conf %.3f rect %d %d %d %d]", r.trackId,
                    r.label, r.frameCnt, static_cast<double>(r.confidence), r.rect.left, r.rect.top,
                    r.rect.width, r.rect.height);
        }
        fprintf(stderr, "%s\n", written ? "" : " (no results)");
    }
    if (rc != 0 && written) {
        Fail("a refused frame wrote results");
    }
    // An accepted frame without results leaves mLastOut as it was, so the next frame is handed the
    // older results again.
    if (rc == 0) {
        mChecker.Check(in, out, written);
        if (written) {
            mLastOut = out.trackInfo;
        }
        mPrevOd = in.odInfo;
        if (mPrevOd.num < 0) {
            mPrevOd.num = 0;
        }
    }
    // Updated for refused frames too, unlike mPrevOd.
    mPrevWidth = mWidth;
    mPrevHeight = mHeight;
}

}  // namespace
}  // namespace tkfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xq::log::SetSink(tkfuzz::QuietSink, nullptr);
    // Only the presence of the variable counts, so a value of 0 also turns the trace on.
    tkfuzz::gTrace = getenv("TK_FUZZ_TRACE") != nullptr;
    Tracking::MultiTrackingConfig config;
    config.LoadConfigParameters();
    if (config.GetTrackingAlgoEnable() == 0) {
        fprintf(stderr, "the control file %s does not switch tracking on\n",
                Tracking::MultiTrackingConfig::DefaultPath());
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tkfuzz::ByteReader input(data, size);
    // The low 14 bits are the script length, bit 14 selects the tuned file and bit 15 the CPU
    // executor: 0xC010 means 16 script bytes with both on.
    uint16_t header = input.U16();
    tkfuzz::ByteReader script = input.Take(header & 0x3fffu, true);
    // Half the inputs run with the tuned control file: the motion model,
    // reacquired identifiers and the candidate gate on, holds of 30 / 45.
    const bool tuned = (header & 0x4000u) != 0;
    // Set for each input before the session creates its instance; the null clears a tuned path
    // left by an earlier input.
    Tracking::MultiTrackingConfig::SetHostPath(tuned ? MULTITRACK_TUNED_CONTROL_FILE : nullptr);
#if defined(MULTITRACK_FUZZ_ALWAYS_HOST)
    const bool cpuExecutor = true;
#else
    const bool cpuExecutor = (header & 0x8000u) != 0;
#endif
    tkfuzz::Session session(input, script, cpuExecutor, tuned);
    session.Run();
    return 0;
}
