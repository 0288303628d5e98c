// Long run of the library on random scenes: pets that come and go, move,
// are missed by the detector and cluttered by false detections, on a small
// frame, with a scripted executor whose peaks, shifts, scale preferences and
// failures are random too. The host loop is an honest one (the previous
// results are handed back) and every detection is usable, so besides the
// record and identifier checks the keep-count rules can be recomputed from
// what the host sees. Checked throughout:
//   - the heap: after the warm-up, the bytes held never exceed what the
//     warm-up needed, and every instance gives back all it took;
//   - heap traffic: a frame allocates nothing but the targets it creates
//     (one block each), so a steady frame allocates nothing. A steady frame
//     begins with at least one target held, all of them confirmed (the
//     previous results reported as many targets as the library holds, so
//     no candidate is waiting), and creates no target;
//   - identifiers: unique, handed out one after the other from 1, restarted
//     by clear-up, 4294967295 followed by 1 (a last phase starts the
//     counter just below the top);
//   - frame counts and keep counts: a target is given up exactly when its
//     tracker-only frames or its confidence say so, never after more than
//     16 tracker-only frames.
// It prints a digest of all results, which must be the same on every
// platform for the same arguments.
//
// Usage: multitracking_soak [--frames N] [--warmup N] [--seed N] [--quiet] [--dump]
// (--dump prints every result, to find where two platforms part.) The
// warm-up must be long enough to meet the busiest frames (six targets, ten
// detections); the default of 20000 frames is, a few hundred are not.
#include <malloc.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fuzz/fuzz_executor.h"
#include "fuzz/result_checker.h"
#include "multitracking/multitracking.h"
#include "pipeline/multitracking_process.h"
#include "platform/tk_log.h"

// ---- Heap accounting: every operator new and delete of the process. ----
// Inside a call of the library its own traffic is counted apart, and its
// target records are recognised by their size, so that the soak knows how
// many targets the library holds and creates.
namespace {
std::atomic<int64_t> gLiveBytes{0};
std::atomic<uint64_t> gAllocations{0};

struct LibraryHeap {
    bool inCall = false;
    int64_t bytes = 0;
    int64_t peak = 0;
    uint64_t allocations = 0;
    uint64_t targetsCreated = 0;
    // Target records held; the library holds at most six.
    static constexpr int TARGET_SLOTS = 32;
    void* targets[TARGET_SLOTS] = {};
    int32_t targetsHeld = 0;
};
LibraryHeap gLibrary;

// Marks a call into the library.
class LibraryCall {
public:
    LibraryCall() { gLibrary.inCall = true; }
    ~LibraryCall() { gLibrary.inCall = false; }
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;
};

void NoteTarget(void* p)
{
    for (void*& slot : gLibrary.targets) {
        if (slot == nullptr) {
            slot = p;
            ++gLibrary.targetsHeld;
            return;
        }
    }
    tkfuzz::Fail("more than %d target records held", LibraryHeap::TARGET_SLOTS);
}

void ForgetTarget(void* p)
{
    for (void*& slot : gLibrary.targets) {
        if (slot == p) {
            slot = nullptr;
            --gLibrary.targetsHeld;
            return;
        }
    }
}

void* Counted(void* p, size_t size)
{
    if (p == nullptr) {
        return p;
    }
    int64_t bytes = static_cast<int64_t>(malloc_usable_size(p));
    gLiveBytes += bytes;
    ++gAllocations;
    if (gLibrary.inCall) {
        gLibrary.bytes += bytes;
        gLibrary.peak = gLibrary.bytes > gLibrary.peak ? gLibrary.bytes : gLibrary.peak;
        ++gLibrary.allocations;
        if (size == sizeof(Tracking::TrackedTarget)) {
            ++gLibrary.targetsCreated;
            NoteTarget(p);
        }
    }
    return p;
}

void Release(void* p)
{
    if (p != nullptr) {
        int64_t bytes = static_cast<int64_t>(malloc_usable_size(p));
        gLiveBytes -= bytes;
        if (gLibrary.inCall) {
            gLibrary.bytes -= bytes;
            ForgetTarget(p);
        }
        free(p);
    }
}

void* Allocate(size_t size, size_t align)
{
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = malloc(size == 0 ? 1 : size);
    } else if (posix_memalign(&p, align, size == 0 ? 1 : size) != 0) {
        p = nullptr;
    }
    return Counted(p, size);
}
}  // namespace

