// The conformance kit's fixed, versioned set of executor cases.
//
// A case is a short session with one executor instance: one or more steps,
// each of which writes the inputs of a parameter block (modes, crop
// descriptors, ratios, models, the frame, the scalars, the refresh flags)
// and makes one Execute call. The steps are built from code, the same in
// every process, so the kit and the child process that runs a plugin build
// identical blocks. Models for detection come from the CPU executor's own
// training on the same frame.
//
// Changing what any case feeds the executor changes the set: raise
// CASE_SET_VERSION and say what changed in docs/executor-contract.md.
#ifndef TK_CONFORMANCE_CASE_SET_H
#define TK_CONFORMANCE_CASE_SET_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "multitracking/kel_executor.h"

namespace tkconformance {

constexpr int32_t CASE_SET_VERSION = 2;

// Every case's steps run round after round on one executor instance, as the
// library's frames do: at least LEAST_ROUNDS rounds and LEAST_CALLS calls in
// all (three frames of the library's at most three calls each), so that a
// fault of a later call shows: state carried wrongly from call to call, a
// crash on the n-th call, heap kept and never given back.
constexpr int32_t LEAST_ROUNDS = 2;
constexpr int32_t LEAST_CALLS = 9;
// Heap the plugin may keep in all over the calls after the first round
// (caches filled on a first call are left out with that round).
constexpr int64_t HEAP_KEPT_LIMIT = 64 * 1024;

// Per-target capacity of the case buffers, as the library's.
constexpr int32_t CAPACITY = KEL_TARGET_CAPACITY;
constexpr int32_t BLOCK_ENTRIES = KEL_ENTRY_NUM;

// Output entries, in the order results are recorded.
constexpr int32_t OUTPUT_ENTRIES[] = {KelSpectrumEntry(0), KelSpectrumEntry(1), KelSpectrumEntry(2),
                                      KEL_ENTRY_FEATURES, KEL_ENTRY_FEATURE_ENERGY};
constexpr int32_t OUTPUT_COUNT = 5;

// The 21 buffers of a block (entries 8 and 9 point at the two scalars) and
// the block itself. Each buffer starts 64-byte aligned, as the library's,
// and ends where a page that the process may not touch begins (for the
// sizes that are a multiple of 64, which the frame, models, features,
// spectra and tables all are, at the buffer's last byte), with another such
// page before it: a read or write past a buffer faults, sanitizers or not.
class Workspace {
public:
    Workspace(int32_t width, int32_t height);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    int32_t Width() const { return mWidth; }
    int32_t Height() const { return mHeight; }
    uint8_t* Entry(int32_t entry) const { return mEntry[entry]; }
    int32_t Capacity(int32_t entry) const { return mCapacity[entry]; }

    // The block handed to Execute and the operation code, which a case may
    // spoil before the call.
    std::vector<KelParam>& Block() { return mBlock; }
    int32_t& Op() { return mOp; }
    int32_t& Count() { return mScalars[0]; }
    int32_t& StreamFlag() { return mScalars[1]; }

    // Resets the block to the library's: every entry at its buffer with its
    // size, kind and refresh of a first frame (tables refreshed).
    void ResetBlock();
    // Fills the outputs with a sentinel (all bits set: NaN floats).
    void ClearOutputs();
    // A digest of the inputs (entries 0-15, scalars included).
    uint64_t InputDigest() const;

private:
    int32_t mWidth;
    int32_t mHeight;
    uint8_t* mEntry[BLOCK_ENTRIES] = {};
    int32_t mCapacity[BLOCK_ENTRIES] = {};
    void* mMapping[BLOCK_ENTRIES] = {};
    size_t mMappingBytes[BLOCK_ENTRIES] = {};
    int32_t mScalars[2] = {0, 0};
    std::vector<KelParam> mBlock;
    int32_t mOp = KEL_OP_MULTI_TRACK;
};

struct Step {
    // Writes this call's inputs into the workspace.
    std::function<void(Workspace&)> setup;
    // The contract requires a non-zero result and no output written.
    bool refusal = false;
};

struct Case {
    std::string name;
    std::string what;
    int32_t width = 352;
    int32_t height = 288;
    std::vector<Step> steps;
};

// The set, in its fixed order.
const std::vector<Case>& CaseSet();
// Null when no case has that name.
const Case* FindCase(const std::string& name);

// What one step gave: Execute's result, the output entries' bytes (whole
// buffers) and whether the inputs came back unchanged.
struct StepResult {
    // The block's mode at each position below its count (empty when the
    // count is not within the capacity).
    std::vector<int32_t> modes;
    int32_t result = 0;
    bool inputsKept = true;
    uint64_t inputDigest = 0;
    // Heap in use after the call less before it (0 where the allocator
    // cannot tell).
    int64_t heapGrowth = 0;
    std::vector<uint8_t> outputs[OUTPUT_COUNT];
};

// Rounds of a case's steps: LEAST_ROUNDS or more, enough for LEAST_CALLS.
int32_t RoundsOf(const Case& c);

// Runs the steps of a case RoundsOf(c) times on `executor`, building the
// inputs of each call in one workspace; the tables carry refresh 1 on the
// first call only, as in the library. One result per call.
std::vector<StepResult> RunCase(const Case& c, KelExecutor* executor);

// Writes and reads a case's results (the child process hands them over in
// a file). Read returns false on a short or malformed file.
bool WriteResults(const std::string& path, const std::vector<StepResult>& results);
bool ReadResults(const std::string& path, std::vector<StepResult>* results);

}  // namespace tkconformance

#endif  // TK_CONFORMANCE_CASE_SET_H
