// Copies of the CPU executor with one deliberate fault each, as plugins for
// the conformance kit's own tests. FAULT selects the fault at compile time.
// Each wraps the real executor and spoils exactly one thing of what it does.
// One copy has no fault: it computes the kernel another correct way, to show
// that the tolerances let an honest single-precision port through.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/cpu_kel_executor.h"
#include "host/kel_tables.h"
#include "multitracking/kel_executor.h"

#define FAULT_KERNEL_WIDTH 1
#define FAULT_FEATURE_SHIFT 2
#define FAULT_SPECTRUM_SIGN 3
#define FAULT_NO_EDGE_FILL 4
#define FAULT_REFUSAL_RETURNS_0 5
#define FAULT_CRASH 6
#define FAULT_HANG 7
#define VARIANT_DIRECT_KERNEL 8
#define FAULT_LEAK 9
#define FAULT_READ_PAST_FRAME 10
#define FAULT_CRASH_ON_SIXTH_CALL 11
#define VARIANT_FREES_ON_WORKERS 12

namespace {

// Each fault uses some of these and of the helpers below, none all of them.
[[maybe_unused]] constexpr int32_t SIDE = KEL_FEATURE_CELLS;
[[maybe_unused]] constexpr int32_t PLANE = KEL_PLANE_CELLS;
[[maybe_unused]] constexpr int32_t PLANES = KEL_FEATURE_CHANNELS;
[[maybe_unused]] constexpr size_t SPECTRUM_FLOATS = 2 * PLANE;
[[maybe_unused]] constexpr size_t FEATURE_FLOATS = KEL_FEATURE_FLOATS;

template <typename T>
T* At(const KelParam& p)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(p.addr));
}

bool Usable(const std::vector<KelParam>& p, size_t entry, int32_t bytes)
{
    return p.size() == KEL_ENTRY_NUM && p[entry].addr != 0 && p[entry].size >= bytes;
}

[[maybe_unused]] int32_t Scalar(const std::vector<KelParam>& p, size_t entry)
{
    return Usable(p, entry, 4) ? *At<int32_t>(p[entry]) : -1;
}

// Calls `f(position, mode)` for every position of an accepted block.
template <typename F>
void ForPositions(const std::vector<KelParam>& p, F f)
{
    const int32_t count = Scalar(p, KEL_ENTRY_COUNT);
    for (int32_t k = 0; k < count; ++k) {
        f(k, At<int32_t>(p[KEL_ENTRY_MODE])[k]);
    }
}

class FaultyExecutor : public KelExecutor {
public:
    explicit FaultyExecutor(std::shared_ptr<tkhost::CpuKelExecutor> inner)
        : mInner(std::move(inner))
    {
    }

    int32_t Execute(int32_t op, std::vector<KelParam>* params) override;

private:
    std::shared_ptr<tkhost::CpuKelExecutor> mInner;
    [[maybe_unused]] KelFeatureTable mTable = {};
    std::vector<uint8_t> mCanvas;
    std::vector<KelCropInfo> mCrops;
    std::vector<std::unique_ptr<uint8_t[]>> mHoard;
    [[maybe_unused]] int32_t mCalls = 0;
#if FAULT == VARIANT_FREES_ON_WORKERS
    class Workers;
    std::shared_ptr<Workers> mWorkers;
#endif
};