void* operator new(size_t size)
{
    void* p = Allocate(size, 0);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, 0);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, 0);
}
void* operator new(size_t size, std::align_val_t align)
{
    void* p = Allocate(size, static_cast<size_t>(align));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](size_t size, std::align_val_t align)
{
    return operator new(size, align);
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(align));
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(align));
}
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, size_t) noexcept
{
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Release(p);
}

// Reaches the identifier counter for the wrap phase.
namespace Tracking {
struct MultiTrackingProcessPeer {
    static void SetLastTrackId(MultiTrackingProcess& process, uint32_t id)
    {
        process.mTrackIdCnt = id;
    }
};
}  // namespace Tracking

namespace {

using tkfuzz::Fail;

constexpr int32_t WIDTH = 64;
constexpr int32_t HEIGHT = 48;
constexpr int32_t MAX_OBJECTS = 8;

void QuietSink(xq::log::Level, const xq::log::Label&, const char*, void*) {}

struct Rng {
    uint64_t state;
    uint64_t Next()
    {
        state += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int32_t Int(int32_t lo, int32_t hi)
    {
        return lo + static_cast<int32_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    float Unit() { return static_cast<float>(Next() >> 40) / 16777216.0f; }
    bool Chance(float p) { return Unit() < p; }
};

// The executor's outputs are random too: mostly a clean or shifted peak of
// random height per scale, sometimes noise, zeros, stale buffers or a
// failed call.
class SoakExecutor : public tkfuzz::FuzzExecutor {
public:
    SoakExecutor(const tkfuzz::HostBuffers& buffers, Rng& rng)
        : tkfuzz::FuzzExecutor(buffers, tkfuzz::ByteReader()), mRng(rng)
    {
    }

protected:
    bool NextCallFails() override { return mRng.Chance(0.005f); }

    tkfuzz::PositionScript NextPosition() override
    {
        tkfuzz::PositionScript s;
        int32_t pick = mRng.Int(0, 99);
        s.style = pick < 55   ? tkfuzz::Style::Clean
                  : pick < 90 ? tkfuzz::Style::Shift
                  : pick < 95 ? tkfuzz::Style::Noise
                  : pick < 98 ? tkfuzz::Style::Zero
                              : tkfuzz::Style::Stale;
        s.dx = mRng.Int(-2, 2);
        s.dy = mRng.Int(-2, 2);
        // Peaks around 1 with a tail down to weak and lost, and now and
        // then a preferred scale.
        for (float& gain : s.gains) {
            gain = mRng.Chance(0.1f) ? mRng.Unit() * 0.5f : 0.55f + mRng.Unit() * 0.6f;
        }
        s.amplitude = mRng.Chance(0.5f) ? 1.0f : 0.01f;
        s.seed = static_cast<uint32_t>(mRng.Next());
        return s;
    }

private:
    Rng& mRng;
};

struct Pet {
    bool alive = false;
    int32_t label = 0;
    float x = 0, y = 0, w = 0, h = 0, vx = 0, vy = 0;
    int32_t ttl = 0;
    float seen = 0;  // probability that the detector finds it in a frame
};

// A small world of pets and a detector that sees it.
class Scene {
public:
    explicit Scene(Rng& rng) : mRng(rng) {}

    void Step(OdInfo& od)
    {
        if (mRng.Chance(0.03f)) {
            for (Pet& p : mPets) {
                if (!p.alive) {
                    p.alive = true;
                    p.label = TK_PET_LABELS[mRng.Int(0, TK_PET_LABEL_NUM - 1)].value;
                    p.w = static_cast<float>(mRng.Int(6, 26));
                    p.h = static_cast<float>(mRng.Int(6, 26));
                    p.x = mRng.Unit() * (WIDTH - p.w);
                    p.y = mRng.Unit() * (HEIGHT - p.h);
                    p.vx = (mRng.Unit() - 0.5f) * 1.5f;
                    p.vy = (mRng.Unit() - 0.5f) * 1.5f;
                    p.ttl = mRng.Int(20, 800);
                    p.seen = 0.3f + 0.7f * mRng.Unit();
                    break;
                }
            }
        }
        if (mBlackout == 0 && mRng.Chance(0.004f)) {
            mBlackout = mRng.Int(3, 40);
        }
        od.num = 0;
        for (Pet& p : mPets) {
            if (!p.alive) {
                continue;
            }
            Move(p);
            if (--p.ttl <= 0) {
                p.alive = false;
                continue;
            }
            if (mBlackout == 0 && mRng.Chance(p.seen) && od.num < TK_MAX_OD_NUM) {
                od.rslt[od.num++] = Detect(p);
            }
        }
        while (mBlackout == 0 && od.num < TK_MAX_OD_NUM && mRng.Chance(0.08f)) {
            Pet clutter;
            clutter.label = TK_PET_LABELS[mRng.Int(0, TK_PET_LABEL_NUM - 1)].value;
            clutter.w = static_cast<float>(mRng.Int(1, WIDTH));
            clutter.h = static_cast<float>(mRng.Int(1, HEIGHT));
            clutter.x = mRng.Unit() * (WIDTH - clutter.w);
            clutter.y = mRng.Unit() * (HEIGHT - clutter.h);
            od.rslt[od.num++] = Detect(clutter);
        }
        if (mBlackout > 0) {
            --mBlackout;
        }
        // The detector lists its boxes in no particular order.
        for (int32_t i = od.num - 1; i > 0; --i) {
            std::swap(od.rslt[i], od.rslt[mRng.Int(0, i)]);
        }
    }

private:
    void Move(Pet& p)
    {
        p.x += p.vx;
        p.y += p.vy;
        if (p.x < 0 || p.x + p.w > WIDTH) {
            p.vx = -p.vx;
            p.x = p.x < 0 ? 0 : WIDTH - p.w;
        }
        if (p.y < 0 || p.y + p.h > HEIGHT) {
            p.vy = -p.vy;
            p.y = p.y < 0 ? 0 : HEIGHT - p.h;
        }
    }

    // A box around the pet, a pixel or two off, always inside the frame.
    AiOdRslt Detect(const Pet& p)
    {
        AiOdRslt od{};
        od.label = p.label;
        int32_t left = static_cast<int32_t>(p.x) + mRng.Int(-1, 1);
        int32_t top = static_cast<int32_t>(p.y) + mRng.Int(-1, 1);
        int32_t width = static_cast<int32_t>(p.w) + mRng.Int(-2, 2);
        int32_t height = static_cast<int32_t>(p.h) + mRng.Int(-2, 2);
        left = left < 0 ? 0 : (left > WIDTH - 1 ? WIDTH - 1 : left);
        top = top < 0 ? 0 : (top > HEIGHT - 1 ? HEIGHT - 1 : top);
        width = width < 1 ? 1 : (left + width > WIDTH ? WIDTH - left : width);
        height = height < 1 ? 1 : (top + height > HEIGHT ? HEIGHT - top : height);
        od.rect = {left, top, width, height};
        return od;
    }

    Rng& mRng;
    Pet mPets[MAX_OBJECTS];
    int32_t mBlackout = 0;
};

struct Options {
    uint64_t frames = 1000000;
    uint64_t warmup = 20000;
    uint64_t seed = 1;
    bool quiet = false;
    bool dump = false;
};

Options Parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> uint64_t {
            if (i + 1 >= argc) {
                fprintf(stderr, "%s needs a value\n", arg.c_str());
                exit(2);
            }
            return strtoull(argv[++i], nullptr, 10);
        };
        if (arg == "--frames") {
            o.frames = value();
        } else if (arg == "--warmup") {
            o.warmup = value();
        } else if (arg == "--seed") {
            o.seed = value();
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--dump") {
            o.dump = true;
        } else {
            fprintf(stderr, "usage: %s [--frames N] [--warmup N] [--seed N] [--quiet] [--dump]\n",
                    argv[0]);
            exit(2);
        }
    }
    if (o.warmup >= o.frames) {
        o.warmup = o.frames / 10;
    }
    return o;
}

// One host: frame record, buffers, executor, checker.
class Host {
public:
    Host(Rng& rng)
        : mRng(rng),
          mScene(rng),
          mExecutor(std::make_shared<SoakExecutor>(mBuffers, rng)),
          mChecker(true)
    {
        mFrame.assign(tkfuzz::FrameBytes(WIDTH, HEIGHT), 0x80);
        mExecutor->SetFrame(WIDTH, HEIGHT);
    }

