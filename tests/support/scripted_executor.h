// Test doubles for the host side: the accelerator buffers and an
// executor that records every call and writes scripted outputs.
#ifndef TK_TESTS_SUPPORT_SCRIPTED_EXECUTOR_H
#define TK_TESTS_SUPPORT_SCRIPTED_EXECUTOR_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "multitracking/kel_executor.h"
#include "multitracking/tk_records.h"
#include "target/tracking_types.h"
#include "tracker/tracker_input.h"

namespace tktest {

// Parameter block entry of each kelBuffers slot: slots 0-7 are entries 0-7,
// slots 8-18 entries 10-20.
int32_t EntryOfBuffer(int32_t buffer);
// Byte size of each slot for a frame of width x height and 6 targets.
size_t BufferBytes(int32_t buffer, int32_t width, int32_t height);

// Owns 19 zeroed buffers sized for a frame; hands their addresses and
// handles (100 + slot) to a frame record.
class KelBufferSet {
public:
    KelBufferSet(int32_t width, int32_t height);
    void Attach(TKParamIn& in) const;
    void Attach(Tracking::TrackerInput& in) const;
    uint8_t* Buffer(int32_t slot) { return mBuffers[slot].data(); }
    size_t Size(int32_t slot) const { return mBuffers[slot].size(); }

private:
    std::array<std::vector<uint8_t>, TK_KEL_BUFFER_NUM> mBuffers;
};

// What one Execute call saw.
struct ExecutorCall {
    int32_t op = 0;
    int32_t count = 0;
    int32_t streamFlag = 0;
    std::vector<int32_t> modes;
    std::array<std::vector<KelCropInfo>, 3> crops;  // scales 1, 0.926, 1.08
    std::array<std::vector<float>, 3> ratios;
    std::vector<float> energies;          // entry 5
    std::vector<float> modelFirstValues;  // entry 0, first float of each position
    std::vector<KelParam> params;         // the block as passed
    int32_t frameSize = 0;                // entry 7 size
    std::vector<uint8_t> frame;           // entry 7 contents
};

// Whether entry 7 of the call holds, in every row that one of its crops
// reads (tracker/frame_rows.h), the bytes of `frame` (width x height, 4:2:0):
// the tracker copies only those. A failure names the first row that differs.
::testing::AssertionResult HoldsCropRows(const ExecutorCall& call, const uint8_t* frame,
                                         int32_t width, int32_t height);

// Whether `call` reads frame rows (tracker/frame_rows.h) that none of the
// `earlier` calls of the same frame read: then entry 7 must be refreshed.
bool ReadsNewFrameRows(const ExecutorCall& call, const std::vector<const ExecutorCall*>& earlier,
                       int32_t height);

// Writes, at every batch position, a constant kernel spectrum `trainValue`
// for mode 0 and `detectGain[s] * trainValue` at scale s for detection, so
// that the tracker's response is the training label times the gain: a peak
// of value gain at the map centre. With `detectShift[s]` = {dx, dy} the
// detection spectrum carries the phase of a move by dx cells right and dy
// cells down, so the peak lies at (12 + dx, 12 + dy). Features are
// `featureValue` everywhere.
class ScriptedExecutor : public KelExecutor {
public:
    int32_t Execute(int32_t op, std::vector<KelParam>* params) override;

    int32_t result = 0;
    float trainValue = 1.0f;
    std::array<float, 3> detectGain = {1.0f, 1.0f, 1.0f};
    std::array<std::array<int32_t, 2>, 3> detectShift = {};
    float featureValue = 0.5f;
    // Replaces the scripted outputs when set: called once per position.
    std::function<void(const ExecutorCall& call, int32_t position, std::vector<KelParam>& params)>
        custom;
    // Long runs keep only the latest call in `calls`.
    bool keepHistory = true;
    // Off: `calls` stays empty and the record handed to `custom` holds only
    // op, count, streamFlag and frameSize, so that Execute allocates nothing.
    bool recordCalls = true;
    std::vector<ExecutorCall> calls;
    size_t callCount = 0;

private:
    void WriteScripted(std::vector<KelParam>& params, int32_t position, int32_t mode) const;
};

// Pointer to `count` elements of T at batch position `position` of an entry,
// or null when the entry's buffer cannot hold them.
template <typename T>
T* EntryAt(std::vector<KelParam>& params, int32_t entry, int32_t position, size_t count)
{
    const KelParam& p = params[entry];
    size_t offset = static_cast<size_t>(position) * count * sizeof(T);
    if (p.addr == 0 || p.size < 0 || offset + count * sizeof(T) > static_cast<size_t>(p.size)) {
        return nullptr;
    }
    return reinterpret_cast<T*>(static_cast<uintptr_t>(p.addr)) +
           static_cast<size_t>(position) * count;
}

}  // namespace tktest

#endif  // TK_TESTS_SUPPORT_SCRIPTED_EXECUTOR_H
