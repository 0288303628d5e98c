/*
 * Builds the named conformance cases, runs them on an executor, and carries the results between
 * processes in a binary file. A case is a list of steps whose setup functions fill a Workspace,
 * the set of input and output buffers that the parameter block points to. RunCase replays the
 * steps for several rounds on one executor and one Workspace, so buffer contents persist from call
 * to call while the block is rebuilt each time. Detection steps first train a model with the CPU
 * executor on an identically painted frame. All inputs are deterministic, which lets two processes
 * prove by digest that they ran the same calls.
 */
#include "tools/conformance/case_set.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TK_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Covers compilers that announce a sanitizer by macro instead of __has_feature. Defining the name
// twice is legal because both definitions are identical.
#define TK_HEAP_FROM_SANITIZER 1
#endif
#if defined(TK_HEAP_FROM_SANITIZER)
// The sanitizer runtime's own count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/cpu_kel_executor.h"
#include "host/kel_buffer_pool.h"
#include "host/kel_tables.h"
#include "target/tracking_types.h"
#include "tracker/crop_geometry.h"
#include "tracker/multi_tracker.h"
#include "tracker/tracker_input.h"

namespace tkconformance {
namespace {

using Tracking::SCALE_FACTORS;
using Tracking::SCALE_NUM;

constexpr size_t FEATURE_BYTES = KEL_FEATURE_BYTES;
constexpr uint32_t RESULTS_MAGIC = 0x4B434B54u;  // "TKCK"

// The 64-bit FNV-1a step: xor the byte, then multiply. The running hash is passed in, so several
// buffers can be chained into one digest.
uint64_t Fnv(uint64_t hash, const uint8_t* data, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        hash = (hash ^ data[i]) * 0x100000001b3ull;
    }
    return hash;
}

// Bytes of heap in use in this process: what the sanitizer's allocator
// holds under a sanitizer, else glibc's count of all arenas and of the
// blocks it mapped on their own. 0 where neither can tell.
int64_t HeapInUse()
{
#if defined(TK_HEAP_FROM_SANITIZER)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    // mallinfo2 arrived in glibc 2.33 with size_t fields; the int fields of the older mallinfo
    // wrap on large heaps.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

// A textured scene: smooth shading, blocks of several contrasts, a ring and
// a fine grating (gradients in every direction and at several strengths),
// mild noise; the two chroma samples of a pair differ, so reading NV12 as
// NV21 changes the colours.
void PaintFrame(uint8_t* frame, int32_t width, int32_t height)
{
    // The seed is fixed so that each Workspace of the same size gets the same picture. The digest
    // comparison and the models trained in a scratch Workspace both depend on this.
    uint32_t state = 12345u;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>(state >> 27) - 16;  // -16 .. 15
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            double v = 120.0 + 45.0 * std::sin(x / 13.0 + y / 29.0);
            // Blocks are 24 pixels wide, and those whose column and row numbers add up to a
            // multiple of 3 are shifted. Pixel (72, 0) is in column 3, row 0, so it gets +60;
            // pixel (48, 24) is in column 2, row 1, so it gets -50.
            if ((x / 24 + y / 24) % 3 == 0 && x > 40 && x < width - 60) {
                v += ((x / 24) % 2 ? 60.0 : -50.0);
            }
            double dx = x - width * 0.6;
            double dy = y - height * 0.45;
            double r = std::sqrt(dx * dx + dy * dy);
            if (r > 30.0 && r < 42.0) {
                v = 235.0;
            }
            if (x > width / 5 && x < width / 5 + 40 && y > height / 2) {
                v = 128.0 + 70.0 * std::sin((x + 2 * y) * 0.9);
            }
            v += noise() * 0.5;
            // With these amplitudes v stays between 17 and 242.5, so the clamp does not act; it
            // keeps the cast to a byte in range if someone raises a contrast.
            frame[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
        }
    }
    uint8_t* chroma = frame + static_cast<size_t>(width) * height;
    for (int32_t y = 0; y < height / 2; ++y) {
        for (int32_t x = 0; x < width / 2; ++x) {
            double a = 128.0 + 50.0 * std::sin(x / 7.0) + ((y / 16) % 2 ? 20.0 : -20.0);
            double b = 128.0 + 45.0 * std::cos(y / 9.0 + x / 31.0);
            // Each chroma row is as long as a luma row, since it holds width / 2 pairs. The
            // samples stay within 58 to 198 and need no clamp.
            uint8_t* pair = chroma + static_cast<size_t>(y) * width + 2 * x;
            pair[0] = static_cast<uint8_t>(std::lround(a));
            pair[1] = static_cast<uint8_t>(std::lround(b));
        }
    }
}

// A target as the tracker holds it: a square box and the window scale.
struct Target {
    float cx;
    float cy;
    float side;
    float windowScale;
};

// The box is held by its centre, so growing it leaves the centre in place. The window grows along
// with it, as PutCrop multiplies the side by the unchanged windowScale.
Target Moved(Target t, float dx, float dy, float grow = 1.0f)
{
    return {t.cx + dx, t.cy + dy, t.side * grow, t.windowScale};
}

// Descriptor and ratio of one scale at position k, as the tracker's crop
// preparation writes them.
void PutCrop(Workspace& ws, int32_t k, const Target& t, int32_t scale)
{
    // The window shares the box's centre. For MEDIUM at a scale factor of 1, the box starts at
    // (176, 106) with side 48, and the window is 96 wide and starts at (152, 82).
    const float factor = t.windowScale * SCALE_FACTORS[scale];
    Tracking::TrackingRoi box = {t.cx - t.side * 0.5f, t.cy - t.side * 0.5f, t.side, t.side};
    Tracking::TrackingRoi window;
    window.width = factor * box.width;
    window.height = factor * box.height;
    window.x = box.x + box.width * 0.5f - window.width * 0.5f;
    window.y = box.y + box.height * 0.5f - window.height * 0.5f;
    Tracking::TrackerInput input;
    input.width = ws.Width();
    input.height = ws.Height();
    Tracking::CropGeometry feature;
    feature.Create(96, 4);
    // The format is read from the workspace, so the stream flag has to be set before any crop is
    // written; Train, Detect and TrainedModel all do so first.
    const int32_t format =
        ws.StreamFlag() == KEL_STREAM_FLAG_NV12 ? KEL_FORMAT_NV12 : KEL_FORMAT_NV21;
    Tracking::TrackerFrame patch = {feature.mDstWidth, feature.mDstHeight, format};
    int32_t crop[12];
    float ratio = 0.0f;
    feature.DescribeCrop(input, window, patch, crop, ratio);
    // Position k is found by the descriptor's size, while the copy moves the 48 bytes of the
    // array. A change to the layout of KelCropInfo must be carried over to this array.
    memcpy(ws.Entry(KelCropEntry(scale)) + k * sizeof(KelCropInfo), crop, sizeof(crop));
    memcpy(ws.Entry(KelRatioEntry(scale)) + k * sizeof(float), &ratio, sizeof(ratio));
}

void PutMode(Workspace& ws, int32_t k, int32_t mode)
{
    memcpy(ws.Entry(KEL_ENTRY_MODE) + k * sizeof(int32_t), &mode, sizeof(mode));
}

// Training fills the first scale's crop and ratio; the other scales' entries keep whatever an
// earlier step left there.
void PutTrain(Workspace& ws, int32_t k, const Target& t)
{
    PutMode(ws, k, KEL_MODE_TRAIN);
    PutCrop(ws, k, t, 0);
}

struct Model {
    std::vector<float> features;
    float energy = 0.0f;
};

// The CPU executor's training at `t`: what the library stores as the model.
Model TrainedModel(int32_t width, int32_t height, int32_t streamFlag, const Target& t)
{
    // A separate Workspace keeps the training from disturbing the caller's entries. Its frame
    // matches the caller's because both are painted from the same seed at the same size.
    Workspace scratch(width, height);
    scratch.ResetBlock();
    scratch.StreamFlag() = streamFlag;
    scratch.Count() = 1;
    PutTrain(scratch, 0, t);
    Model model;
    // If the CPU executor cannot be created or refuses, the model stays all zero with energy 0,
    // and no error is reported here. The vector must hold at least FEATURE_BYTES, as the copy
    // below does not check.
    model.features.assign(Tracking::FEATURE_SET_FLOATS, 0.0f);
    std::shared_ptr<tkhost::CpuKelExecutor> cpu = tkhost::CpuKelExecutor::Create();
    if (cpu && cpu->Execute(KEL_OP_MULTI_TRACK, &scratch.Block()) == 0) {
        memcpy(model.features.data(), scratch.Entry(KEL_ENTRY_FEATURES), FEATURE_BYTES);
        memcpy(&model.energy, scratch.Entry(KEL_ENTRY_FEATURE_ENERGY), sizeof(float));
    }
    return model;
}

// Mode 1 or 3 at position k: the model trained at `trained`, the patch at
// `now` (three scales for mode 3).
void PutDetect(Workspace& ws, int32_t k, const Target& trained, const Target& now, int32_t mode)
{
    // This trains anew each time the step runs. RunCase calls setup before it reads the heap
    // count, so these allocations are not charged to the executor under test.
    Model model = TrainedModel(ws.Width(), ws.Height(), ws.StreamFlag(), trained);
    memcpy(ws.Entry(KEL_ENTRY_MODEL) + k * FEATURE_BYTES, model.features.data(), FEATURE_BYTES);
    memcpy(ws.Entry(KEL_ENTRY_MODEL_ENERGY) + k * sizeof(float), &model.energy, sizeof(float));
    PutMode(ws, k, mode);
    const int32_t scales = mode == KEL_MODE_DETECT_MULTISCALE ? SCALE_NUM : 1;
    for (int32_t s = 0; s < scales; ++s) {
        PutCrop(ws, k, now, s);
    }
}

// Targets in a 352 x 288 frame.
const Target SMALL = {176.0f, 144.0f, 22.0f, 2.0f};         // 44-pixel window: upscaled
const Target MEDIUM = {200.0f, 130.0f, 48.0f, 2.0f};        // 96-pixel window
const Target LARGE = {176.0f, 144.0f, 100.0f, 2.5f};        // 250-pixel window: downscaled
// The 120-pixel window starts at (-38, -42).
const Target TOP_LEFT = {22.0f, 18.0f, 60.0f, 2.0f};        // window over the left and top edges
// The 89.6-pixel window ends at about (374.8, 314.8), beyond 352 x 288.
const Target BOTTOM_RIGHT = {330.0f, 270.0f, 56.0f, 1.6f};  // over the right and bottom edges
// The 80-pixel window spans x from -200 to -120.
const Target OUTSIDE = {-160.0f, 80.0f, 40.0f, 2.0f};       // window wholly left of the frame
// The 100-pixel window starts at y = 370, below the last row at 287.
const Target BELOW = {120.0f, 420.0f, 40.0f, 2.5f};         // wholly below the frame

// The targets are captured by value because the step outlives this call. There may be at most
// CAPACITY of them: the Put functions write at position k without a bounds check.
Step Train(std::vector<Target> targets, int32_t streamFlag)
{
    Step step;
    step.setup = [targets, streamFlag](Workspace& ws) {
        ws.StreamFlag() = streamFlag;
        ws.Count() = static_cast<int32_t>(targets.size());
        for (size_t k = 0; k < targets.size(); ++k) {
            PutTrain(ws, static_cast<int32_t>(k), targets[k]);
        }
    };
    return step;
}

struct DetectRequest {
    Target trained;
    Target now;
    int32_t mode;
};

Step Detect(std::vector<DetectRequest> requests, int32_t streamFlag)
{
    Step step;
    step.setup = [requests, streamFlag](Workspace& ws) {
        ws.StreamFlag() = streamFlag;
        ws.Count() = static_cast<int32_t>(requests.size());
        for (size_t k = 0; k < requests.size(); ++k) {
            PutDetect(ws, static_cast<int32_t>(k), requests[k].trained, requests[k].now,
                      requests[k].mode);
        }
    };
    return step;
}

// A valid three-scale detection, then `breakIt` spoils one thing of it.
Step Refused(std::function<void(Workspace&)> breakIt)
{
    // The base is a multiscale detection so that entries of the other scales, such as the ratio at
    // 0.926, are in use and spoiling them matters.
    Step step = Detect({{MEDIUM, Moved(MEDIUM, 5.0f, -3.0f), KEL_MODE_DETECT_MULTISCALE}}, 0);
    std::function<void(Workspace&)> valid = step.setup;
    step.setup = [valid, breakIt](Workspace& ws) {
        // The spoiling has to come second, because the valid setup rewrites count, flag, mode,
        // model and crops and would undo it. For the same reason, damage to those entries does not
        // build up over rounds.
        valid(ws);
        breakIt(ws);
    };
    step.refusal = true;
    return step;
}

// Changes one int32 field of the first scale's descriptor at position 0, the one position a
// refused step uses.
void SetCropField(Workspace& ws, size_t offset, int32_t value)
{
    memcpy(ws.Entry(KEL_ENTRY_CROP) + offset, &value, sizeof(value));
}

std::vector<Case> BuildSet()
{
    const int32_t NV21 = 0;
    const int32_t NV12 = 1;
    const int32_t M1 = KEL_MODE_DETECT;
    const int32_t M3 = KEL_MODE_DETECT_MULTISCALE;
    std::vector<Case> set;
    // Names are the keys of FindCase, which returns the first match, so each must be unique.
    auto add = [&set](const char* name, const char* what, std::vector<Step> steps) {
        Case c;
        c.name = name;
        c.what = what;
        c.steps = std::move(steps);
        set.push_back(std::move(c));
    };

    add("train-small", "mode 0, 44-pixel window (upscaled), NV21", {Train({SMALL}, NV21)});
    add("train-small-nv12", "mode 0, 44-pixel window, NV12", {Train({SMALL}, NV12)});
    add("train-large", "mode 0, 250-pixel window (downscaled), NV21", {Train({LARGE}, NV21)});
    add("train-large-nv12", "mode 0, 250-pixel window, NV12", {Train({LARGE}, NV12)});
    add("train-edge-top-left", "mode 0, window over the left and top frame edges",
        {Train({TOP_LEFT}, NV21)});
    add("train-edge-bottom-right", "mode 0, window over the right and bottom edges, NV12",
        {Train({BOTTOM_RIGHT}, NV12)});
    add("train-outside-left", "mode 0, window wholly left of the frame (inverted srcRoi)",
        {Train({OUTSIDE}, NV21)});
    add("train-outside-below", "mode 0, window wholly below the frame", {Train({BELOW}, NV21)});
    add("train-batch", "mode 0 at four positions of one call",
        {Train({SMALL, LARGE, TOP_LEFT, MEDIUM}, NV21)});

    add("detect-still", "mode 1, the patch where the model was trained",
        {Detect({{MEDIUM, MEDIUM, M1}}, NV21)});
    add("detect-moved", "mode 1, the target moved 7 px right and 5 px up",
        {Detect({{MEDIUM, Moved(MEDIUM, 7.0f, -5.0f), M1}}, NV21)});
    add("detect-moved-nv12", "mode 1, moved, NV12",
        {Detect({{MEDIUM, Moved(MEDIUM, -6.0f, 4.0f), M1}}, NV12)});
    add("detect-scales", "mode 3, moved and grown 8 %",
        {Detect({{MEDIUM, Moved(MEDIUM, 4.0f, 3.0f, 1.08f), M3}}, NV21)});
    add("detect-scales-nv12", "mode 3, moved and shrunk, NV12",
        {Detect({{LARGE, Moved(LARGE, -9.0f, 6.0f, 0.93f), M3}}, NV12)});
    add("detect-scales-small", "mode 3, 44-pixel window",
        {Detect({{SMALL, Moved(SMALL, 2.0f, 2.0f), M3}}, NV21)});
    add("detect-scales-edge", "mode 3, window over the frame edges",
        {Detect({{TOP_LEFT, Moved(TOP_LEFT, -5.0f, -4.0f), M3}}, NV21)});
    add("detect-scales-outside", "mode 3, window wholly outside the frame",
        {Detect({{OUTSIDE, Moved(OUTSIDE, 3.0f, 0.0f), M3}}, NV21)});
    add("detect-batch", "modes 1 and 3 mixed at three positions",
        {Detect({{MEDIUM, Moved(MEDIUM, 3.0f, 0.0f), M1},
                 {LARGE, Moved(LARGE, 0.0f, -8.0f), M3},
                 {BOTTOM_RIGHT, Moved(BOTTOM_RIGHT, 4.0f, 2.0f), M3}},
                NV21)});
    add("detect-capacity", "mode 3 at all six positions",
        {Detect({{SMALL, Moved(SMALL, 1.0f, 1.0f), M3},
                 {MEDIUM, Moved(MEDIUM, -2.0f, 3.0f), M3},
                 {LARGE, Moved(LARGE, 5.0f, 5.0f), M3},
                 {TOP_LEFT, Moved(TOP_LEFT, 2.0f, 2.0f), M3},
                 {BOTTOM_RIGHT, Moved(BOTTOM_RIGHT, -3.0f, -1.0f), M3},
                 {OUTSIDE, Moved(OUTSIDE, 1.0f, 1.0f), M3}},
                NV21)});

    // The library's own sequence on one executor: tables refreshed on the
    // first call only, the model entries refreshed (and changed) on each.
    Step keep = Detect({{MEDIUM, Moved(MEDIUM, 4.0f, 1.0f), M3}}, NV21);
    // Mode and model both differ from the step before, so an executor that held on to the earlier
    // model would give a wrong spectrum here.
    Step other = Detect({{SMALL, Moved(SMALL, -2.0f, 3.0f), M1}}, NV21);
    add("sequence-refresh",
        "train, then two detections with other models; tables refreshed on the first call only",
        {Train({MEDIUM}, NV21), keep, other, Train({LARGE}, NV12)});
    Step empty;
    // The result must still be 0: CompareCase treats the call as accepted but expects all outputs
    // to keep their fill.
    empty.setup = [](Workspace& ws) { ws.Count() = 0; };
    add("count-zero", "a block with no position: returns 0, writes nothing", {empty});

    // Refusals: the result must be non-zero and no output written.
    add("refuse-operation", "operation code 4",
        {Refused([](Workspace& ws) { ws.Op() = KEL_OP_MULTI_TRACK - 1; })});
    // Shortens the block vector itself; ResetBlock restores its length before the next call.
    add("refuse-block-size", "a block of 20 entries",
        {Refused([](Workspace& ws) { ws.Block().pop_back(); })});
    // Clears the address in the block, not the Workspace's own pointer, so ClearOutputs and the
    // capture of outputs still reach the buffer.
    add("refuse-null-output", "entry 16 at address 0",
        {Refused([](Workspace& ws) { ws.Block()[KEL_ENTRY_SPECTRUM].addr = 0; })});
    add("refuse-short-output", "entry 18 4 bytes short of one spectrum",
        {Refused(
            [](Workspace& ws) { ws.Block()[KelSpectrumEntry(2)].size = KEL_SPECTRUM_BYTES - 4; })});
    // One position is in use, so a size of exactly one feature set would do, and this lies just
    // below that limit. The buffer keeps its real size; the block merely claims less.
    add("refuse-short-model", "entry 0 one float short of one feature set",
        {Refused([](Workspace& ws) {
            ws.Block()[KEL_ENTRY_MODEL].size = static_cast<int32_t>(FEATURE_BYTES) - 4;
        })});
    add("refuse-negative-count", "count -1", {Refused([](Workspace& ws) { ws.Count() = -1; })});
    // The declared sizes still fit CAPACITY positions, so the count alone is wrong.
    add("refuse-count-over-capacity", "count 7 with buffers for 6",
        {Refused([](Workspace& ws) { ws.Count() = CAPACITY + 1; })});
    add("refuse-mode", "mode 2", {Refused([](Workspace& ws) { PutMode(ws, 0, 2); })});
    add("refuse-stream-flag", "stream flag 2",
        {Refused([](Workspace& ws) { ws.StreamFlag() = 2; })});
    // One pixel less than the real width still fits the frame buffer, which leaves oddness as the
    // fault; for a width of 352 it gives 351.
    add("refuse-odd-frame", "descriptor frame width odd", {Refused([](Workspace& ws) {
            SetCropField(ws, offsetof(KelCropInfo, srcWidth), ws.Width() - 1);
        })});
    add("refuse-tiny-frame", "descriptor frame of 2 x 2 pixels", {Refused([](Workspace& ws) {
            SetCropField(ws, offsetof(KelCropInfo, srcWidth), 2);
            SetCropField(ws, offsetof(KelCropInfo, srcHeight), 2);
        })});
    add("refuse-frame-beyond-entry-7", "descriptor frame twice as wide as entry 7 holds",
        {Refused([](Workspace& ws) {
            SetCropField(ws, offsetof(KelCropInfo, srcWidth), 2 * ws.Width());
        })});
    add("refuse-patch-size", "patch 96 x 96", {Refused([](Workspace& ws) {
            SetCropField(ws, offsetof(KelCropInfo, dstWidth), 96);
            SetCropField(ws, offsetof(KelCropInfo, dstHeight), 96);
        })});
    // A NaN makes ordered comparisons false, so a test such as ratio <= 0 does not catch it.
    add("refuse-ratio-nan", "resize ratio NaN at scale 0.926", {Refused([](Workspace& ws) {
            float nan = std::nanf("");
            memcpy(ws.Entry(KelRatioEntry(1)), &nan, sizeof(nan));
        })});
    add("refuse-ratio-negative", "resize ratio -1", {Refused([](Workspace& ws) {
            float negative = -1.0f;
            memcpy(ws.Entry(KEL_ENTRY_RATIO), &negative, sizeof(negative));
        })});
    add("refuse-tables-unfilled", "table 3 zero (never filled) with refresh 1",
        {Refused([](Workspace& ws) {
            // Tables are filled in the Workspace constructor and not by any step, so this one
            // stays zero for the rest of the case. Other cases are unaffected, as each run has its
            // own Workspace.
            memset(ws.Entry(KEL_ENTRY_FEATURE_TABLE), 0, KEL_FEATURE_TABLE_BYTES);
        })});
    return set;
}

}  // namespace

