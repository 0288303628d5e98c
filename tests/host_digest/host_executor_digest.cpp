// The CPU executor under the library, frame by frame, on a synthetic scene
// whose every byte is made with integer arithmetic: a textured background
// and two textured squares that move and grow and shrink a little, with a
// detector that reports them in the first two frames and then every 10th.
// The frames go through the six exported functions as a camera host drives
// them, and everything that comes out is folded into FNV-1a digests:
//   records   every result record (boxes, smoothed boxes, ids, confidences)
//   crops     the crop descriptors and ratios the library hands the executor
//   patches   with --patches only: the sampler's RGB patch of every
//             descriptor, sampled again here (10 to 40 % more time under
//             emulation), to tell the sampler from the feature extraction
//   features  the executor's feature sets (training positions)
//   energies  their energies
//   spectra   every kernel spectrum the executor writes
// and one digest of all of them. The same build options must give the same
// digest on every platform; when two differ, the component digests (and
// --dump, one line per frame) show where they part.
//
// It also checks that the tracker follows the squares: the run fails unless
// nine in ten of the reported boxes overlap a square with IoU above 0.5,
// every square is reported on most frames, and neither the library nor the
// executor refuses anything.
//
// With --expect FILE the default run's records digest and its digest of
// everything must be the values committed in FILE (expected_digests.txt);
// each is also printed as an "expect NAME VALUE" line for re-making it.
//
// Usage: host_executor_digest [--frames N] [--patches] [--dump] [--expect FILE]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/cpu_kel_executor.h"
#include "host/host_log.h"
#include "host/kel_buffer_pool.h"
#include "host/patch_sampler.h"
#include "multitracking/multitracking.h"
#include "platform/tk_log.h"
#include "target/tracking_types.h"
#include "tests/host_digest/record_digest.h"

