/*
 * Plays the part of the kernel executor in tests: it takes a parameter block, keeps a copy of the
 * inputs it saw and writes chosen outputs back through the block's addresses. KelBufferSet owns
 * zeroed memory and hands its addresses to a tracker input. Execute records a call before it
 * writes any output, and the row checks at the end work on such recorded calls to compare frame
 * contents or find newly read rows.
 */
#include "support/scripted_executor.h"

#include "tracker/frame_rows.h"

#include <cmath>
#include <cstring>

namespace tktest {
namespace {

// Limits the loops over targets, since the count they follow is read from the block itself.
constexpr int32_t TARGETS = KEL_TARGET_CAPACITY;

// Fills one target's plane with the same real value. A flat spectrum is the transform of a single
// peak at cell (0, 0), so this stands for a response that has not moved.
void FillSpectrum(std::vector<KelParam>& params, int32_t entry, int32_t position, float value)
{
    auto* plane = EntryAt<Tracking::Complex>(params, entry, position, Tracking::PLANE_SIZE);
    if (plane == nullptr) {
        return;
    }
    for (int32_t i = 0; i < Tracking::PLANE_SIZE; ++i) {
        plane[i] = {value, 0.0f};
    }
}

// value * exp(-2 pi i (k1 dy + k2 dx) / 24): the spectrum of a response
// moved by (dx, dy) cells.
void FillShiftedSpectrum(std::vector<KelParam>& params, int32_t entry, int32_t position,
                         float value, const std::array<int32_t, 2>& shift)
{
    auto* plane = EntryAt<Tracking::Complex>(params, entry, position, Tracking::PLANE_SIZE);
    if (plane == nullptr) {
        return;
    }
    const double PI = 3.14159265358979323846;
    const int32_t n = Tracking::FEATURE_CELLS;
    for (int32_t k1 = 0; k1 < n; ++k1) {
        for (int32_t k2 = 0; k2 < n; ++k2) {
            // shift[0] is dx and goes with the column frequency k2, shift[1] is dy and goes with
            // k1. For value 1 and shift {6, 0}, k1 = 0 and k2 = 1 give an angle of -pi/2, so the
            // cell holds about (0, -1). The cell at k1 = k2 = 0 keeps the plain value whatever the
            // shift.
            double angle = -2.0 * PI * static_cast<double>(k1 * shift[1] + k2 * shift[0]) / n;
            plane[k1 * n + k2] = {static_cast<float>(value * std::cos(angle)),
                                  static_cast<float>(value * std::sin(angle))};
        }
    }
}

// The block's contents as the executor saw them.
void Record(ExecutorCall& call, std::vector<KelParam>& p)
{
    // This copies addresses and sizes, not the memory behind them. The frame bytes and per-target
    // values are therefore copied out below, so later writes to the buffers cannot change the
    // record.
    call.params = p;
    const uint8_t* frame =
        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(p[KEL_ENTRY_FRAME].addr));
    if (frame != nullptr && p[KEL_ENTRY_FRAME].size > 0) {
        call.frame.assign(frame, frame + p[KEL_ENTRY_FRAME].size);
    }
    // Each pass pushes a placeholder where an entry is null, which keeps index k the same target
    // in every list. A missing mode becomes -1. Crops and ratios are taken for all scales,
    // whatever the mode.
    for (int32_t k = 0; k < call.count && k < TARGETS; ++k) {
        const int32_t* mode = EntryAt<int32_t>(p, KEL_ENTRY_MODE, k, 1);
        call.modes.push_back(mode != nullptr ? *mode : -1);
        for (int32_t s = 0; s < KEL_SCALE_NUM; ++s) {
            const KelCropInfo* crop = EntryAt<KelCropInfo>(p, KelCropEntry(s), k, 1);
            const float* ratio = EntryAt<float>(p, KelRatioEntry(s), k, 1);
            call.crops[s].push_back(crop != nullptr ? *crop : KelCropInfo{});
            call.ratios[s].push_back(ratio != nullptr ? *ratio : 0.0f);
        }
        const float* energy = EntryAt<float>(p, KEL_ENTRY_MODEL_ENERGY, k, 1);
        call.energies.push_back(energy != nullptr ? *energy : 0.0f);
        const float* model = EntryAt<float>(p, KEL_ENTRY_MODEL, k, KEL_FEATURE_FLOATS);
        call.modelFirstValues.push_back(model != nullptr ? model[0] : 0.0f);
    }
}

}  // namespace