// Gives each pool buffer its own mapping with an inaccessible page on both sides, so that an
// overrun faults at once instead of silently hitting a neighbour.
Workspace::Workspace(int32_t width, int32_t height) : mWidth(width), mHeight(height)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        const int32_t entry = tkhost::KelBufferPool::EntryOfSlot(slot);
        const size_t bytes = tkhost::KelBufferPool::SlotBytes(slot, width, height);
        // [guard page][data pages, the buffer at their end][guard page]
        const size_t aligned = (bytes + 63) / 64 * 64;
        // With 4096-byte pages, a 24-byte buffer is rounded to 64, gets one data page and starts
        // 4032 bytes into it. The start is thus 64-byte aligned, and accesses from 64 bytes past
        // it hit the guard page; the 40 bytes of padding between are not trapped.
        const size_t data = (aligned + page - 1) / page * page;
        const size_t total = data + 2 * page;
        void* mapping = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        uint8_t* first = mapping != MAP_FAILED ? static_cast<uint8_t*>(mapping) + page : nullptr;
        if (first == nullptr || mprotect(first, data, PROT_READ | PROT_WRITE) != 0) {
            std::fprintf(stderr, "check-executor: cannot map %zu bytes for entry %d\n", total,
                         entry);
            std::abort();
        }
        mMapping[entry] = mapping;
        mMappingBytes[entry] = total;
        mEntry[entry] = first + data - aligned;
        mCapacity[entry] = static_cast<int32_t>(bytes);
    }
    // These two entries point into the object itself, so a memberwise copy of a Workspace would
    // still refer to the original's scalars.
    mEntry[KEL_ENTRY_COUNT] = reinterpret_cast<uint8_t*>(&mScalars[0]);
    mEntry[KEL_ENTRY_STREAM] = reinterpret_cast<uint8_t*>(&mScalars[1]);
    mCapacity[KEL_ENTRY_COUNT] = sizeof(int32_t);
    mCapacity[KEL_ENTRY_STREAM] = sizeof(int32_t);
    const int32_t t = KEL_FIRST_TABLE_ENTRY;
    tkhost::FillKelTables(mEntry[t], mCapacity[t], mEntry[t + 1], mCapacity[t + 1], mEntry[t + 2],
                          mCapacity[t + 2], mEntry[t + 3], mCapacity[t + 3]);
    PaintFrame(mEntry[KEL_ENTRY_FRAME], width, height);
    // Comes last because it copies the addresses and capacities set above into the block.
    ResetBlock();
}

