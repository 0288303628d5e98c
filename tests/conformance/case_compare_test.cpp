// The kit's verdict on one case: which differences fail, and that the
// failure names the entry, the call and the position.
#if defined(MULTITRACK_HAVE_CONFORMANCE)

#include "tools/conformance/case_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using tkconformance::Case;
using tkconformance::CaseVerdict;
using tkconformance::EntryCheck;
using tkconformance::StepResult;

// Feeds made-up step results to CompareCase and checks which entries its verdict fails; no
// executor is run. Step builds a matching reference and plugin result, a test then spoils one
// thing in the plugin's copy, and Find picks the check to look at. The sizes here are in output
// order: the three spectra, the features and the feature energy, which the verdict calls entries
// 16 to 20. Step indexes this array by output number, so the order and length must agree with the
// outputs of StepResult.
constexpr size_t CAPACITY_BYTES[] = {KelEntryBytes(KelSpectrumEntry(0), KEL_TARGET_CAPACITY),
                                     KelEntryBytes(KelSpectrumEntry(1), KEL_TARGET_CAPACITY),
                                     KelEntryBytes(KelSpectrumEntry(2), KEL_TARGET_CAPACITY),
                                     KelEntryBytes(KEL_ENTRY_FEATURES, KEL_TARGET_CAPACITY),
                                     KelEntryBytes(KEL_ENTRY_FEATURE_ENERGY, KEL_TARGET_CAPACITY)};

// A step whose outputs hold a smooth ramp at every position (the sentinel
// where `refused`), with the given modes.
StepResult Step(std::vector<int32_t> modes, bool refused = false)
{
    StepResult r;
    r.modes = std::move(modes);
    r.result = refused ? -1 : 0;
    for (int32_t o = 0; o < tkconformance::OUTPUT_COUNT; ++o) {
        // Four 0xFF bytes read as a float are a NaN, so a place that was left unwritten cannot
        // pass for a number.
        r.outputs[o].assign(CAPACITY_BYTES[o], 0xFF);
        if (!refused) {
            for (size_t i = 0; i < CAPACITY_BYTES[o] / 4; ++i) {
                // The ramp runs from 1 to 97 and starts again, which makes 97 the largest value of
                // a long enough output and keeps zero out.
                float v = 1.0f + static_cast<float>(i % 97);
                memcpy(&r.outputs[o][4 * i], &v, sizeof(v));
            }
        }
    }
    return r;
}

void SetFloat(StepResult* r, int32_t output, size_t index, float value)
{
    // `index` counts floats, and the buffer holds bytes, hence the factor of 4 and the copy.
    memcpy(&r->outputs[output][4 * index], &value, sizeof(value));
}

Case OneStep(bool refusal)
{
    Case c;
    c.name = "test-case";
    c.steps.resize(1);
    c.steps[0].refusal = refusal;
    return c;
}

// Returns the first check whose entry begins with `prefix`, or null. The pointer refers into `v`
// and is good only as long as the verdict lives. A prefix has to be long enough to be unique:
// "entry 1" would match entry 16 as well as 18.
const EntryCheck* Find(const CaseVerdict& v, const std::string& prefix)
{
    for (const EntryCheck& check : v.checks) {
        if (check.entry.rfind(prefix, 0) == 0) {
            return &check;
        }
    }
    return nullptr;
}

TEST(CaseCompare, AnErrorAtTheToleranceOfTheLargestValuePassesAndJustAboveItFails)
{
    // Spectra of position 1 in mode 3: the largest value there is 97.
    const size_t at = KEL_SPECTRUM_BYTES / 4 + 10;  // position 1, float 10
    const double tolerance = tkconformance::TOLERANCE_SPECTRUM;
    for (double factor : {0.9, 1.1}) {
        StepResult reference = Step({0, 3});
        StepResult plugin = Step({0, 3});
        float v;
        memcpy(&v, &reference.outputs[2][4 * at], sizeof(v));
        // The error is scaled by 97, the largest value, and not by the value being changed. At 0.9
        // of the tolerance the case passes, at 1.1 it fails.
        SetFloat(&plugin, 2, at, static_cast<float>(v + factor * tolerance * 97.0));
        CaseVerdict verdict = tkconformance::CompareCase(OneStep(false), {reference}, {plugin});
        const EntryCheck* check = Find(verdict, "entry 18");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(verdict.ok, factor < 1.0) << factor;
        EXPECT_EQ(check->ok, factor < 1.0);
        // The margin of a twentieth of the tolerance absorbs the rounding of the sum to float.
        EXPECT_NEAR(check->maxRel, factor * tolerance, 0.05 * tolerance);
        // Steps are counted from 1, whereas positions are counted from 0: the changed float lies
        // in the second position.
        EXPECT_EQ(check->worstStep, 1);
        EXPECT_EQ(check->worstPosition, 1);
        EXPECT_TRUE(Find(verdict, "entry 16")->ok);
    }
}

