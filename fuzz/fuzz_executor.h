// The host side of a fuzzed session: the accelerator buffers, and an
// executor that checks every parameter block it is handed against the
// executor contract and writes bounded, scripted outputs.
#ifndef TK_FUZZ_FUZZ_EXECUTOR_H
#define TK_FUZZ_FUZZ_EXECUTOR_H

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "multitracking/kel_executor.h"
#include "multitracking/tk_records.h"

namespace tkfuzz {

// Largest frame side a session uses; entry 7 is sized for it.
constexpr int32_t MAX_SIDE = 128;
constexpr int32_t TARGETS = KEL_TARGET_CAPACITY;

// Byte size of buffer slot `slot` (KelEntryOfSlot names its entry).
size_t SlotBytes(int32_t slot);
// (width * height * 3) >> 1 in unsigned 32-bit arithmetic.
uint32_t FrameBytes(int32_t width, int32_t height);

// The host's buffers: zeroed ones of exactly their contract size, so
// that the sanitizer sees any access past one, or another host's buffers.
class HostBuffers {
public:
    HostBuffers();
    HostBuffers(const std::array<uint8_t*, TK_KEL_BUFFER_NUM>& slots,
                const std::array<int32_t, TK_KEL_BUFFER_NUM>& handles);
    void Attach(TKParamIn& in) const;
    const uint8_t* Slot(int32_t slot) const { return mSlots[slot]; }
    int32_t Handle(int32_t slot) const { return mHandles[slot]; }

private:
    std::array<std::vector<uint8_t>, TK_KEL_BUFFER_NUM> mOwned;
    std::array<uint8_t*, TK_KEL_BUFFER_NUM> mSlots = {};
    std::array<int32_t, TK_KEL_BUFFER_NUM> mHandles = {};
};

// What the executor writes at one batch position.
enum class Style : uint8_t {
    Clean = 0,  // constant spectra: a response peak at the map centre
    Shift,      // spectra that move the peak by (dx, dy) cells
    Noise,      // bounded pseudo-random values
    Zero,       // all zero
    Stale,      // nothing: the buffers keep what they held
    Count
};

// The outputs of one batch position.
struct PositionScript {
    Style style = Style::Clean;
    int32_t dx = 0;  // peak offset in cells, for Style::Shift
    int32_t dy = 0;
    float gains[3] = {1.0f, 1.0f, 1.0f};  // peak height at scales 1, 0.926, 1.08
    float amplitude = 1.0f;               // bound of Style::Noise values
    uint32_t seed = 1;
};

class FuzzExecutor : public KelExecutor {
public:
    // `script` drives the outputs; an empty script gives clean outputs and
    // success on every call.
    FuzzExecutor(const HostBuffers& buffers, ByteReader script);
    ~FuzzExecutor() override = default;

    // The frame of the coming Process call, for the checks of entry 7 and
    // of the crop descriptors.
    void SetFrame(int32_t width, int32_t height);
    // After the checks, hands every call to `inner` instead of writing
    // scripted outputs.
    void Delegate(std::shared_ptr<KelExecutor> inner) { mInner = std::move(inner); }

    int32_t Execute(int32_t op, std::vector<KelParam>* params) override;

    uint64_t Calls() const { return mCalls; }

protected:
    // Where the outputs come from; the defaults read the script.
    virtual bool NextCallFails();
    virtual PositionScript NextPosition();

private:
    void CheckBlock(const std::vector<KelParam>& params) const;
    void CheckCrop(const KelCropInfo& crop, int32_t position, int32_t scale) const;
    void WritePosition(std::vector<KelParam>& params, int32_t position, int32_t mode,
                       PositionScript script);

    const HostBuffers& mBuffers;
    ByteReader mScript;
    std::shared_ptr<KelExecutor> mInner;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint64_t mCalls = 0;
};

// Stops the process with a message; libFuzzer reports it as a crash.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tkfuzz

#endif  // TK_FUZZ_FUZZ_EXECUTOR_H