Workspace::~Workspace()
{
    for (int32_t entry = 0; entry < BLOCK_ENTRIES; ++entry) {
        if (mMapping[entry] != nullptr) {
            munmap(mMapping[entry], mMappingBytes[entry]);
        }
    }
}

// Rebuilds the block and the operation code, undoing whatever a step did to them. The contents of
// the buffers are left alone.
void Workspace::ResetBlock()
{
    mBlock.assign(BLOCK_ENTRIES, KelParam{});
    for (int32_t e = 0; e < BLOCK_ENTRIES; ++e) {
        KelParam& p = mBlock[e];
        p.addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mEntry[e]));
        // Buffers are numbered from 1, so that 0 marks a scalar entry.
        p.handle = KEL_ENTRIES[e].kind == KEL_KIND_SCALAR ? 0 : e + 1;
        p.size = mCapacity[e];
        p.kind = KEL_ENTRIES[e].kind;
        p.refresh = KEL_ENTRIES[e].refresh;
    }
    mOp = KEL_OP_MULTI_TRACK;
}

void Workspace::ClearOutputs()
{
    for (int32_t e : OUTPUT_ENTRIES) {
        // Four 0xFF bytes read as a float are a NaN, so a position that the executor leaves
        // unwritten shows up as an infinite error when compared.
        memset(mEntry[e], 0xFF, static_cast<size_t>(mCapacity[e]));
    }
}