namespace {

constexpr int32_t W = 480;
constexpr int32_t H = 360;
constexpr int32_t SQUARES = 2;
constexpr int32_t DETECTION_PERIOD = 10;
constexpr int32_t DEFAULT_FRAMES = 200;
constexpr size_t FEATURE_BYTES = sizeof(float) * Tracking::FEATURE_SET_FLOATS;
constexpr size_t SPECTRUM_BYTES = sizeof(Tracking::Complex) * Tracking::PLANE_SIZE;

// ---- Digests ----

using tkdigest::Fnv;

enum Part { RECORDS, CROPS, PATCHES, FEATURES, ENERGIES, SPECTRA, PARTS };
const char* const PART_NAMES[PARTS] = {"records",  "crops",    "patches",
                                       "features", "energies", "spectra"};

struct Digests {
    Fnv part[PARTS];
    Fnv frame[PARTS];  // of the current frame, for --dump
};

// ---- The scene ----

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Value noise: random values on a lattice of `cell` pixels, bilinearly
// blended (integer weights), 0..255.
int32_t Noise(int32_t x, int32_t y, int32_t cell, uint32_t seed)
{
    const int32_t gx = x / cell;
    const int32_t gy = y / cell;
    const int32_t fx = x % cell;
    const int32_t fy = y % cell;
    auto at = [&](int32_t i, int32_t j) {
        return static_cast<int32_t>(
            Hash(static_cast<uint32_t>(gx + i), static_cast<uint32_t>(gy + j), seed) >> 24);
    };
    const int32_t top = at(0, 0) * (cell - fx) + at(1, 0) * fx;
    const int32_t bottom = at(0, 1) * (cell - fx) + at(1, 1) * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

// Two octaves: blobs of `coarse` pixels with grain of `fine` on top.
int32_t Texture(int32_t x, int32_t y, int32_t coarse, int32_t fine, uint32_t seed)
{
    return (3 * Noise(x, y, coarse, seed) + Noise(x, y, fine, seed + 7)) / 4;
}

uint8_t Clamp8(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A triangle wave from -amplitude to +amplitude, in whole steps.
int32_t Triangle(int32_t t, int32_t period, int32_t amplitude, int32_t phase)
{
    const int32_t q = (t + phase) % period;
    const int32_t half = period / 2;
    const int32_t up = q < half ? q : period - q;  // 0..half
    return amplitude * (2 * up - half) / half;
}

struct Square {
    int32_t cx, cy;  // centre of the path
    int32_t ax, ay;  // path amplitudes
    int32_t px, py;  // path periods (frames)
    int32_t side;    // side at scale 1
    int32_t label;
    int32_t u, v;  // chroma tint
    uint32_t seed;
};

const Square SQUARES_OF_SCENE[SQUARES] = {
    {130, 110, 60, 30, 160, 110, 64, 22, 100, 170, 101},
    {300, 260, 70, 35, 220, 150, 80, 3, 80, 120, 303},
};

// Where square i is in frame t: up to about 1.5 pixels a frame, its side
// within 8 % of the nominal one.
TKRect Truth(int32_t i, int32_t t)
{
    const Square& s = SQUARES_OF_SCENE[i];
    const int32_t side = s.side + Triangle(t, 120 + 20 * i, s.side * 8 / 100, 30 * i);
    const int32_t cx = s.cx + Triangle(t, s.px, s.ax, 0);
    const int32_t cy = s.cy + Triangle(t, s.py, s.ay, 17 * i);
    return {cx - side / 2, cy - side / 2, side, side};
}

class SceneMaker {
public:
    SceneMaker() : mFrame(static_cast<size_t>(W) * H * 3 / 2)
    {
        mBackY.resize(static_cast<size_t>(W) * H);
        mBackC.resize(static_cast<size_t>(W) * H / 2);
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                mBackY[y * W + x] = static_cast<uint8_t>(40 + Texture(x, y, 11, 3, 1) * 3 / 4);
            }
        }
        for (int32_t y = 0; y < H / 2; ++y) {
            for (int32_t x = 0; x < W / 2; ++x) {
                mBackC[y * W + 2 * x] = static_cast<uint8_t>(96 + Texture(x, y, 9, 3, 2) / 4);
                mBackC[y * W + 2 * x + 1] = static_cast<uint8_t>(96 + Texture(x, y, 9, 3, 3) / 4);
            }
        }
    }

    // The NV21 frame t: background, then each square's texture scaled to its
    // side (nearest texel of a fixed 128 x 128 texture).
    const std::vector<uint8_t>& Frame(int32_t t)
    {
        memcpy(mFrame.data(), mBackY.data(), mBackY.size());
        memcpy(mFrame.data() + mBackY.size(), mBackC.data(), mBackC.size());
        uint8_t* luma = mFrame.data();
        uint8_t* chroma = mFrame.data() + static_cast<size_t>(W) * H;
        for (int32_t i = 0; i < SQUARES; ++i) {
            const Square& s = SQUARES_OF_SCENE[i];
            const TKRect r = Truth(i, t);
            for (int32_t y = 0; y < r.height; ++y) {
                for (int32_t x = 0; x < r.width; ++x) {
                    const int32_t tx = x * 128 / r.width;
                    const int32_t ty = y * 128 / r.height;
                    const int32_t fx = r.left + x;
                    const int32_t fy = r.top + y;
                    luma[fy * W + fx] = Clamp8(Texture(tx, ty, 14, 5, s.seed));
                    if ((fx & 1) == 0 && (fy & 1) == 0) {
                        const int32_t c = Texture(tx, ty, 24, 8, s.seed + 1) / 8 - 16;
                        uint8_t* vu = chroma + (fy / 2) * W + fx;
                        vu[0] = Clamp8(s.v + c);
                        vu[1] = Clamp8(s.u - c);
                    }
                }
            }
        }
        return mFrame;
    }

private:
    std::vector<uint8_t> mBackY;
    std::vector<uint8_t> mBackC;
    std::vector<uint8_t> mFrame;
};

// ---- The executor, watched ----

template <typename T>
T ReadAt(uint64_t address, int64_t index)
{
    T value;
    memcpy(&value,
           reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)) +
               index * static_cast<int64_t>(sizeof(T)),
           sizeof(T));
    return value;
}

