// The replay tool's host loop: one record pair per frame, the previous
// frame's trackInfo handed back unchanged, the frame given as the detector's
// frame too, the camera state and accelerator attached, the executor timed
// and the library's stderr sent to the log file.
#if defined(MULTITRACK_HAVE_TOOLS)

#include "tools/host_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "multitracking/multitracking.h"
#include "platform/tk_log.h"
#include "support/test_config.h"
#include "test_support/capture_sink.h"
#include "tools/frame_convert.h"
#include "tools/host_accelerator.h"
#include "tools/sample_clip.h"

namespace {

using tktools::FrameCost;
using tktools::HostLoop;
using tktools::HostState;

// The memcmp spans the whole struct, so slots past num and fields no test names count too. A value
// to compare against has to start from a value-initialized TKTrackInfo, as Info and TKTrackInfo{}
// do.
bool SameBytes(const TKTrackInfo& a, const TKTrackInfo& b)
{
    return std::memcmp(&a, &b, sizeof(TKTrackInfo)) == 0;
}

// What the recording library does on one frame.
struct Step {
    int32_t result;
    // When false, Process leaves out->trackInfo as the host loop prepared it, so whatever the loop
    // put there becomes the frame's result.
    bool writes;
    TKTrackInfo info;
};

// Derives its values from the frame and the slot, so a record handed back from the wrong frame
// cannot compare equal. Info(2, 3) holds the ids 200, 201 and 202 with the labels 22, 2 and 22.
// Even Info(7, 0), which has no entries, differs from a zeroed record by its width and height. The
// caller keeps num within the rslt array.
TKTrackInfo Info(int32_t frame, int32_t num)
{
    TKTrackInfo info{};
    info.width = 64;
    info.height = 48;
    info.num = num;
    for (int32_t i = 0; i < num; ++i) {
        TKTrackRslt& r = info.rslt[i];
        r.rect = {frame + i, 2 * i, 10 + frame, 11 + i};
        r.smoothRect = {frame, i, 9, 9};
        r.trackType = 1 + (i % 2);
        r.label = i % 2 == 0 ? 22 : 2;
        r.trackId = static_cast<uint32_t>(100 * frame + i);
        r.confidence = 0.1f * static_cast<float>(i + 1);
        r.valid = 1;
        r.frameCnt = frame;
        r.isNearBorder = static_cast<uint8_t>(i % 2);
        r.isLowConfidence = static_cast<uint8_t>((i + 1) % 2);
    }
    return info;
}

// A library double that records every input record and plays a script.
struct RecordingLibrary {
    // The entry points take no context argument, so the script and the recordings live in statics,
    // which SetUp resets before each test of the fixture.
    static std::vector<Step> script;
    static std::vector<TKParamIn> seen;
    static int32_t created;
    static int32_t destroyed;

    static int32_t Create()
    {
        ++created;
        return 0;
    }
    static int32_t Start() { return 0; }
    static void Nothing() {}
    static void Destroy() { ++destroyed; }
    // Takes the number of inputs recorded so far as the frame index, so seen has to be empty when
    // a loop starts. The input is copied by value; its pointers still refer to the caller's frame.
    // Running past the script throws from at() instead of replaying a wrong step.
    static int32_t Process(const TKParamIn* in, TKParamOut* out)
    {
        size_t frame = seen.size();
        seen.push_back(*in);
        // The frame number in the text lets the redirect test check the order of the lines as well
        // as their destination.
        std::fprintf(stderr, "library line %zu\n", frame);
        // The executor is called before the script is consulted, so a refused frame costs one
        // executor call like the others. The null check lets a loop without an accelerator use the
        // same double.
        if (in->kelExecutor) {
            std::vector<KelParam> params(21);
            in->kelExecutor->Execute(KEL_OP_MULTI_TRACK, &params);
        }
        const Step& step = script.at(frame);
        if (step.writes) {
            out->trackInfo = step.info;
        }
        return step.result;
    }