    // Builds the next frame into mIn; the previous results go back in.
    TKParamIn& Next()
    {
        TKParamIn& in = mIn;
        in.width = WIDTH;
        in.height = HEIGHT;
        in.frameData = mFrame.data();
        in.streamType = 0;
        in.zoomRatio = 1.0f;
        in.isZoomIn = 0;
        int32_t motion = mRng.Int(0, 9);
        in.motionInfo[0] = motion < 6 ? 0 : (motion < 8 ? 1 : 2);
        in.motionInfo[1] = motion == 9 ? 1 : 0;
        mScene.Step(in.odInfo);
        in.lastTrackerOut = mLastOut;
        mBuffers.Attach(in);
        in.kelExecutor = mExecutor;
        memset(&mOut.trackInfo, 0xA5, sizeof(mOut.trackInfo));
        return in;
    }

    // Checks the results of the frame just processed.
    void Check()
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&mOut.trackInfo);
        bool written = false;
        for (size_t i = 0; i < sizeof(mOut.trackInfo) && !written; ++i) {
            written = bytes[i] != 0xA5;
        }
        mChecker.Check(mIn, mOut, written);
        if (written) {
            mLastOut = mOut.trackInfo;
            ++mWrittenFrames;
            // FNV-1a over every result: equal on every platform when the
            // arithmetic gives the same bits.
            for (size_t i = 0; i < sizeof(mOut.trackInfo); ++i) {
                mDigest = (mDigest ^ bytes[i]) * 0x100000001B3ULL;
            }
            for (int32_t i = 0; mDump && i < mOut.trackInfo.num; ++i) {
                const TKTrackRslt& r = mOut.trackInfo.rslt[i];
                printf("%" PRIu64
                       " id %u label %d rect %d %d %d %d smooth %d %d %d %d conf %a "
                       "cnt %d flags %u %u\n",
                       mWrittenFrames, r.trackId, r.label, r.rect.left, r.rect.top, r.rect.width,
                       r.rect.height, r.smoothRect.left, r.smoothRect.top, r.smoothRect.width,
                       r.smoothRect.height, static_cast<double>(r.confidence), r.frameCnt,
                       r.isNearBorder, r.isLowConfidence);
            }
        }
    }

    void Reset()
    {
        mChecker.Reset();
        mLastOut = TKTrackInfo{};
    }

    TKParamOut& Out() { return mOut; }
    tkfuzz::ResultChecker& Checker() { return mChecker; }
    uint64_t WrittenFrames() const { return mWrittenFrames; }
    uint64_t Digest() const { return mDigest; }
    uint64_t ExecutorCalls() const { return mExecutor->Calls(); }
    void Drop() { mIn.kelExecutor.reset(); }