const uint8_t* BytesAt(uint64_t address, size_t offset)
{
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)) + offset;
}

// Forwards to the CPU executor and folds its inputs and outputs into the
// digests.
class DigestExecutor : public KelExecutor {
public:
    DigestExecutor(std::shared_ptr<tkhost::CpuKelExecutor> inner, Digests* digests, bool patches)
        : mInner(std::move(inner)), mDigests(digests)
    {
        if (patches) {
            mSampler.reset(new tkhost::PatchSampler());
            mPatch.reset(new tkhost::RgbPatch());
        }
    }

    int32_t Execute(int32_t op, std::vector<KelParam>* params) override
    {
        ++calls;
        const int32_t result = mInner->Execute(op, params);
        if (result != 0) {
            ++failures;
            return result;
        }
        const std::vector<KelParam>& p = *params;
        const int32_t count = ReadAt<int32_t>(p[8].addr, 0);
        const bool nv12 = ReadAt<int32_t>(p[9].addr, 0) == 1;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t mode = ReadAt<int32_t>(p[6].addr, k);
            const int32_t scales = mode == KEL_MODE_DETECT_MULTISCALE ? 3 : 1;
            Add(CROPS, &mode, sizeof(mode));
            for (int32_t s = 0; s < scales; ++s) {
                const KelCropInfo crop = ReadAt<KelCropInfo>(p[10 + 2 * s].addr, k);
                const float ratio = ReadAt<float>(p[11 + 2 * s].addr, k);
                Add(CROPS, &crop, sizeof(crop));
                Add(CROPS, &ratio, sizeof(ratio));
                if (mSampler != nullptr) {
                    const tkhost::YuvFrame frame = {BytesAt(p[7].addr, 0), crop.srcWidth,
                                                    crop.srcHeight, nv12};
                    mSampler->Sample(frame, crop, ratio, mPatch.get());
                    Add(PATCHES, mPatch->r, sizeof(float) * tkhost::PATCH_PIXELS);
                    Add(PATCHES, mPatch->g, sizeof(float) * tkhost::PATCH_PIXELS);
                    Add(PATCHES, mPatch->b, sizeof(float) * tkhost::PATCH_PIXELS);
                }
                Add(SPECTRA, BytesAt(p[16 + s].addr, k * SPECTRUM_BYTES), SPECTRUM_BYTES);
            }
            if (mode == KEL_MODE_TRAIN) {
                ++trainings;
                Add(FEATURES, BytesAt(p[19].addr, k * FEATURE_BYTES), FEATURE_BYTES);
                Add(ENERGIES, BytesAt(p[20].addr, k * sizeof(float)), sizeof(float));
            } else {
                ++detections;
            }
        }
        return 0;
    }

    int32_t calls = 0;
    int32_t failures = 0;
    int32_t trainings = 0;
    int32_t detections = 0;

private:
    void Add(Part part, const void* data, size_t bytes)
    {
        mDigests->part[part].Add(data, bytes);
        mDigests->frame[part].Add(data, bytes);
    }

    std::shared_ptr<tkhost::CpuKelExecutor> mInner;
    Digests* mDigests;
    std::unique_ptr<tkhost::PatchSampler> mSampler;
    std::unique_ptr<tkhost::RgbPatch> mPatch;
};

// ---- Checks ----

double IoU(const TKRect& a, const TKRect& b)
{
    const double x0 = a.left > b.left ? a.left : b.left;
    const double y0 = a.top > b.top ? a.top : b.top;
    const double x1 = a.left + a.width < b.left + b.width ? a.left + a.width : b.left + b.width;
    const double y1 = a.top + a.height < b.top + b.height ? a.top + a.height : b.top + b.height;
    const double inter = (x1 > x0 ? x1 - x0 : 0.0) * (y1 > y0 ? y1 - y0 : 0.0);
    const double uni =
        static_cast<double>(a.width) * a.height + static_cast<double>(b.width) * b.height - inter;
    return uni > 0.0 ? inter / uni : 0.0;
}