// Hashes the full capacity of each entry before the first output, unused positions included, so a
// stray write beyond the count is noticed too. It goes through the Workspace's own pointers and
// works even when a step has spoiled the block.
uint64_t Workspace::InputDigest() const
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int32_t e = 0; e < KEL_ENTRY_SPECTRUM; ++e) {
        hash = Fnv(hash, mEntry[e], static_cast<size_t>(mCapacity[e]));
    }
    return hash;
}

const std::vector<Case>& CaseSet()
{
    // Built on the first call and constant afterwards, so the pointers FindCase hands out stay
    // valid until the program ends.
    static const std::vector<Case> set = BuildSet();
    return set;
}

const Case* FindCase(const std::string& name)
{
    for (const Case& c : CaseSet()) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

int32_t RoundsOf(const Case& c)
{
    // Taking at least 1 avoids a division by zero for a case without steps.
    const int32_t steps = std::max<int32_t>(1, static_cast<int32_t>(c.steps.size()));
    // Rounds up to whole rounds: if LEAST_CALLS were 10, a case of 4 steps would need 13 / 4 = 3
    // rounds, which makes 12 calls.
    return std::max(LEAST_ROUNDS, (LEAST_CALLS + steps - 1) / steps);
}

std::vector<StepResult> RunCase(const Case& c, KelExecutor* executor)
{
    Workspace ws(c.width, c.height);
    std::vector<StepResult> results;
    const size_t calls = c.steps.size() * static_cast<size_t>(RoundsOf(c));
    for (size_t i = 0; i < calls; ++i) {
        ws.ResetBlock();
        // From the second call on, the executor must work from the tables it took on the first.
        // This has to follow ResetBlock, which restores the refresh flags.
        if (i > 0) {
            for (int32_t table = KEL_FIRST_TABLE_ENTRY; table <= KEL_LAST_TABLE_ENTRY; ++table) {
                ws.Block()[table].refresh = 0;
            }
        }
        c.steps[i % c.steps.size()].setup(ws);
        // Wipes the previous call's outputs; otherwise a correct result from an earlier round
        // could hide that this call wrote nothing.
        ws.ClearOutputs();
        StepResult r;
        // Steps may set a count of -1 or CAPACITY + 1 on purpose. The modes are then left empty
        // instead of being read beyond their entry.
        if (ws.Count() > 0 && ws.Count() <= CAPACITY) {
            r.modes.resize(static_cast<size_t>(ws.Count()));
            memcpy(r.modes.data(), ws.Entry(KEL_ENTRY_MODE), r.modes.size() * sizeof(int32_t));
        }
        r.inputDigest = ws.InputDigest();
        // The two readings enclose just the Execute call, so the copies of outputs made below do
        // not count as growth.
        const int64_t heapBefore = HeapInUse();
        r.result = executor->Execute(ws.Op(), &ws.Block());
        r.heapGrowth = HeapInUse() - heapBefore;
        r.inputsKept = ws.InputDigest() == r.inputDigest;
        for (int32_t o = 0; o < OUTPUT_COUNT; ++o) {
            const uint8_t* at = ws.Entry(OUTPUT_ENTRIES[o]);
            // Copies the full capacity rather than the positions in use, so that CompareCase can
            // check all bytes of a refused call for writes.
            r.outputs[o].assign(at, at + ws.Capacity(OUTPUT_ENTRIES[o]));
        }
        results.push_back(std::move(r));
    }
    return results;
}

bool WriteResults(const std::string& path, const std::vector<StepResult>& results)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = true;
    // After the first short write, ok stays false and later calls do nothing, so the result is
    // checked once at the end.
    auto put = [&](const void* data, size_t bytes) {
        ok = ok && std::fwrite(data, 1, bytes, f) == bytes;
    };
    const uint32_t header[3] = {RESULTS_MAGIC, static_cast<uint32_t>(CASE_SET_VERSION),
                                static_cast<uint32_t>(results.size())};
    put(header, sizeof(header));
    for (const StepResult& r : results) {
        const uint8_t kept = r.inputsKept ? 1 : 0;
        // Fields are written one by one in the machine's own byte order, so writer and reader must
        // share it, and ReadResults must follow the same sequence.
        put(&r.result, sizeof(r.result));
        put(&kept, sizeof(kept));
        put(&r.inputDigest, sizeof(r.inputDigest));
        put(&r.heapGrowth, sizeof(r.heapGrowth));
        for (const std::vector<uint8_t>& out : r.outputs) {
            const uint64_t bytes = out.size();
            put(&bytes, sizeof(bytes));
            put(out.data(), out.size());
        }
    }
    // fclose stands first so that it runs even after a failed write; it also flushes, and a full
    // disk may not show until then.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool ReadResults(const std::string& path, std::vector<StepResult>* results)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    bool ok = true;
    auto get = [&](void* data, size_t bytes) { ok = ok && std::fread(data, 1, bytes, f) == bytes; };
    uint32_t header[3] = {};
    get(header, sizeof(header));
    // Results from another version of the case set are rejected. WriteResults does not enforce the
    // limit of 256, so steps times rounds of a case must stay within it.
    ok = ok && header[0] == RESULTS_MAGIC && header[1] == static_cast<uint32_t>(CASE_SET_VERSION) &&
         header[2] <= 256;
    results->clear();
    for (uint32_t i = 0; ok && i < header[2]; ++i) {
        StepResult r;
        uint8_t kept = 0;
        get(&r.result, sizeof(r.result));
        get(&kept, sizeof(kept));
        get(&r.inputDigest, sizeof(r.inputDigest));
        get(&r.heapGrowth, sizeof(r.heapGrowth));
        r.inputsKept = kept != 0;
        for (std::vector<uint8_t>& out : r.outputs) {
            uint64_t bytes = 0;
            get(&bytes, sizeof(bytes));
            // Bounds the length at 64 MiB before the resize, so a damaged file cannot cause a huge
            // allocation.
            ok = ok && bytes <= (64u << 20);
            if (ok) {
                out.resize(bytes);
                get(out.data(), out.size());
            }
        }
        // A record cut short is still appended before the loop stops, so the contents of results
        // mean nothing when false is returned.
        results->push_back(std::move(r));
    }
    std::fclose(f);
    return ok;
}

}  // namespace tkconformance