int32_t EntryOfBuffer(int32_t buffer)
{
    return KelEntryOfSlot(buffer);
}

size_t BufferBytes(int32_t buffer, int32_t width, int32_t height)
{
    return static_cast<size_t>(KelSlotBytes(buffer, width, height));
}

KelBufferSet::KelBufferSet(int32_t width, int32_t height)
{
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        mBuffers[slot].assign(BufferBytes(slot, width, height), 0);
    }
}

// The input receives raw addresses into mBuffers, so this set must outlive every use of the input.
// Handles only need to differ by slot here: slot 3 gets 103.
void KelBufferSet::Attach(TKParamIn& in) const
{
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        in.kelBuffers[slot] = reinterpret_cast<uintptr_t>(mBuffers[slot].data());
        in.kelHandles[slot] = 100 + slot;
    }
}

void KelBufferSet::Attach(Tracking::TrackerInput& in) const
{
    for (int32_t slot = 0; slot < TK_KEL_BUFFER_NUM; ++slot) {
        in.kelBuffers[slot] = reinterpret_cast<uintptr_t>(mBuffers[slot].data());
        in.kelHandles[slot] = 100 + slot;
    }
}

int32_t ScriptedExecutor::Execute(int32_t op, std::vector<KelParam>* params)
{
    ++callCount;
    // Without history the list is emptied on each call, even when recording is off, so it holds at
    // most the latest call.
    if (!keepHistory) {
        calls.clear();
    }
    ExecutorCall call;
    call.op = op;
    // A null block or one of the wrong size is recorded with its op alone, and nothing is written
    // to it.
    if (params == nullptr || params->size() != KEL_ENTRY_NUM) {
        if (recordCalls) {
            calls.push_back(call);
        }
        return result;
    }
    std::vector<KelParam>& p = *params;
    const int32_t* count =
        reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(p[KEL_ENTRY_COUNT].addr));
    const int32_t* flag =
        reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(p[KEL_ENTRY_STREAM].addr));
    call.count = count != nullptr ? *count : 0;
    call.streamFlag = flag != nullptr ? *flag : 0;
    call.frameSize = p[KEL_ENTRY_FRAME].size;
    // Recording has to precede the output loop, or the copy could show scripted results in place
    // of the inputs.
    if (recordCalls) {
        Record(call, p);
        calls.push_back(call);
    }
    // With recording off, this is the local call, which has the op, count, stream flag and frame
    // size but empty per-target lists. A custom handler that reads modes or crops needs
    // recordCalls set.
    const ExecutorCall& seen = recordCalls ? calls.back() : call;
    for (int32_t k = 0; k < seen.count && k < TARGETS; ++k) {
        // A custom handler replaces the scripted output for every target. The return value is
        // result in either case, so a failing result does not stop outputs from being written.
        if (custom) {
            custom(seen, k, p);
            continue;
        }
        const int32_t* mode = EntryAt<int32_t>(p, KEL_ENTRY_MODE, k, 1);
        WriteScripted(p, k, mode != nullptr ? *mode : -1);
    }
    return result;
}

void ScriptedExecutor::WriteScripted(std::vector<KelParam>& p, int32_t position, int32_t mode) const
{
    if (mode == KEL_MODE_TRAIN) {
        FillSpectrum(p, KEL_ENTRY_SPECTRUM, position, trainValue);
        float* features =
            EntryAt<float>(p, KEL_ENTRY_FEATURES, position, Tracking::FEATURE_SET_FLOATS);
        if (features != nullptr) {
            for (int32_t i = 0; i < Tracking::FEATURE_SET_FLOATS; ++i) {
                features[i] = featureValue;
            }
        }
        float* energy = EntryAt<float>(p, KEL_ENTRY_FEATURE_ENERGY, position, 1);
        // The energy is the sum of squares of the features just written: with featureValue 0.5,
        // each float adds 0.25.
        if (energy != nullptr) {
            *energy = featureValue * featureValue * Tracking::FEATURE_SET_FLOATS;
        }
        return;
    }
    // Any mode other than training lands here, including the -1 used for a missing one, and fills
    // just the first scale unless the mode is multiscale.
    int32_t scales = mode == KEL_MODE_DETECT_MULTISCALE ? KEL_SCALE_NUM : 1;
    for (int32_t s = 0; s < scales; ++s) {
        if (detectShift[s][0] == 0 && detectShift[s][1] == 0) {
            // The gain is relative to the training spectrum: trainValue 2 and gain 0.5 write 1.
            FillSpectrum(p, KelSpectrumEntry(s), position, detectGain[s] * trainValue);
        } else {
            FillShiftedSpectrum(p, KelSpectrumEntry(s), position, detectGain[s] * trainValue,
                                detectShift[s]);
        }
    }
}

