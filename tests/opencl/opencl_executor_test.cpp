// The OpenCL executor's own behaviour beyond what the conformance kit
// checks: how it reads a block's geometry, and that a device's errors (a
// program that does not build, a buffer the device cannot hold) become a
// failed call with a log line. The numbers themselves are the kit's
// (tests/conformance runs it on this executor).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_log.h"
#include "host/opencl/kel_block_plan.h"
#include "host/opencl/opencl_kel_executor.h"
#include "tools/conformance/case_set.h"

namespace {

using tkopencl::AxisRange;
using tkopencl::AxisSample;
using tkopencl::OpenClKelExecutor;

// Tests the OpenCL executor at two levels: the block plan's arithmetic, which needs no device, and
// whole executors running conformance cases, which are skipped without an OpenCL platform. The
// failure tests install a log capture and look for the line that explains a null executor or a
// failed call. The capture registers its own address as the callback's context, so it cannot be
// copied. Its destructor clears the callback and restores no earlier one, so captures must not be
// nested.
class LogCapture {
public:
    LogCapture() { tkhost::SetLogCallback(&LogCapture::Add, this); }
    ~LogCapture() { tkhost::SetLogCallback(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Matches part of a single line; text spread over two log lines is not found.
    bool Has(const std::string& part) const
    {
        return std::any_of(mLines.begin(), mLines.end(), [&part](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }
    // Serves the failure messages: an expectation evaluates what is streamed into it only when it
    // fails.
    std::string All() const
    {
        std::string all;
        for (const std::string& line : mLines) {
            all += line + "\n";
        }
        return all;
    }

private:
    // Static because the callback is a plain function; the context is the `this` given at
    // registration. The text is copied into a string, so the line need not outlive the call.
    static void Add(const char* line, void* context)
    {
        static_cast<LogCapture*>(context)->mLines.emplace_back(line);
    }
    std::vector<std::string> mLines;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would run on.
#define SKIP_WITHOUT_OPENCL()                                   \
    if (!OpenClKelExecutor::PlatformAvailable()) {              \
        GTEST_SKIP() << "no OpenCL platform (no device found)"; \
    }

const tkconformance::Case& KitCase(const char* name)
{
    const tkconformance::Case* found = tkconformance::FindCase(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

// True for an empty buffer as well, since all_of holds over no elements.
bool AllBytes(const std::vector<uint8_t>& bytes, uint8_t value)
{
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

// The input is half-open and the result inclusive: begin 10 and end 50 give 10 to 49. An empty or
// inverted range still yields one sample, the frame edge it lies nearer to, so 30 to 20 on a side
// of 100 becomes 0 and 70 to 60 becomes 99.
TEST(OpenClBlockPlan, ReadableRangeClampsToTheFrameAndCollapsesOntoTheNearerEdge)
{
    struct Row {
        const char* what;
        int32_t begin, end, side;
        AxisRange expected;
    };
    const Row rows[] = {
        {"inside", 10, 50, 100, {10, 49}},
        {"beyond both edges", -20, 140, 100, {0, 99}},
        {"empty, at the left edge", 0, 0, 100, {0, 0}},
        {"inverted, left of the frame", 0, -30, 100, {0, 0}},
        {"empty, at the right edge", 100, 100, 100, {99, 99}},
        {"inverted, right of the frame", 120, 100, 100, {99, 99}},
        {"inverted inside, nearer the left", 30, 20, 100, {0, 0}},
        {"inverted inside, nearer the right", 70, 60, 100, {99, 99}},
    };
    for (const Row& row : rows) {
        const AxisRange got = tkopencl::LumaRange(row.begin, row.end, row.side);
        EXPECT_EQ(got.lo, row.expected.lo) << row.what;
        EXPECT_EQ(got.hi, row.expected.hi) << row.what;
    }
}

TEST(OpenClBlockPlan, SamplesRepeatTheRangeEdgesAndSplitInsideIt)
{
    // Sample i lies at the start plus i steps, and weight is the share of the second neighbour:
    // 1.5 falls halfway between 1 and 2, while 3 sits on its first neighbour and gives the second
    // no share.
    AxisSample samples[6];
    tkopencl::SampleAxis(-3.0, 1.5, AxisRange{0, 5}, 6, samples);
    // Coordinates -3, -1.5, 0, 1.5, 3, 4.5: the first three repeat sample 0.
    const AxisSample expected[6] = {{0, 1, 0.0f}, {0, 1, 0.0f}, {0, 1, 0.0f},
                                    {1, 2, 0.5f}, {3, 4, 0.0f}, {4, 5, 0.5f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(samples[i].first, expected[i].first) << i;
        EXPECT_EQ(samples[i].second, expected[i].second) << i;
        EXPECT_FLOAT_EQ(samples[i].weight, expected[i].weight) << i;
    }
    // At the upper edge both neighbours are the edge sample.
    tkopencl::SampleAxis(4.25, 1.0, AxisRange{2, 5}, 3, samples);
    // The coordinates are 4.25, 5.25 and 6.25. The last two lie past the range's end at 5, so both
    // neighbours stay on 5 and index 6 is never named.
    EXPECT_EQ(samples[1].first, 5);
    EXPECT_EQ(samples[1].second, 5);
    EXPECT_EQ(samples[2].first, 5);
    EXPECT_FLOAT_EQ(samples[2].weight, 0.0f);
}

TEST(OpenClBlockPlan, RowRangesAreSortedAndJoinedWhereTheyOverlapOrTouch)
{
    struct Row {
        const char* what;
        std::vector<AxisRange> ranges;
        std::vector<AxisRange> expected;
    };
    // The bounds are inclusive, so 0 to 10 and 11 to 20 leave no row between them and join. For a
    // range inside another the larger end must win: 10 to 20 must not shorten 0 to 30.
    const Row rows[] = {
        {"apart, out of order", {{50, 60}, {0, 10}}, {{0, 10}, {50, 60}}},
        {"overlapping", {{0, 10}, {5, 20}}, {{0, 20}}},
        {"touching", {{0, 10}, {11, 20}}, {{0, 20}}},
        {"one inside another", {{0, 30}, {10, 20}, {40, 41}}, {{0, 30}, {40, 41}}},
        {"none", {}, {}},
    };
    for (const Row& row : rows) {
        const std::vector<AxisRange> got = tkopencl::MergeRanges(row.ranges);
        // Must stop the test on a mismatch, because the loop indexes the expected list by the size
        // of the actual one.
        ASSERT_EQ(got.size(), row.expected.size()) << row.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].lo, row.expected[i].lo) << row.what;
            EXPECT_EQ(got[i].hi, row.expected[i].hi) << row.what;
        }
    }
}

TEST(OpenClExecutor, AProgramThatDoesNotBuildFailsCreationWithItsBuildLog)
{
    SKIP_WITHOUT_OPENCL();
    LogCapture log;
    tkopencl::ExecutorOptions options;
    // The undeclared name doubles as a search mark: finding it in the log shows that the
    // compiler's own output was passed on, not just the executor's message.
    options.programSource =
        "__kernel void sample_patch(__global int* out) { out[0] = no_such_name; }";
    EXPECT_EQ(OpenClKelExecutor::Create(options), nullptr);
    EXPECT_TRUE(log.Has("the kernels do not build")) << log.All();
    EXPECT_TRUE(log.Has("no_such_name")) << log.All();
}

TEST(OpenClExecutor, AProgramWithoutTheKernelsFailsCreation)
{
    SKIP_WITHOUT_OPENCL();
    LogCapture log;
    tkopencl::ExecutorOptions options;
    // This source does build, so creation gets past the compiler and fails where the kernels are
    // looked up by name.
    options.programSource = "__kernel void something_else(__global int* out) { out[0] = 1; }";
    EXPECT_EQ(OpenClKelExecutor::Create(options), nullptr);
    EXPECT_TRUE(log.Has("clCreateKernel failed")) << log.All();
}

TEST(OpenClExecutor, AFrameBufferBeyondTheDeviceIsAFailedCallThatWritesNothing)
{
    SKIP_WITHOUT_OPENCL();
    // Serves twice: it tells the device's allocation limit now and runs the same case successfully
    // at the end.
    std::unique_ptr<OpenClKelExecutor> probe = OpenClKelExecutor::Create();
    ASSERT_NE(probe, nullptr);
    tkopencl::ExecutorOptions options;
    // One byte more than the device grants in a single allocation. Creation must still succeed
    // with this floor, so the failure shows up in a call.
    options.frameBufferFloor = probe->MaxAllocationBytes() + 1;
    std::unique_ptr<OpenClKelExecutor> executor = OpenClKelExecutor::Create(options);
    ASSERT_NE(executor, nullptr);

    LogCapture log;
    const std::vector<tkconformance::StepResult> failed =
        tkconformance::RunCase(KitCase("train-small"), executor.get());
    ASSERT_FALSE(failed.empty());
    for (const tkconformance::StepResult& call : failed) {
        EXPECT_NE(call.result, 0);
        for (const std::vector<uint8_t>& output : call.outputs) {
            // An output that is still 0xFF throughout counts as untouched.
            EXPECT_TRUE(AllBytes(output, 0xFF)) << "an output was written";
        }
    }
    EXPECT_TRUE(log.Has("the frame buffer")) << log.All();
    EXPECT_TRUE(log.Has("clCreateBuffer failed")) << log.All();

    // The failure is the call's, not the device's: another executor on the
    // same device serves the same case.
    const std::vector<tkconformance::StepResult> served =
        tkconformance::RunCase(KitCase("train-small"), probe.get());
    ASSERT_FALSE(served.empty());
    for (const tkconformance::StepResult& call : served) {
        EXPECT_EQ(call.result, 0);
    }
}

TEST(OpenClExecutor, EveryCallLaunchesEachKernelOnceAndMovesOnlyWhatTheModesNeed)
{
    SKIP_WITHOUT_OPENCL();
    std::unique_ptr<OpenClKelExecutor> executor = OpenClKelExecutor::Create();
    ASSERT_NE(executor, nullptr);
    struct Row {
        const char* kitCase;
        uint64_t bytesFromDevice;  // per call: spectra, energies, trained features
    };
    const uint64_t spectrum = KEL_SPECTRUM_BYTES;
    const uint64_t features = KEL_FEATURE_BYTES;
    // Each target or scale costs one spectrum and a 4-byte energy, and training adds the features.
    // The batch row expects four such sets per call, the detection row three without features.
    const Row rows[] = {
        {"train-small", spectrum + 4 + features},
        {"train-batch", 4 * (spectrum + 4 + features)},
        {"detect-scales", 3 * (spectrum + 4)},
    };
    const uint64_t frameBytes = KelFrameBytes(352, 288);
    for (const Row& row : rows) {
        // The counters run on over the executor's life and all rows share one executor, so only
        // differences between two readings are compared.
        const tkopencl::TransferCounts before = executor->Counts();
        const std::vector<tkconformance::StepResult> results =
            tkconformance::RunCase(KitCase(row.kitCase), executor.get());
        ASSERT_FALSE(results.empty()) << row.kitCase;
        for (const tkconformance::StepResult& call : results) {
            EXPECT_EQ(call.result, 0) << row.kitCase;
        }
        const tkopencl::TransferCounts after = executor->Counts();
        const uint64_t calls = results.size();
        EXPECT_EQ(after.calls - before.calls, calls) << row.kitCase;
        // Seven launches per call hold for all three rows, so the number of launches does not
        // follow the number of targets or scales.
        EXPECT_EQ(after.launches - before.launches, 7 * calls) << row.kitCase;
        EXPECT_EQ(after.bytesFromDevice - before.bytesFromDevice, calls * row.bytesFromDevice)
            << row.kitCase;
        // A 44-pixel window reads a few rows of the frame, not all of it;
        // the larger ones may read it all, once per call.
        const uint64_t sent = after.bytesToDevice - before.bytesToDevice;
        EXPECT_GT(sent, 0u) << row.kitCase;
        // Compares pointers, not text: row refers into rows, so the test holds for the first row
        // alone. That row must send less than half a frame per call, the others less than two
        // frames.
        EXPECT_LT(sent, calls * (row.kitCase == rows[0].kitCase ? frameBytes / 2 : 2 * frameBytes))
            << row.kitCase;
    }
}

}  // namespace