#if FAULT == FAULT_KERNEL_WIDTH
// The kernel 10 % wider than table 3 says.
int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    std::vector<KelParam> block = *params;
    if (Usable(block, KEL_ENTRY_FEATURE_TABLE, sizeof(mTable))) {
        memcpy(&mTable, At<uint8_t>(block[KEL_ENTRY_FEATURE_TABLE]), sizeof(mTable));
        mTable.kernelSigma *= 1.1f;
        block[KEL_ENTRY_FEATURE_TABLE].addr = reinterpret_cast<uintptr_t>(&mTable);
        block[KEL_ENTRY_FEATURE_TABLE].refresh = 1;
    }
    return mInner->Execute(op, &block);
}
#elif FAULT == FAULT_FEATURE_SHIFT
// Features one cell to the right (circularly); the spectra those features
// give (a circular shift leaves the auto-correlation as it is).
int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    int32_t result = mInner->Execute(op, params);
    if (result != 0) {
        return result;
    }
    const std::vector<KelParam>& p = *params;
    ForPositions(p, [&p](int32_t k, int32_t mode) {
        if (mode == KEL_MODE_TRAIN) {
            float* f = At<float>(p[KEL_ENTRY_FEATURES]) + k * FEATURE_FLOATS;
            for (int32_t row = 0; row < PLANES * SIDE; ++row) {
                float* r = f + row * SIDE;
                float last = r[SIDE - 1];
                memmove(r + 1, r, (SIDE - 1) * sizeof(float));
                r[0] = last;
            }
            return;
        }
        for (int32_t s = 0; s < (mode == KEL_MODE_DETECT_MULTISCALE ? KEL_SCALE_NUM : 1); ++s) {
            float* v = At<float>(p[KelSpectrumEntry(s)]) + k * SPECTRUM_FLOATS;
            for (int32_t i = 0; i < PLANE; ++i) {
                const double angle = -2.0 * M_PI * (i % SIDE) / SIDE;
                const double re = v[2 * i] * std::cos(angle) - v[2 * i + 1] * std::sin(angle);
                const double im = v[2 * i] * std::sin(angle) + v[2 * i + 1] * std::cos(angle);
                v[2 * i] = static_cast<float>(re);
                v[2 * i + 1] = static_cast<float>(im);
            }
        }
    });
    return 0;
}
#elif FAULT == FAULT_SPECTRUM_SIGN
// The correlation taken the other way round: every spectrum conjugated.
int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    int32_t result = mInner->Execute(op, params);
    if (result != 0) {
        return result;
    }
    const std::vector<KelParam>& p = *params;
    ForPositions(p, [&p](int32_t k, int32_t mode) {
        for (int32_t s = 0; s < (mode == KEL_MODE_DETECT_MULTISCALE ? KEL_SCALE_NUM : 1); ++s) {
            float* v = At<float>(p[KelSpectrumEntry(s)]) + k * SPECTRUM_FLOATS;
            for (int32_t i = 0; i < PLANE; ++i) {
                v[2 * i + 1] = -v[2 * i + 1];
            }
        }
    });
    return 0;
}
#elif FAULT == FAULT_NO_EDGE_FILL
// Window parts outside the frame read as black instead of the edge: the
// frame is pasted into a larger black canvas and every descriptor moved
// into it, so the real executor samples black where the frame ends.
constexpr int32_t MARGIN = 512;
constexpr int32_t CROP_BYTES = static_cast<int32_t>(sizeof(KelCropInfo));