::testing::AssertionResult HoldsCropRows(const ExecutorCall& call, const uint8_t* frame,
                                         int32_t width, int32_t height)
{
    const size_t w = static_cast<size_t>(width);
    // A full luma plane plus a chroma plane of half the height: 640 x 480 needs 460800 bytes.
    const size_t bytes = w * static_cast<size_t>(height) * 3 / 2;
    if (call.frame.size() < bytes) {
        return ::testing::AssertionFailure()
               << "entry 7 holds " << call.frame.size() << " of " << bytes << " bytes";
    }
    // The call must have been recorded with a count no larger than TARGETS, because modes and
    // crops are indexed up to count.
    for (int32_t k = 0; k < call.count; ++k) {
        const int32_t scales = call.modes[k] == KEL_MODE_DETECT_MULTISCALE ? 3 : 1;
        for (int32_t s = 0; s < scales; ++s) {
            const Tracking::RowSpan rows = Tracking::CropRows(call.crops[s][k], height);
            for (int32_t r = rows.first; r <= rows.last; ++r) {
                // Rows are counted in chroma rows, each covering two luma rows. At 640 x 480, row
                // 10 starts at luma byte 12800 and at chroma byte 307200 + 6400 = 313600. Hence 2
                // * w luma bytes and w chroma bytes are compared.
                const size_t luma = 2 * static_cast<size_t>(r) * w;
                const size_t chroma = w * static_cast<size_t>(height) + luma / 2;
                if (memcmp(call.frame.data() + luma, frame + luma, 2 * w) != 0 ||
                    memcmp(call.frame.data() + chroma, frame + chroma, w) != 0) {
                    return ::testing::AssertionFailure()
                           << "position " << k << " scale " << s << ": chroma row " << r
                           << " (luma rows " << 2 * r << ", " << 2 * r + 1 << ") differs";
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

namespace {

// Only sets flags and never clears them, so repeated calls build up a union. The vector needs an
// element for every chroma row that CropRows can return.
void MarkRows(const ExecutorCall& call, int32_t height, std::vector<bool>* rows)
{
    for (int32_t k = 0; k < call.count; ++k) {
        const int32_t scales = call.modes[k] == KEL_MODE_DETECT_MULTISCALE ? 3 : 1;
        for (int32_t s = 0; s < scales; ++s) {
            const Tracking::RowSpan span = Tracking::CropRows(call.crops[s][k], height);
            for (int32_t r = span.first; r <= span.last; ++r) {
                (*rows)[static_cast<size_t>(r)] = true;
            }
        }
    }
}

}  // namespace

// True when the call reads at least one chroma row that no earlier call covered. If earlier calls
// cover rows 10 to 20, a crop over 15 to 25 gives true at row 21, while 12 to 18 gives false. With
// no earlier calls, any row read is new.
bool ReadsNewFrameRows(const ExecutorCall& call, const std::vector<const ExecutorCall*>& earlier,
                       int32_t height)
{
    std::vector<bool> held(static_cast<size_t>(height / 2), false);
    for (const ExecutorCall* before : earlier) {
        MarkRows(*before, height, &held);
    }
    std::vector<bool> read(held.size(), false);
    MarkRows(call, height, &read);
    for (size_t r = 0; r < read.size(); ++r) {
        if (read[r] && !held[r]) {
            return true;
        }
    }
    return false;
}

}  // namespace tktest
