/*
 * Checks every batch the tracking library hands to its executor, then fills the outputs with
 * bounded values drawn from the fuzz script. HostBuffers owns or borrows the memory and puts its
 * addresses and handles into the input record, and Execute demands the same ones back in the
 * parameter block. SetFrame must run before the library is called, because the crop and size
 * checks compare with what it stored. A breach ends the process in Fail. A block that passes goes
 * either to the inner executor or to the scripted writer, position by position.
 */
#include "fuzz/fuzz_executor.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace tkfuzz {
namespace {

// Used as rows, columns and the period of the turn table in WritePosition, whose 15 degree steps
// fit only the value 24.
constexpr int32_t CELLS = KEL_FEATURE_CELLS;
constexpr int32_t PLANE = KEL_PLANE_CELLS;  // complex values per spectrum
constexpr int32_t FEATURE_FLOATS = KEL_FEATURE_FLOATS;

// Bytes the library describes for an entry: the buffers are sized for the
// largest frame of a session.
int32_t EntryBytes(int32_t entry)
{
    if (entry == KEL_ENTRY_FRAME) {
        return static_cast<int32_t>(FrameBytes(MAX_SIDE, MAX_SIDE));
    }
    // Sized for a full batch of TARGETS, even when the call carries fewer.
    return static_cast<int32_t>(KelEntryBytes(entry, TARGETS));
}

// Entries hold count values per position, so position 2 with 10 values each begins at element 20.
// Nothing is bounds checked here; Execute must have validated the block and the batch size first.
template <typename T>
T* At(std::vector<KelParam>& params, int32_t entry, int32_t position, size_t count)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(params[entry].addr)) +
           static_cast<size_t>(position) * count;
}

// The state must not be 0, since shifts and xors would then give 0 for ever.
struct Xorshift {
    uint32_t state;
    float Next(float amplitude)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The upper 24 bits fit a float exactly. Divided by 2^23 they span 0 to just under 2, so
        // the result lies in [-amplitude, amplitude).
        return amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
};

}  // namespace

void Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("contract violation: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    abort();
}

size_t SlotBytes(int32_t slot)
{
    return static_cast<size_t>(EntryBytes(KelEntryOfSlot(slot)));
}

uint32_t FrameBytes(int32_t width, int32_t height)
{
    // One and a half bytes per pixel, rounded down: 128 x 128 gives 24576 and 3 x 3 gives 13. Both
    // sides must be positive, as a negative one would wrap in the cast.
    return (static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3u) >> 1;
}

HostBuffers::HostBuffers()
{
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        mOwned[slot].assign(SlotBytes(slot), 0);
        mSlots[slot] = mOwned[slot].data();
        // Different for each slot and never 0, so CheckBlock notices swapped buffers, and a host
        // buffer cannot pass for a tracker scalar.
        mHandles[slot] = 100 + slot;
    }
}

HostBuffers::HostBuffers(const std::array<uint8_t*, TK_KEL_BUFFER_NUM>& slots,
                         const std::array<int32_t, TK_KEL_BUFFER_NUM>& handles)
    : mSlots(slots), mHandles(handles)
{
}

void HostBuffers::Attach(TKParamIn& in) const
{
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        in.kelBuffers[slot] = reinterpret_cast<uintptr_t>(mSlots[slot]);
        in.kelHandles[slot] = mHandles[slot];
    }
}

FuzzExecutor::FuzzExecutor(const HostBuffers& buffers, ByteReader script)
    : mBuffers(buffers), mScript(script)
{
}

void FuzzExecutor::SetFrame(int32_t width, int32_t height)
{
    mWidth = width;
    mHeight = height;
}

void FuzzExecutor::CheckCrop(const KelCropInfo& crop, int32_t position, int32_t scale) const
{
    if (crop.srcHeight != mHeight || crop.srcWidth != mWidth) {
        Fail("crop %d/%d: src %d x %d for a %d x %d frame", position, scale, crop.srcWidth,
             crop.srcHeight, mWidth, mHeight);
    }
    if (crop.dstHeight != KEL_PATCH_SIDE || crop.dstWidth != KEL_PATCH_SIDE) {
        Fail("crop %d/%d: dst %d x %d", position, scale, crop.dstWidth, crop.dstHeight);
    }
    // An executor crops srcRoi out of the frame: it must stay inside it
    // (it may be empty or inverted when the window misses the frame).
    if (crop.srcRoiLeft < 0 || crop.srcRoiTop < 0 || (crop.srcRoiLeft & 1) != 0 ||
        (crop.srcRoiTop & 1) != 0 || crop.srcRoiRight > mWidth || crop.srcRoiBottom > mHeight) {
        // Only the top left corner has to be even. In a 101 x 75 frame [0, 0, 101, 75] passes,
        // while [1, 0, 101, 75] fails.
        Fail("crop %d/%d: srcRoi [%d, %d, %d, %d] in a %d x %d frame", position, scale,
             crop.srcRoiLeft, crop.srcRoiTop, crop.srcRoiRight, crop.srcRoiBottom, mWidth, mHeight);
    }
}