private:
    Rng& mRng;
    Scene mScene;
    tkfuzz::HostBuffers mBuffers;
    std::shared_ptr<SoakExecutor> mExecutor;
    tkfuzz::ResultChecker mChecker;
    std::vector<uint8_t> mFrame;
    TKParamIn mIn{};
    TKParamOut mOut{};
    TKTrackInfo mLastOut{};
    uint64_t mWrittenFrames = 0;
    uint64_t mDigest = 0xCBF29CE484222325ULL;

public:
    bool mDump = false;
};

// The library's heap traffic frame by frame.
class FrameTraffic {
public:
    // Before a frame: is it to be steady, given that it creates no target?
    void Begin(const TKParamIn& in)
    {
        mConfirmedOnly = gLibrary.targetsHeld >= 1 && gLibrary.targetsHeld == in.lastTrackerOut.num;
        mAllocationsBefore = gLibrary.allocations;
        mCreatedBefore = gLibrary.targetsCreated;
    }

    void End(uint64_t frame)
    {
        uint64_t allocations = gLibrary.allocations - mAllocationsBefore;
        uint64_t created = gLibrary.targetsCreated - mCreatedBefore;
        if (mConfirmedOnly && created == 0) {
            ++mSteadyFrames;
            mSteadyAllocations += allocations;
            if (allocations > 0) {
                Fail("frame %" PRIu64 ": a steady frame allocated %" PRIu64 " blocks", frame,
                     allocations);
            }
        }
        if (allocations > created) {
            Fail("frame %" PRIu64 ": %" PRIu64 " allocations besides its %" PRIu64 " new targets",
                 frame, allocations - created, created);
        }
        mAllocations += allocations;
        mCreated += created;
        if (gLibrary.targetsHeld == 6 && gLibrary.bytes > mSixTargetBytes) {
            mSixTargetBytes = gLibrary.bytes;
        }
    }