int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    std::vector<KelParam> block = *params;
    const int32_t count = Scalar(block, KEL_ENTRY_COUNT);
    if (op != KEL_OP_MULTI_TRACK || count <= 0 || count > KEL_TARGET_CAPACITY ||
        !Usable(block, KEL_ENTRY_CROP, CROP_BYTES * count) ||
        !Usable(block, KelCropEntry(1), CROP_BYTES * count) ||
        !Usable(block, KelCropEntry(2), CROP_BYTES * count) || !Usable(block, KEL_ENTRY_FRAME, 1)) {
        return mInner->Execute(op, params);
    }
    const KelCropInfo first = At<KelCropInfo>(block[KEL_ENTRY_CROP])[0];
    const int32_t w = first.srcWidth;
    const int32_t h = first.srcHeight;
    if (w < 4 || h < 4 || (w & 1) || (h & 1) ||
        static_cast<int64_t>(w) * h * 3 / 2 > block[KEL_ENTRY_FRAME].size) {
        return mInner->Execute(op, params);
    }
    const int32_t cw = w + 2 * MARGIN;
    const int32_t ch = h + 2 * MARGIN;
    mCanvas.assign(static_cast<size_t>(cw) * ch, 0);
    mCanvas.resize(static_cast<size_t>(cw) * ch * 3 / 2, 128);
    const uint8_t* frame = At<uint8_t>(block[KEL_ENTRY_FRAME]);
    for (int32_t y = 0; y < h; ++y) {
        memcpy(&mCanvas[static_cast<size_t>(y + MARGIN) * cw + MARGIN], frame + y * w, w);
    }
    uint8_t* chroma = &mCanvas[static_cast<size_t>(cw) * ch];
    for (int32_t y = 0; y < h / 2; ++y) {
        memcpy(chroma + static_cast<size_t>(y + MARGIN / 2) * cw + MARGIN,
               frame + static_cast<size_t>(w) * h + y * w, w);
    }
    mCrops.resize(KEL_SCALE_NUM * KEL_TARGET_CAPACITY);
    for (int32_t s = 0; s < KEL_SCALE_NUM; ++s) {
        for (int32_t k = 0; k < count; ++k) {
            KelCropInfo c = At<KelCropInfo>(block[KelCropEntry(s)])[k];
            if (c.srcWidth != w || c.srcHeight != h) {
                mCrops[KEL_TARGET_CAPACITY * s + k] = c;
                continue;
            }
            // The window's corner in the canvas; the sides where it left
            // the frame now reach into the black margin.
            const int32_t x = c.srcRoiLeft - c.distRoiLeft + MARGIN;
            const int32_t y = c.srcRoiTop - c.distRoiTop + MARGIN;
            const int32_t side = static_cast<int32_t>(
                std::lround(At<float>(block[KelRatioEntry(s)])[k] * KEL_PATCH_SIDE));
            const bool outRight = c.srcRoiLeft - c.distRoiLeft + side > w;
            const bool outBottom = c.srcRoiTop - c.distRoiTop + side > h;
            c.srcRoiLeft = c.distRoiLeft > 0 ? std::max(x, 0) : c.srcRoiLeft + MARGIN;
            c.srcRoiTop = c.distRoiTop > 0 ? std::max(y, 0) : c.srcRoiTop + MARGIN;
            c.srcRoiRight = outRight ? std::min(x + side, cw) : c.srcRoiRight + MARGIN;
            c.srcRoiBottom = outBottom ? std::min(y + side, ch) : c.srcRoiBottom + MARGIN;
            c.srcWidth = cw;
            c.srcHeight = ch;
            c.distRoiLeft = c.srcRoiLeft - x;
            c.distRoiTop = c.srcRoiTop - y;
            c.distRoiRight = c.srcRoiRight - x;
            c.distRoiBottom = c.srcRoiBottom - y;
            mCrops[KEL_TARGET_CAPACITY * s + k] = c;
        }
        block[KelCropEntry(s)].addr = reinterpret_cast<uintptr_t>(&mCrops[KEL_TARGET_CAPACITY * s]);
        block[KelCropEntry(s)].size = KEL_TARGET_CAPACITY * sizeof(KelCropInfo);
    }
    block[KEL_ENTRY_FRAME].addr = reinterpret_cast<uintptr_t>(mCanvas.data());
    block[KEL_ENTRY_FRAME].size = static_cast<int32_t>(mCanvas.size());
    return mInner->Execute(op, &block);
}
#elif FAULT == FAULT_REFUSAL_RETURNS_0
// A stream flag other than 0 and 1 "succeeds" without doing anything.
int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    const int32_t flag = params->size() == KEL_ENTRY_NUM ? Scalar(*params, KEL_ENTRY_STREAM) : 0;
    if (flag != 0 && flag != 1 && flag != -1) {
        return 0;
    }
    return mInner->Execute(op, params);
}
#elif FAULT == FAULT_CRASH
// Dies on a block of four positions (the set's train-batch case only).
int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    if (params->size() == KEL_ENTRY_NUM && Scalar(*params, KEL_ENTRY_COUNT) == 4) {
        raise(SIGSEGV);
    }
    return mInner->Execute(op, params);
}
#elif FAULT == FAULT_HANG
// Never returns from a block of six positions (detect-capacity only).
int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    if (params->size() == KEL_ENTRY_NUM && Scalar(*params, KEL_ENTRY_COUNT) == 6) {
        for (;;) {
            pause();
        }
    }
    return mInner->Execute(op, params);
}
#elif FAULT == FAULT_LEAK
// Keeps a megabyte of every call for good: the outputs are right, the
// host's heap grows without end.
int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    constexpr size_t MEGABYTE = 1 << 20;
    mHoard.emplace_back(new uint8_t[MEGABYTE]);
    memset(mHoard.back().get(), mCalls++, MEGABYTE);
    return mInner->Execute(op, params);
}
#elif FAULT == FAULT_READ_PAST_FRAME
// Reads the 8 bytes after the frame (as a vector load over the last row's
// end would), then does the right thing; on most heaps that read goes
// unnoticed.
int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    if (Usable(*params, 7, 1)) {
        const KelParam& frame = (*params)[KEL_ENTRY_FRAME];
        volatile const uint8_t* past = At<uint8_t>(frame) + frame.size;
        uint8_t sum = 0;
        for (int32_t i = 0; i < 8; ++i) {
            sum = static_cast<uint8_t>(sum + past[i]);
        }
        mCalls += sum;
    }
    return mInner->Execute(op, params);
}
#elif FAULT == FAULT_CRASH_ON_SIXTH_CALL
// Right for five calls, dies on the sixth, whatever the block.
int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    if (++mCalls == 6) {
        raise(SIGSEGV);
    }
    return mInner->Execute(op, params);
}
#elif FAULT == VARIANT_DIRECT_KERNEL
// The kernel straight from its definition in double precision: every
// correlation offset summed directly, the DFT as two passes of plain sums,
// from the real executor's single-precision features.
void DirectKernel(const float* x, double ex, const float* z, double ez, float* out)
{
    const double sigma = tkhost::DefaultFeatureTable().kernelSigma;
    const double gain = -1.0 / (static_cast<double>(FEATURE_FLOATS) * sigma * sigma);
    std::vector<double> k(PLANE);
    for (int32_t dr = 0; dr < SIDE; ++dr) {
        for (int32_t dc = 0; dc < SIDE; ++dc) {
            double c = 0.0;
            for (int32_t p = 0; p < PLANES; ++p) {
                const float* xp = x + p * PLANE;
                const float* zp = z + p * PLANE;
                for (int32_t r = 0; r < SIDE; ++r) {
                    const float* zr = zp + ((r + dr) % SIDE) * SIDE;
                    for (int32_t col = 0; col < SIDE; ++col) {
                        c += static_cast<double>(xp[r * SIDE + col]) * zr[(col + dc) % SIDE];
                    }
                }
            }
            k[dr * SIDE + dc] = std::exp(std::max(0.0, ex + ez - 2.0 * c) * gain);
        }
    }
    // Rows, then columns: K(u, v) = sum k(r, c) exp(-2 pi i (u r + v c) / 24).
    std::vector<double> re(PLANE);
    std::vector<double> im(PLANE);
    for (int32_t r = 0; r < SIDE; ++r) {
        for (int32_t v = 0; v < SIDE; ++v) {
            double sr = 0.0;
            double si = 0.0;
            for (int32_t c = 0; c < SIDE; ++c) {
                const double a = -2.0 * M_PI * v * c / SIDE;
                sr += k[r * SIDE + c] * std::cos(a);
                si += k[r * SIDE + c] * std::sin(a);
            }
            re[r * SIDE + v] = sr;
            im[r * SIDE + v] = si;
        }
    }
    for (int32_t u = 0; u < SIDE; ++u) {
        for (int32_t v = 0; v < SIDE; ++v) {
            double sr = 0.0;
            double si = 0.0;
            for (int32_t r = 0; r < SIDE; ++r) {
                const double a = -2.0 * M_PI * u * r / SIDE;
                sr += re[r * SIDE + v] * std::cos(a) - im[r * SIDE + v] * std::sin(a);
                si += re[r * SIDE + v] * std::sin(a) + im[r * SIDE + v] * std::cos(a);
            }
            out[2 * (u * SIDE + v)] = static_cast<float>(sr);
            out[2 * (u * SIDE + v) + 1] = static_cast<float>(si);
        }
    }
}