void FuzzExecutor::CheckBlock(const std::vector<KelParam>& params) const
{
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        const KelParam& p = params[KelEntryOfSlot(slot)];
        if (p.addr != reinterpret_cast<uintptr_t>(mBuffers.Slot(slot)) ||
            p.handle != mBuffers.Handle(slot)) {
            Fail("entry %d: not the host's buffer %d", KelEntryOfSlot(slot), slot);
        }
        int32_t entry = KelEntryOfSlot(slot);
        const int32_t kind = KEL_ENTRIES[entry].kind;
        if (p.kind != kind) {
            Fail("entry %d: kind %d", entry, p.kind);
        }
        // The frame entry is left out because its size follows the current frame and not the
        // largest one; it is compared after the loop.
        if (entry != KEL_ENTRY_FRAME && p.size != EntryBytes(entry)) {
            Fail("entry %d: size %d, expected %d", entry, p.size, EntryBytes(entry));
        }
    }
    uint32_t frame = FrameBytes(mWidth, mHeight);
    if (static_cast<uint32_t>(params[KEL_ENTRY_FRAME].size) != frame) {
        Fail("entry 7: size %d for a %d x %d frame", params[KEL_ENTRY_FRAME].size, mWidth, mHeight);
    }
    // These two live in the library's own memory, hence the non-null address with a handle of 0.
    for (int32_t entry : {KEL_ENTRY_COUNT, KEL_ENTRY_STREAM}) {
        const KelParam& p = params[entry];
        if (p.addr == 0 || p.handle != 0 || p.size != KelFixedBytes(entry) ||
            p.kind != KEL_KIND_SCALAR) {
            Fail("entry %d: not a tracker scalar", entry);
        }
    }
}

int32_t FuzzExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    ++mCalls;
    if (op != KEL_OP_MULTI_TRACK) {
        Fail("operation %d", op);
    }
    if (params == nullptr || params->size() != KEL_ENTRY_NUM) {
        Fail("parameter block of %zu entries", params == nullptr ? size_t{0} : params->size());
    }
    std::vector<KelParam>& p = *params;
    CheckBlock(p);
    int32_t count =
        *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(p[KEL_ENTRY_COUNT].addr));
    int32_t flag =
        *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(p[KEL_ENTRY_STREAM].addr));
    // Guards the accesses below: a larger count would lead At past the end of the buffers.
    if (count < 1 || count > TARGETS) {
        Fail("batch of %d targets", count);
    }
    if (flag != 0 && flag != 1) {
        Fail("stream flag %d", flag);
    }
    for (int32_t k = 0; k < count; ++k) {
        int32_t mode = *At<int32_t>(p, KEL_ENTRY_MODE, k, 1);
        if (mode != KEL_MODE_TRAIN && mode != KEL_MODE_DETECT &&
            mode != KEL_MODE_DETECT_MULTISCALE) {
            Fail("position %d: mode %d", k, mode);
        }
        int32_t scales = mode == KEL_MODE_DETECT_MULTISCALE ? 3 : 1;
        for (int32_t s = 0; s < scales; ++s) {
            CheckCrop(*At<KelCropInfo>(p, KelCropEntry(s), k, 1), k, s);
            float ratio = *At<float>(p, KelRatioEntry(s), k, 1);
            // NaN compares false with everything, so the sign test alone would let it through.
            if (!std::isfinite(ratio) || ratio < 0.0f) {
                Fail("position %d scale %d: resize ratio %f", k, s, static_cast<double>(ratio));
            }
        }
    }
    // The inner executor gets the block after the same checks; the script is not read, so no
    // scripted failure occurs.
    if (mInner) {
        return mInner->Execute(op, params);
    }
    // Drawn before the positions, but the outputs are written even when the call is going to
    // return -1, so the library meets a failure with changed buffers.
    bool fails = NextCallFails();
    for (int32_t k = 0; k < count; ++k) {
        WritePosition(p, k, *At<int32_t>(p, KEL_ENTRY_MODE, k, 1), NextPosition());
    }
    return fails ? -1 : 0;
}

bool FuzzExecutor::NextCallFails()
{
    // One value in sixteen fails the call.
    return (mScript.U8() & 0x0f) == 0x0f;
}