TEST(CaseCompare, AnUnwrittenValueFailsAndAnEntryTheModeDoesNotNameIsNotCompared)
{
    StepResult reference = Step({1});
    StepResult plugin = Step({1});
    SetFloat(&plugin, 0, 3, std::numeric_limits<float>::quiet_NaN());
    // Features and energy belong to mode 0 only: garbage there is no fault.
    SetFloat(&plugin, 3, 0, 1e30f);
    SetFloat(&plugin, 4, 0, -5.0f);
    CaseVerdict verdict = tkconformance::CompareCase(OneStep(false), {reference}, {plugin});
    EXPECT_FALSE(verdict.ok);
    const EntryCheck* spectrum = Find(verdict, "entry 16");
    ASSERT_NE(spectrum, nullptr);
    EXPECT_FALSE(spectrum->ok);
    // A NaN has no meaningful distance from the reference, so the error is reported as infinite.
    EXPECT_TRUE(std::isinf(spectrum->maxRel));
    EXPECT_EQ(Find(verdict, "entry 19"), nullptr);
    EXPECT_EQ(Find(verdict, "entry 20"), nullptr);
}

TEST(CaseCompare, ARefusalMustReturnNonZeroAndWriteNothing)
{
    struct Row {
        const char* what;
        int32_t result;
        bool writes;
        const char* failing;  // null: conforms
    } rows[] = {
        {"refused, nothing written", -1, false, nullptr},
        {"returned 0", 0, false, "return value"},
        {"refused but wrote entry 19", 5, true, "entry 19"},
    };
    for (const Row& row : rows) {
        StepResult reference = Step({}, true);
        StepResult plugin = Step({}, true);
        // The third row returns 5, which is a proper refusal as any non-zero value will do, so its
        // only failure is the written output.
        plugin.result = row.result;
        if (row.writes) {
            SetFloat(&plugin, 3, 7, 0.25f);
        }
        CaseVerdict verdict = tkconformance::CompareCase(OneStep(true), {reference}, {plugin});
        EXPECT_EQ(verdict.ok, row.failing == nullptr) << row.what;
        if (row.failing != nullptr) {
            const EntryCheck* check = Find(verdict, row.failing);
            ASSERT_NE(check, nullptr) << row.what;
            EXPECT_FALSE(check->ok) << row.what;
        }
    }
}

TEST(CaseCompare, AValidBlockRefusedOrInputsWrittenFail)
{
    StepResult reference = Step({0});
    StepResult refused = Step({0});
    // The outputs still match the reference, which leaves the return value as the only thing
    // wrong.
    refused.result = -1;
    CaseVerdict v1 = tkconformance::CompareCase(OneStep(false), {reference}, {refused});
    EXPECT_FALSE(Find(v1, "return value")->ok);

    StepResult scribbled = Step({0});
    scribbled.inputsKept = false;
    CaseVerdict v2 = tkconformance::CompareCase(OneStep(false), {reference}, {scribbled});
    EXPECT_FALSE(v2.ok);
    EXPECT_FALSE(Find(v2, "inputs")->ok);
}

struct HeapRow {
    const char* what;
    // The results of all rounds lie one after another, so three results for a case of one step
    // make three rounds.
    std::vector<int64_t> growth;  // of each call, three rounds of one step
    bool ok;
};

TEST(CaseCompare, HeapKeptAfterTheFirstRoundFailsAsALeak)
{
    const int64_t limit = tkconformance::HEAP_KEPT_LIMIT;
    // The first round is left out, so a cache of ten times the limit passes. The growth of later
    // rounds is summed: 4 and -4 limits cancel out, two halves just reach the limit, and one byte
    // more fails.
    const HeapRow rows[] = {
        {"nothing kept", {0, 0, 0}, true},
        {"a cache filled on the first call", {10 * limit, 0, 0}, true},
        {"allocated on one call, given back on the next", {0, 4 * limit, -4 * limit}, true},
        {"kept up to the limit", {0, limit / 2, limit / 2}, true},
        {"one byte past the limit", {0, limit / 2, limit / 2 + 1}, false},
        {"a megabyte a call", {1 << 20, 1 << 20, 1 << 20}, false},
    };
    for (const HeapRow& row : rows) {
        std::vector<StepResult> reference(row.growth.size(), Step({0}));
        // A copy of the reference, so the heap growth is the only difference and the whole verdict
        // must follow the heap check.
        std::vector<StepResult> plugin = reference;
        for (size_t i = 0; i < row.growth.size(); ++i) {
            plugin[i].heapGrowth = row.growth[i];
        }
        CaseVerdict verdict = tkconformance::CompareCase(OneStep(false), reference, plugin);
        const EntryCheck* heap = Find(verdict, "heap");
        ASSERT_NE(heap, nullptr) << row.what;
        EXPECT_EQ(heap->ok, row.ok) << row.what << ": " << heap->note;
        EXPECT_EQ(verdict.ok, row.ok) << row.what;
    }
    // One round has no later calls to measure.
    CaseVerdict single = tkconformance::CompareCase(OneStep(false), {Step({0})}, {Step({0})});
    EXPECT_EQ(Find(single, "heap"), nullptr);
}

}  // namespace

#endif  // MULTITRACK_HAVE_CONFORMANCE