struct LogCounts {
    int32_t libraryErrors = 0;
    int32_t executorLines = 0;
};

void CountLibraryLine(xq::log::Level level, const xq::log::Label& /*label*/, const char* text,
                      void* context)
{
    if (level == xq::log::Level::Error) {
        LogCounts* counts = static_cast<LogCounts*>(context);
        if (counts->libraryErrors++ < 5) {
            fprintf(stderr, "library error: %s\n", text);
        }
    }
}

void CountExecutorLine(const char* line, void* context)
{
    LogCounts* counts = static_cast<LogCounts*>(context);
    if (counts->executorLines++ < 5) {
        fprintf(stderr, "executor: %s\n", line);
    }
}

void AddRecords(const TKTrackInfo& info, Digests* digests)
{
    tkdigest::AddRecords(info, &digests->part[RECORDS]);
    tkdigest::AddRecords(info, &digests->frame[RECORDS]);
}

int Run(int32_t frames, bool patches, bool dump, const char* expected)
{
    LogCounts logs;
    xq::log::SetSink(CountLibraryLine, &logs);
    tkhost::SetLogCallback(CountExecutorLine, &logs);

    Digests digests;
    SceneMaker scene;
    std::unique_ptr<tkhost::KelBufferPool> pool = tkhost::KelBufferPool::Create(W, H);
    std::shared_ptr<tkhost::CpuKelExecutor> cpu = tkhost::CpuKelExecutor::Create();
    if (pool == nullptr || cpu == nullptr) {
        fprintf(stderr, "cannot allocate the buffers and the CPU executor\n");
        return 1;
    }
    auto executor = std::make_shared<DigestExecutor>(cpu, &digests, patches);
    if (CreateMultiTrackingAlgo() != 0 || StartMultiTrackingAlgo() != 0) {
        fprintf(stderr, "the library cannot be created (is tracking switched on in %s?)\n",
                MULTITRACK_CONFIG_PATH);
        DestroyMultiTrackingAlgo();
        return 1;
    }

    std::unique_ptr<TKParamIn> in(new TKParamIn());
    std::unique_ptr<TKParamOut> out(new TKParamOut());
    int32_t refused = 0;
    int32_t reported = 0;
    int32_t onSquare = 0;
    int32_t seen[SQUARES] = {};
    double worst = 1.0;
    for (int32_t t = 0; t < frames; ++t) {
        const std::vector<uint8_t>& frame = scene.Frame(t);
        *in = TKParamIn{};
        in->width = W;
        in->height = H;
        in->frameData = frame.data();
        in->aiodBuffer = frame.data();
        in->aiodWidth = W;
        in->aiodHeight = H;
        in->streamType = 0;
        in->zoomRatio = 1.0f;
        if (t < 2 || t % DETECTION_PERIOD == 0) {
            in->odInfo.num = SQUARES;
            for (int32_t i = 0; i < SQUARES; ++i) {
                in->odInfo.rslt[i].rect = Truth(i, t);
                in->odInfo.rslt[i].label = SQUARES_OF_SCENE[i].label;
            }
        }
        in->lastTrackerOut = out->trackInfo;
        pool->Attach(in.get());
        in->kelExecutor = executor;
        *out = TKParamOut{};
        if (ProcessMultiTrackingAlgo(in.get(), out.get()) != 0) {
            ++refused;
        }
        const TKTrackInfo& info = out->trackInfo;
        AddRecords(info, &digests);
        for (int32_t k = 0; k < info.num && k < TK_MAX_OD_NUM; ++k) {
            double best = 0.0;
            int32_t which = 0;
            for (int32_t i = 0; i < SQUARES; ++i) {
                const double iou = IoU(info.rslt[k].rect, Truth(i, t));
                if (iou > best) {
                    best = iou;
                    which = i;
                }
            }
            ++reported;
            worst = best < worst ? best : worst;
            if (best > 0.5) {
                ++onSquare;
                ++seen[which];
            }
        }
        if (dump) {
            printf("frame %d: %d boxes", t, info.num);
            for (int32_t p = 0; p < PARTS; ++p) {
                if (p == PATCHES && !patches) {
                    continue;
                }
                printf(" %s %016" PRIx64, PART_NAMES[p], digests.frame[p].Value());
                digests.frame[p] = Fnv();
            }
            for (int32_t k = 0; k < info.num && k < TK_MAX_OD_NUM; ++k) {
                const TKTrackRslt& r = info.rslt[k];
                printf(" | id %u label %d type %d rect %d %d %d %d conf %a", r.trackId, r.label,
                       r.trackType, r.rect.left, r.rect.top, r.rect.width, r.rect.height,
                       static_cast<double>(r.confidence));
            }
            printf("\n");
        }
    }
    StopMultiTrackingAlgo();
    DestroyMultiTrackingAlgo();
    xq::log::SetSink(nullptr, nullptr);
    tkhost::SetLogCallback(nullptr, nullptr);

    Fnv all;
    printf(
        "%d frames of %d x %d, %d executor calls (%d training, %d detection positions), "
        "%d boxes reported\n",
        frames, W, H, executor->calls, executor->trainings, executor->detections, reported);
    for (int32_t p = 0; p < PARTS; ++p) {
        if (p == PATCHES && !patches) {
            continue;
        }
        const uint64_t value = digests.part[p].Value();
        all.AddValue(value);
        printf("  %-9s %016" PRIx64 "\n", PART_NAMES[p], value);
    }
    printf("  digest %016" PRIx64 "\n", all.Value());
    printf("boxes on a square (IoU > 0.5): %d of %d, worst IoU %.3f; frames per square:", onSquare,
           reported, worst);
    for (int32_t i = 0; i < SQUARES; ++i) {
        printf(" %d", seen[i]);
    }
    printf("\n");

    // The committed values hold for the default run only: --frames and
    // --patches change what is digested.
    const bool compare = expected != nullptr && frames == DEFAULT_FRAMES && !patches;
    bool ok = tkdigest::ReportDigest(compare ? expected : nullptr, "executor-records",
                                     digests.part[RECORDS].Value());
    ok = tkdigest::ReportDigest(compare ? expected : nullptr, "executor-digest", all.Value()) && ok;
    auto fail = [&ok](const std::string& why) {
        fprintf(stderr, "FAILED: %s\n", why.c_str());
        ok = false;
    };
    if (refused != 0) {
        fail(std::to_string(refused) + " frames refused");
    }
    if (executor->failures != 0 || logs.executorLines != 0) {
        fail(std::to_string(executor->failures) + " executor calls failed");
    }
    if (logs.libraryErrors != 0) {
        fail(std::to_string(logs.libraryErrors) + " library error lines");
    }
    if (executor->trainings == 0 || executor->detections == 0) {
        fail("the executor never trained or never detected");
    }
    if (reported == 0 || onSquare * 10 < reported * 9) {
        fail("fewer than nine in ten boxes on a square");
    }
    for (int32_t i = 0; i < SQUARES; ++i) {
        if (seen[i] * 10 < frames * 8) {
            fail("square " + std::to_string(i) + " reported on fewer than 8 in 10 frames");
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int32_t frames = DEFAULT_FRAMES;
    bool patches = false;
    bool dump = false;
    const char* expected = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--patches") == 0) {
            patches = true;
        } else if (strcmp(argv[i], "--dump") == 0) {
            dump = true;
        } else if (strcmp(argv[i], "--expect") == 0 && i + 1 < argc) {
            expected = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--frames N] [--patches] [--dump] [--expect FILE]\n",
                    argv[0]);
            return 2;
        }
    }
    if (frames <= 0) {
        fprintf(stderr, "--frames must be above 0\n");
        return 2;
    }
    return Run(frames, patches, dump, expected);
}