int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    int32_t result = mInner->Execute(op, params);
    if (result != 0) {
        return result;
    }
    const std::vector<KelParam>& p = *params;
    // The patch features of a detection come from a one-position training
    // call on the same descriptor.
    std::vector<float> features(FEATURE_FLOATS);
    std::vector<float> scratch(SPECTRUM_FLOATS);
    float energy = 0.0f;
    int32_t one = 1;
    int32_t train = KEL_MODE_TRAIN;
    ForPositions(p, [&](int32_t k, int32_t mode) {
        if (mode == KEL_MODE_TRAIN) {
            const float* z = At<float>(p[KEL_ENTRY_FEATURES]) + k * FEATURE_FLOATS;
            const double e = At<float>(p[KEL_ENTRY_FEATURE_ENERGY])[k];
            DirectKernel(z, e, z, e, At<float>(p[KEL_ENTRY_SPECTRUM]) + k * SPECTRUM_FLOATS);
            return;
        }
        const float* x = At<float>(p[KEL_ENTRY_MODEL]) + k * FEATURE_FLOATS;
        const double ex = At<float>(p[KEL_ENTRY_MODEL_ENERGY])[k];
        for (int32_t s = 0; s < (mode == KEL_MODE_DETECT_MULTISCALE ? KEL_SCALE_NUM : 1); ++s) {
            std::vector<KelParam> block = p;
            block[KEL_ENTRY_COUNT].addr = reinterpret_cast<uintptr_t>(&one);
            block[KEL_ENTRY_MODE].addr = reinterpret_cast<uintptr_t>(&train);
            block[KEL_ENTRY_MODE].size = sizeof(train);
            block[KEL_ENTRY_CROP] = p[KelCropEntry(s)];
            block[KEL_ENTRY_CROP].addr += k * sizeof(KelCropInfo);
            block[KEL_ENTRY_CROP].size = sizeof(KelCropInfo);
            block[KEL_ENTRY_RATIO] = p[KelRatioEntry(s)];
            block[KEL_ENTRY_RATIO].addr += k * sizeof(float);
            block[KEL_ENTRY_RATIO].size = sizeof(float);
            block[KEL_ENTRY_SPECTRUM].addr = reinterpret_cast<uintptr_t>(scratch.data());
            block[KEL_ENTRY_SPECTRUM].size = static_cast<int32_t>(scratch.size() * sizeof(float));
            block[KEL_ENTRY_FEATURES].addr = reinterpret_cast<uintptr_t>(features.data());
            block[KEL_ENTRY_FEATURES].size = static_cast<int32_t>(features.size() * sizeof(float));
            block[KEL_ENTRY_FEATURE_ENERGY].addr = reinterpret_cast<uintptr_t>(&energy);
            block[KEL_ENTRY_FEATURE_ENERGY].size = sizeof(energy);
            if (mInner->Execute(op, &block) == 0) {
                DirectKernel(x, ex, features.data(), energy,
                             At<float>(p[KelSpectrumEntry(s)]) + k * SPECTRUM_FLOATS);
            }
        }
    });
    return 0;
}
#elif FAULT == VARIANT_FREES_ON_WORKERS
// Not a fault: the way a driver with a pool of worker threads uses the heap.
// Every call allocates blocks of many sizes on the calling thread and has
// one worker, another each call, free them all before it returns. Nothing
// is kept; glibc parks the freed blocks in that worker's own cache, which a
// count of the heap in use takes for blocks still held.
class FaultyExecutor::Workers {
public:
    static constexpr int32_t COUNT = 16;
    Workers()
    {
        for (int32_t w = 0; w < COUNT; ++w) {
            mThreads.emplace_back([this, w] { Serve(w); });
        }
    }
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread& t : mThreads) {
            t.join();
        }
    }
    // Has worker `w` free `blocks` and waits until it has.
    void FreeOn(int32_t w, std::vector<uint8_t*> blocks)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mBlocks = std::move(blocks);
        mTurn = w;
        mWake.notify_all();
        mDone.wait(lock, [this] { return mTurn < 0; });
    }