    static tktools::TrackingApi Api()
    {
        tktools::TrackingApi api;
        api.create = Create;
        api.start = Start;
        api.process = Process;
        api.clearUp = Nothing;
        api.stop = Nothing;
        api.destroy = Destroy;
        return api;
    }
};

std::vector<Step> RecordingLibrary::script;
std::vector<TKParamIn> RecordingLibrary::seen;
int32_t RecordingLibrary::created = 0;
int32_t RecordingLibrary::destroyed = 0;

class CountingExecutor : public KelExecutor {
public:
    // Takes no action on the parameters; it only leaves a trace that the call came through the
    // host loop's timing to the executor that was attached.
    int32_t Execute(int32_t op, std::vector<KelParam>* params) override
    {
        lastOp = op;
        lastSize = params->size();
        ++calls;
        return 0;
    }
    int32_t calls = 0;
    int32_t lastOp = 0;
    size_t lastSize = 0;
};

class HostLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These statics outlive a test. Entries left in seen would shift the frame index, and
        // Process would start in the middle of the script.
        RecordingLibrary::seen.clear();
        RecordingLibrary::created = 0;
        RecordingLibrary::destroyed = 0;
        // Frame 0 writes nothing (the frame that creates the first
        // targets), frame 4 is refused, frame 6 writes nothing again.
        RecordingLibrary::script = {
            {0, false, {}},        {0, true, Info(1, 2)}, {0, true, Info(2, 3)},
            {0, true, Info(3, 1)}, {-1, false, {}},       {0, true, Info(5, 6)},
            {0, false, {}},        {0, true, Info(7, 0)}, {0, true, Info(8, 4)},
        };
    }
};

// Runs the nine scripted frames through one loop and checks each recorded input against what was
// passed in. The handed-back records are compared after the loop, once all frames are recorded.
TEST_F(HostLoopTest, HandsBackExactlyThePreviousTrackInfo)
{
    const int32_t width = 64;
    const int32_t height = 48;
    // One byte of luma per pixel plus half as much chroma: 64 * 48 * 3 / 2 is 4608 bytes. The
    // double does not read the contents, only the pointer is compared.
    std::vector<uint8_t> frame(width * height * 3 / 2, 7);
    auto executor = std::make_shared<CountingExecutor>();
    tktools::StderrRedirect redirect;
    std::string error;
    ASSERT_TRUE(redirect.Open(tktest::TempPath("tools_handback.log"), &error)) << error;
    HostLoop loop(RecordingLibrary::Api(), &redirect);
    loop.SetAccelerator(
        [](TKParamIn& in) {
            // Each slot gets a value of its own, so the spot checks below also prove the position:
            // buffer 18 must read 0x1012 and handle 3 must read 53.
            for (int32_t i = 0; i < TK_KEL_BUFFER_NUM; ++i) {
                in.kelBuffers[i] = 0x1000u + static_cast<uint64_t>(i);
                in.kelHandles[i] = 50 + i;
            }
        },
        executor);
    ASSERT_TRUE(loop.Open(&error)) << error;

    std::vector<TKTrackInfo> results;
    for (size_t i = 0; i < RecordingLibrary::script.size(); ++i) {
        OdInfo od{};
        // Cycles through 0, 1 and 2 detections, so empty and filled lists both pass through the
        // loop, and a list left over from the frame before would be noticed.
        od.num = static_cast<int32_t>(i % 3);
        for (int32_t d = 0; d < od.num; ++d) {
            od.rslt[d].rect = {static_cast<int32_t>(i), d, 5, 6};
            od.rslt[d].label = 23;
        }
        HostState state;
        // The camera state changes from frame to frame, so a loop that kept the first state or
        // lagged one frame behind would fail the comparisons below.
        state.streamType = i % 2 == 0 ? 24 : 2;
        state.zoomRatio = 1.0f + static_cast<float>(i);
        state.isZoomIn = static_cast<uint8_t>(i % 2);
        state.motionInfo[0] = static_cast<int32_t>(i);
        state.motionInfo[1] = -static_cast<int32_t>(i);
        TKTrackInfo result{};
        FrameCost cost;
        int32_t code = loop.RunFrame(frame.data(), width, height, od, state, &result, &cost);
        // The library's code has to come back unchanged, including the -1 of frame 4, which does
        // not end the loop.
        EXPECT_EQ(code, RecordingLibrary::script[i].result);
        EXPECT_EQ(cost.executorCalls, 1);
        // The executor runs inside the library call, so its time is a part of the library's time
        // and cannot exceed it.
        EXPECT_GE(cost.libraryNs, cost.executorNs);
        results.push_back(result);

        const TKParamIn& in = RecordingLibrary::seen.at(i);
        EXPECT_EQ(in.width, width);
        EXPECT_EQ(in.height, height);
        EXPECT_EQ(in.frameData, frame.data());
        EXPECT_EQ(in.aiodBuffer, frame.data()) << "new targets start from the detector's frame";
        EXPECT_EQ(in.aiodWidth, width);
        EXPECT_EQ(in.aiodHeight, height);
        EXPECT_EQ(in.streamType, state.streamType);
        EXPECT_FLOAT_EQ(in.zoomRatio, state.zoomRatio);
        EXPECT_EQ(in.isZoomIn, state.isZoomIn);
        EXPECT_EQ(in.motionInfo[0], state.motionInfo[0]);
        EXPECT_EQ(in.motionInfo[1], state.motionInfo[1]);
        EXPECT_EQ(std::memcmp(&in.odInfo, &od, sizeof(OdInfo)), 0);
        EXPECT_EQ(in.kelBuffers[18], 0x1000u + 18);
        EXPECT_EQ(in.kelHandles[3], 53);
        ASSERT_NE(in.kelExecutor, nullptr);
    }
    loop.Close();
    // The second Close must do nothing: destroyed is expected to be 1 below.
    loop.Close();
    EXPECT_EQ(RecordingLibrary::created, 1);
    EXPECT_EQ(RecordingLibrary::destroyed, 1);
    EXPECT_EQ(executor->calls, static_cast<int32_t>(RecordingLibrary::script.size()));
    EXPECT_EQ(executor->lastOp, KEL_OP_MULTI_TRACK);

    // Frame i hands back what frame i - 1 put out: all zero where the library
    // wrote nothing; a refused frame changed nothing, so the frame after it
    // hands back the results from before it.
    const auto& seen = RecordingLibrary::seen;
    EXPECT_TRUE(SameBytes(seen[0].lastTrackerOut, TKTrackInfo{}));
    EXPECT_TRUE(SameBytes(seen[1].lastTrackerOut, TKTrackInfo{}));
    EXPECT_TRUE(SameBytes(seen[2].lastTrackerOut, Info(1, 2)));
    EXPECT_TRUE(SameBytes(seen[3].lastTrackerOut, Info(2, 3)));
    EXPECT_TRUE(SameBytes(seen[4].lastTrackerOut, Info(3, 1)));
    EXPECT_TRUE(SameBytes(seen[5].lastTrackerOut, Info(3, 1)));
    EXPECT_TRUE(SameBytes(seen[6].lastTrackerOut, Info(5, 6)));
    EXPECT_TRUE(SameBytes(seen[7].lastTrackerOut, TKTrackInfo{}));
    // A record without tracks is still handed back whole. It has num 0 but width 64 and height 48,
    // so replacing it with a zeroed record would fail here.
    EXPECT_TRUE(SameBytes(seen[8].lastTrackerOut, Info(7, 0)));
    EXPECT_TRUE(SameBytes(results[8], Info(8, 4)));
    EXPECT_TRUE(SameBytes(loop.LastTrackInfo(), Info(8, 4)));
}