    void Print(uint64_t frames) const
    {
        printf("  heap traffic: %" PRIu64
               " steady frames, %.2f allocations per steady frame; "
               "%.2f per frame in all, the %" PRIu64 " targets created\n",
               mSteadyFrames,
               static_cast<double>(mSteadyAllocations) /
                   static_cast<double>(mSteadyFrames > 0 ? mSteadyFrames : 1),
               static_cast<double>(mAllocations) / static_cast<double>(frames > 0 ? frames : 1),
               mCreated);
        printf("  library heap: at most %" PRId64 " bytes; %" PRId64
               " bytes held with six targets\n",
               gLibrary.peak, mSixTargetBytes);
    }

private:
    bool mConfirmedOnly = false;
    uint64_t mAllocationsBefore = 0;
    uint64_t mCreatedBefore = 0;
    uint64_t mSteadyFrames = 0;
    uint64_t mSteadyAllocations = 0;
    uint64_t mAllocations = 0;
    uint64_t mCreated = 0;
    int64_t mSixTargetBytes = 0;
};

void CreateInstance(const char* failure)
{
    LibraryCall call;
    if (CreateMultiTrackingAlgo() != 0 || StartMultiTrackingAlgo() != 0) {
        Fail("%s (is tracking switched on in %s?)", failure, MULTITRACK_CONFIG_PATH);
    }
}

void DestroyInstance()
{
    LibraryCall call;
    StopMultiTrackingAlgo();
    DestroyMultiTrackingAlgo();
}