private:
    void Serve(int32_t w)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this, w] { return mStop || mTurn == w; });
            if (mStop) {
                return;
            }
            for (uint8_t* block : mBlocks) {
                delete[] block;
            }
            mBlocks.clear();
            mTurn = -1;
            mDone.notify_all();
        }
    }
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    std::vector<uint8_t*> mBlocks;
    int32_t mTurn = -1;
    bool mStop = false;
    std::vector<std::thread> mThreads;
};

int32_t FaultyExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    if (!mWorkers) {
        mWorkers = std::make_shared<Workers>();
    }
    std::vector<uint8_t*> blocks;
    for (size_t bytes = 16; bytes <= 1024; bytes += 16) {
        for (int32_t copy = 0; copy < 8; ++copy) {
            blocks.push_back(new uint8_t[bytes]);
            memset(blocks.back(), mCalls, bytes);
        }
    }
    mWorkers->FreeOn(mCalls++ % Workers::COUNT, std::move(blocks));
    return mInner->Execute(op, params);
}
#else
#error "FAULT names no fault"
#endif

}  // namespace

extern "C" KelExecutor* CreateKelExecutor()
{
    std::shared_ptr<tkhost::CpuKelExecutor> inner = tkhost::CpuKelExecutor::Create();
    return inner ? new (std::nothrow) FaultyExecutor(std::move(inner)) : nullptr;
}