// The redirection may only cover the library calls. The file stays open throughout, yet the line
// printed after the last RunFrame must not be in it, while the line from each of the three frames
// must.
TEST_F(HostLoopTest, LibraryStderrGoesToTheLogFileOnly)
{
    std::string log = tktest::TempPath("tools_redirect.log");
    tktools::StderrRedirect redirect;
    std::string error;
    ASSERT_TRUE(redirect.Open(log, &error)) << error;
    {
        // The loop is given a pointer to redirect, so it lives in an inner scope that ends before
        // redirect is closed.
        HostLoop loop(RecordingLibrary::Api(), &redirect);
        ASSERT_TRUE(loop.Open(&error)) << error;
        std::vector<uint8_t> frame(64 * 48 * 3 / 2, 0);
        TKTrackInfo result{};
        FrameCost cost;
        for (int i = 0; i < 3; ++i) {
            loop.RunFrame(frame.data(), 64, 48, OdInfo{}, HostState{}, &result, &cost);
        }
        std::fprintf(stderr, "tool line between frames\n");
    }
    // Closed before the file is read back, so the comparison sees its final contents.
    redirect.Close();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "library line 0\nlibrary line 1\nlibrary line 2\n");
}

// Open must destroy the instance itself when creation fails, and Close must then not destroy it a
// second time. The loop is built without a redirect, which is a valid null.
TEST(HostLoopOpen, AFailedCreationIsReportedAndGivenBack)
{
    // Static so that the lambda can count without a capture; set to 0 again below because a
    // repeated run in the same process would keep the earlier count.
    static int32_t destroyed = 0;
    destroyed = 0;
    tktools::TrackingApi api = RecordingLibrary::Api();
    api.create = []() -> int32_t { return -1; };
    api.destroy = []() { ++destroyed; };
    HostLoop loop(api, nullptr);
    std::string error;
    EXPECT_FALSE(loop.Open(&error));
    EXPECT_NE(error.find("CreateMultiTrackingAlgo returned -1"), std::string::npos) << error;
    EXPECT_EQ(destroyed, 1) << "an instance registered by a failed creation must be destroyed";
    loop.Close();
    EXPECT_EQ(destroyed, 1);
}