// Phase 1: the six functions for `frames` frames, with a clear-up now and
// then and a new instance every few hundred thousand frames.
void RunPublic(const Options& o, Rng& rng)
{
    const int64_t before = gLiveBytes;
    Host host(rng);
    host.mDump = o.dump;
    const int64_t hostBytes = gLiveBytes - before;
    // The library gives back all it took, and nothing of the host's.
    auto checkReleased = [&](const char* when) {
        if (gLiveBytes != before + hostBytes || gLibrary.bytes != 0 || gLibrary.targetsHeld != 0) {
            Fail("%s: %" PRId64 " bytes still held (%" PRId64 " by the library, %d targets)", when,
                 gLiveBytes - before - hostBytes, gLibrary.bytes, gLibrary.targetsHeld);
        }
    };
    CreateInstance("the instance cannot be created");
    int64_t warmupPeak = 0;
    uint64_t clearUps = 0;
    uint64_t instances = 1;
    FrameTraffic traffic;
    for (uint64_t frame = 1; frame <= o.frames; ++frame) {
        TKParamIn& in = host.Next();
        traffic.Begin(in);
        int32_t result = 0;
        {
            LibraryCall call;
            result = ProcessMultiTrackingAlgo(&in, &host.Out());
        }
        if (result != 0) {
            Fail("frame %" PRIu64 " refused", frame);
        }
        traffic.End(frame);
        host.Check();
        int64_t live = gLiveBytes;
        if (frame <= o.warmup) {
            warmupPeak = live > warmupPeak ? live : warmupPeak;
        } else if (live > warmupPeak) {
            Fail("frame %" PRIu64 ": %" PRId64 " heap bytes held, %" PRId64
                 " at most in the warm-up",
                 frame, live, warmupPeak);
        }
        if (frame % 25000 == 0 && rng.Chance(0.5f)) {
            LibraryCall call;
            ClearUpMultiTrackingAlgo();
            host.Reset();
            ++clearUps;
        }
        if (frame % 300000 == 0 && frame < o.frames) {
            // A new instance must start from the same heap as the first.
            DestroyInstance();
            host.Reset();
            checkReleased("destroy");
            CreateInstance("re-creation failed");
            ++instances;
        }
        if (!o.quiet && frame % 100000 == 0) {
            printf("frame %" PRIu64 ": %" PRIu64 " targets, %" PRIu64 " lost, heap %" PRId64
                   " bytes (warm-up peak %" PRId64 ")\n",
                   frame, host.Checker().TargetsSeen(), host.Checker().TargetsLost(), live,
                   warmupPeak);
            fflush(stdout);
        }
    }
    DestroyInstance();
    host.Drop();
    // The host's own buffers are still held; the library must hold nothing.
    checkReleased("after the last destroy");
    printf("public run: %" PRIu64 " frames (%" PRIu64 " with results), %" PRIu64
           " executor calls, %" PRIu64 " instances, %" PRIu64 " clear-ups\n",
           o.frames, host.WrittenFrames(), host.ExecutorCalls(), instances, clearUps);
    printf("  results digest %016" PRIx64 "\n", host.Digest());
    printf("  targets: %" PRIu64 " confirmed, %" PRIu64 " given up, %" PRIu64
           " re-trainings, longest run without training %d frames\n",
           host.Checker().TargetsSeen(), host.Checker().TargetsLost(), host.Checker().Retrainings(),
           host.Checker().LongestRun());
    printf("  heap: warm-up peak %" PRId64 " bytes, never exceeded; nothing held after destroy\n",
           warmupPeak);
    traffic.Print(o.frames);
}

// Phase 2: the pipeline directly, with its identifier counter started just
// below the top, until identifiers have wrapped and run on.
void RunWrap(Rng& rng)
{
    Host host(rng);
    auto* process = new (std::nothrow) Tracking::MultiTrackingProcess();
    if (process == nullptr || process->Create() != 0) {
        Fail("the pipeline cannot be created");
    }
    const uint32_t start = 0xFFFFFFF0u;
    Tracking::MultiTrackingProcessPeer::SetLastTrackId(*process, start);
    host.Checker().ContinueAfter(start);
    uint64_t frames = 0;
    bool wrapped = false;
    while (frames < 200000 && !(wrapped && host.Checker().MaxId() >= 20)) {
        TKParamIn& in = host.Next();
        process->Process(in, host.Out());
        host.Check();
        wrapped = wrapped || host.Checker().MaxId() < start;
        ++frames;
    }
    if (!wrapped) {
        Fail("identifiers did not wrap in %" PRIu64 " frames", frames);
    }
    process->Destroy();
    delete process;
    printf("wrap run: %" PRIu64 " frames, identifiers from %u through 4294967295 to %u\n", frames,
           start + 1, host.Checker().MaxId());
}

}  // namespace

int main(int argc, char** argv)
{
    Options o = Parse(argc, argv);
    xq::log::SetSink(QuietSink, nullptr);
    Rng rng{o.seed};
    printf("soak: %" PRIu64 " frames of %d x %d, warm-up %" PRIu64 ", seed %" PRIu64 "\n", o.frames,
           WIDTH, HEIGHT, o.warmup, o.seed);
    RunPublic(o, rng);
    RunWrap(rng);
    printf("soak passed\n");
    return 0;
}