PositionScript FuzzExecutor::NextPosition()
{
    PositionScript script;
    script.style = static_cast<Style>(mScript.U8() % static_cast<uint8_t>(Style::Count));
    // Takes a single script byte, and WritePosition then leaves the position's old contents in
    // place.
    if (script.style == Style::Stale) {
        return script;
    }
    // These are the 24 distinct shifts of a 24-cell period; +12 would repeat -12.
    script.dx = mScript.Range(-12, 11);
    script.dy = mScript.Range(-12, 11);
    for (float& gain : script.gains) {
        // 0 reads as 1: the quiet default keeps the peak at full height.
        uint8_t raw = mScript.U8();
        // 128 gives 1.0 and 255 just under 2, so the scales can have peaks of different heights.
        gain = raw == 0 ? 1.0f : static_cast<float>(raw) / 128.0f;
    }
    static const float AMPLITUDES[4] = {1e-4f, 1.0f, 100.0f, 1e4f};
    script.amplitude = AMPLITUDES[mScript.U8() & 3];
    script.seed = mScript.U32();
    return script;
}

void FuzzExecutor::WritePosition(std::vector<KelParam>& params, int32_t position, int32_t mode,
                                 PositionScript script)
{
    Style style = script.style;
    if (style == Style::Stale) {
        return;
    }
    int32_t dx = script.dx;
    int32_t dy = script.dy;
    const float* gains = script.gains;
    float amplitude = script.amplitude;
    Xorshift noise{script.seed | 1u};

    // The value argument counts only for the Clean and Shift styles; Noise and Zero override it.
    auto fill = [&](float* plane, int32_t values, float value) {
        for (int32_t i = 0; i < values; ++i) {
            plane[i] = style == Style::Noise ? noise.Next(amplitude)
                                             : (style == Style::Zero ? 0.0f : value);
        }
    };
    if (mode == KEL_MODE_TRAIN) {
        fill(At<float>(params, KEL_ENTRY_SPECTRUM, position, 2 * PLANE), 2 * PLANE, 0.0f);
        if (style == Style::Clean || style == Style::Shift) {
            auto* spectrum = At<float>(params, KEL_ENTRY_SPECTRUM, position, 2 * PLANE);
            for (int32_t i = 0; i < PLANE; ++i) {
                spectrum[2 * i] = 1.0f;
            }
        }
        float* features = At<float>(params, KEL_ENTRY_FEATURES, position, FEATURE_FLOATS);
        fill(features, FEATURE_FLOATS, 0.5f);
        // Summed from the features just written, so the two outputs agree in every style; a fill
        // of 0.5 adds 0.25 per value.
        float energy = 0.0f;
        for (int32_t i = 0; i < FEATURE_FLOATS; ++i) {
            energy += features[i] * features[i];
        }
        *At<float>(params, KEL_ENTRY_FEATURE_ENERGY, position, 1) = energy;
        return;
    }
    // exp(-2 pi i (r dy + c dx) / 24) moves the response by (dx, dy) cells.
    // Built by symmetry from cos(15 k degrees), so that every platform
    // writes the same bits (libm's sine of pi is not exactly 0).
    static const std::array<std::array<float, 2>, CELLS> TURNS = [] {
        const float quarter[7] = {1.0f, 0.96592583f, 0.86602540f, 0.70710678f,
                                  0.5f, 0.25881905f, 0.0f};
        // Folds the circle onto the table. For k = 8, 120 degrees, q = 8 gives -quarter[4] = -0.5;
        // for k = 20, 300 degrees, the same -0.5 is negated to 0.5.
        auto cosine = [&](int32_t k) {
            k %= CELLS;
            int32_t q = k % 12;
            float v = q <= 6 ? quarter[q] : -quarter[12 - q];
            return k < 12 ? v : -v;
        };
        std::array<std::array<float, 2>, CELLS> turns{};
        for (int32_t k = 0; k < CELLS; ++k) {
            // exp(-2 pi i k / 24) = cos(15 k) - i sin(15 k), sin(x) = cos(x - 90).
            turns[k] = {cosine(k), -cosine(k + 18)};
        }
        return turns;
    }();
    if (style == Style::Clean) {
        dx = 0;
        dy = 0;
    }
    int32_t scales = mode == KEL_MODE_DETECT_MULTISCALE ? 3 : 1;
    for (int32_t s = 0; s < scales; ++s) {
        auto* spectrum = At<float>(params, KelSpectrumEntry(s), position, 2 * PLANE);
        fill(spectrum, 2 * PLANE, 0.0f);
        if (style != Style::Clean && style != Style::Shift) {
            continue;
        }
        for (int32_t r = 0; r < CELLS; ++r) {
            for (int32_t c = 0; c < CELLS; ++c) {
                // The remainder of a negative number is negative in C++, so 24 is added and
                // reduced again: with r = 2, dy = -12, c = 1 and dx = 5 the sum -19 becomes 5.
                int32_t turn = ((r * dy + c * dx) % CELLS + CELLS) % CELLS;
                // Both parts take the same gain, which scales the peak without moving it.
                spectrum[2 * (r * CELLS + c)] = gains[s] * TURNS[turn][0];
                spectrum[2 * (r * CELLS + c) + 1] = gains[s] * TURNS[turn][1];
            }
        }
    }
}

}  // namespace tkfuzz