#if defined(MULTITRACK_TOOLS_HAVE_HOST)

// The real library behind a spy that records what went in and came out.
struct Spy {
    static std::vector<TKTrackInfo> handedBack;
    static std::vector<TKTrackInfo> putOut;
    // Copies the handed-back record before the call and the output after it, so index i of both
    // vectors belongs to the same frame.
    static int32_t Process(const TKParamIn* in, TKParamOut* out)
    {
        handedBack.push_back(in->lastTrackerOut);
        int32_t code = ProcessMultiTrackingAlgo(in, out);
        putOut.push_back(out->trackInfo);
        return code;
    }
};
std::vector<TKTrackInfo> Spy::handedBack;
std::vector<TKTrackInfo> Spy::putOut;

TEST(HostLoopWithLibrary, TheLibraryFindsItsResultsAlignedOnEveryFrame)
{
    if (!tktest::ScopedControlFile::Writable()) {
        GTEST_SKIP() << "configure with -DMULTITRACK_CONFIG_PATH to run";
    }
    tktools::SamplePhotos photos;
    std::string error;
    if (!tktools::FindSamplePhotos(&photos, &error)) {
        GTEST_SKIP() << error;
    }
    tktools::SampleOptions options;
    options.width = 320;
    options.height = 240;
    options.frames = 40;
    options.detectEvery = 2;
    tktools::SampleRenderer renderer;
    ASSERT_TRUE(renderer.Load(photos, options, &error)) << error;

    tktest::ScopedControlFile control(tktest::ENABLING_CONFIG);
    xq::log::CaptureSink log;
    tktools::TrackingApi api = tktools::LinkedApi();
    // Only the process entry is replaced; the spy forwards to the linked library, so creation,
    // start and shutdown run as usual.
    api.process = Spy::Process;
    Spy::handedBack.clear();
    Spy::putOut.clear();

    tktools::Accelerator accelerator;
    ASSERT_TRUE(tktools::CpuAccelerator(options.width, options.height, &accelerator, &error))
        << error;
    HostLoop loop(api, nullptr);
    loop.SetAccelerator(accelerator.attach, accelerator.executor);
    ASSERT_TRUE(loop.Open(&error)) << error;
    int32_t reported = 0;
    int64_t executorCalls = 0;
    for (int32_t i = 0; i < options.frames; ++i) {
        cv::Mat bgr;
        std::vector<tktools::GroundTruthBox> truth;
        renderer.Render(i, &bgr, &truth);
        tktools::DetectionTable table;
        // The table is rebuilt for each frame and holds that frame alone. Detect works from the
        // truth Render has just filled in, so the two calls keep this order.
        table.byFrame[i] = renderer.Detect(i, truth);
        int32_t dropped = 0;
        OdInfo od = tktools::OdInfoForFrame(table, i, &dropped);
        std::vector<uint8_t> yuv;
        tktools::BgrToYuv420(bgr, false, &yuv);
        TKTrackInfo result{};
        FrameCost cost;
        // An ASSERT, because the pairing checked below holds only if no frame is refused: a
        // refused frame would have the record from before it handed back again.
        ASSERT_EQ(loop.RunFrame(yuv.data(), options.width, options.height, od, HostState{}, &result,
                                &cost),
                  0);
        reported += result.num;
        executorCalls += cost.executorCalls;
    }
    loop.Close();

    ASSERT_EQ(Spy::handedBack.size(), static_cast<size_t>(options.frames));
    EXPECT_TRUE(SameBytes(Spy::handedBack[0], TKTrackInfo{}));
    for (size_t i = 1; i < Spy::handedBack.size(); ++i) {
        // Entry 0 has no predecessor and is checked against a zeroed record above; from there on,
        // input i must equal output i - 1 byte for byte.
        EXPECT_TRUE(SameBytes(Spy::handedBack[i], Spy::putOut[i - 1])) << "frame " << i;
    }
    EXPECT_GT(reported, 0) << "the clip must give the library something to track";
    EXPECT_GT(executorCalls, 0);
    // The byte comparison shows the host's side of the contract; the library's own log shows
    // whether it accepted the records.
    for (const auto& record : log.Records()) {
        EXPECT_EQ(record.text.find("tracker results are not aligned"), std::string::npos)
            << record.text;
    }
}

#endif  // MULTITRACK_TOOLS_HAVE_HOST

}  // namespace

#endif  // MULTITRACK_HAVE_TOOLS
