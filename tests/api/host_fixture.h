// A host that drives the library through its six functions frame after
// frame, handing each frame's results back with the next one.
#ifndef TK_TESTS_API_HOST_FIXTURE_H
#define TK_TESTS_API_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "multitracking/multitracking.h"
#include "platform/tk_log.h"
#include "support/alloc_counter.h"
#include "support/scripted_executor.h"
#include "support/test_config.h"
#include "test_support/capture_sink.h"

namespace tktest {

// Plays the host for the API tests: one input record, one output record, a frame, the kel buffers
// and a scripted executor live in the fixture and are reused from frame to frame. SetUp prepares
// them but leaves creation to Create, which has to run before the first Run. Run fills in the
// detections, hands back the previous results, calls the library and reports whether the output
// was written.
inline AiOdRslt Detection(TKRect rect, int32_t label)
{
    AiOdRslt od{};
    od.rect = rect;
    od.label = label;
    return od;
}

// True when some record has this level, begins with `prefix` and ends with `suffix`.
inline bool HasLine(const xq::log::CaptureSink& log, xq::log::Level level,
                    const std::string& prefix, const std::string& suffix)
{
    for (const auto& record : log.Records()) {
        const std::string& t = record.text;
        // The length test comes first: it keeps the subtraction below from wrapping and stops
        // prefix and suffix from sharing characters, so "ab" and "bc" do not match "abc".
        if (record.level == level && t.size() >= prefix.size() + suffix.size() &&
            t.compare(0, prefix.size(), prefix) == 0 &&
            t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

// A control file that switches tracking on with these further items.
inline std::string ControlWith(const std::string& items)
{
    return "<MultiTrackingConfig><AlgoControl>"
           "<item name=\"algoEnable\" value=\"1\"/><item name=\"multiScale\" value=\"1\"/>" +
           items + "</AlgoControl></MultiTrackingConfig>";
}

class HostTest : public testing::Test {
protected:
    static constexpr int32_t WIDTH = 320;
    static constexpr int32_t HEIGHT = 240;

    void SetUp() override
    {
        if (!ScopedControlFile::Writable()) {
            GTEST_SKIP() << "configure with -DMULTITRACK_CONFIG_PATH to run";
        }
        xq::log::CaptureSink quiet;
        DestroyMultiTrackingAlgo();
        mControl = std::make_unique<ScopedControlFile>(ENABLING_CONFIG);
        mFrame.assign(WIDTH * HEIGHT * 3 / 2, 100);
        mIn = std::make_unique<TKParamIn>();
        mIn->width = WIDTH;
        mIn->height = HEIGHT;
        mIn->frameData = mFrame.data();
        mIn->zoomRatio = 1.0f;
        mBuffers.Attach(*mIn);
        mIn->kelExecutor = mExecutor;
        memset(&mOut, 0, sizeof(mOut));
        memset(mOut.reserved, 0x5A, sizeof(mOut.reserved));
    }

    void TearDown() override
    {
        xq::log::CaptureSink quiet;
        // Runs while the frame, buffers and executor still exist, as members are destroyed only
        // after TearDown.
        DestroyMultiTrackingAlgo();
        mControl.reset();
    }

    void Create()
    {
        xq::log::CaptureSink quiet;
        // A failure here ends Create only, not the test body that called it.
        ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
    }

    // Creates the library with this control file in place; the creation's
    // log and its count of refused values are kept.
    void CreateWith(const std::string& contents)
    {
        mControl.reset();
        mControl = std::make_unique<ScopedControlFile>(contents);
        xq::log::CaptureSink log;
        ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
        mCreateLog = log.Dump();
        mCreateErrors = log.Count(xq::log::Level::Error, "setXmlCtrlConfig error");
    }

    // Confirms one pet-head target on `box` and runs it once on its tracker.
    void StartHead(TKRect box)
    {
        const int32_t head = 22;
        Run({Detection(box, head)});
        ASSERT_TRUE(Run({Detection(box, head)}));
        ASSERT_TRUE(Run({}));
        ASSERT_EQ(Info().num, 1);
    }

    // One frame with these detections. The host hands back the output
    // record as it last saw it. True when this frame wrote the output.
    bool Run(std::initializer_list<AiOdRslt> detections)
    {
        return Run(detections.begin(), detections.size());
    }
    bool Run(const std::vector<AiOdRslt>& detections)
    {
        return Run(detections.data(), detections.size());
    }
    bool Run(const AiOdRslt* detections, size_t count)
    {
        mIn->odInfo = OdInfo{};
        for (size_t i = 0; i < count && mIn->odInfo.num < TK_MAX_OD_NUM; ++i) {
            mIn->odInfo.rslt[mIn->odInfo.num++] = detections[i];
        }
        mIn->lastTrackerOut = mOut.trackInfo;
        TKParamOut previous = mOut;
        // Marks the results so that a frame which writes nothing can be recognised afterwards; the
        // copy above keeps the last real ones.
        memset(&mOut.trackInfo, 0xAB, sizeof(mOut.trackInfo));
        int32_t result = 0;
        {
            // Scoped to the process call alone, so the host's own work is not counted.
            AllocationCounter counter;
            result = ProcessMultiTrackingAlgo(mIn.get(), &mOut);
            mFrameAllocations = counter.Count();
        }
        EXPECT_EQ(result, 0);
        for (uint8_t byte : mOut.reserved) {
            EXPECT_EQ(byte, 0x5A);
        }
        TKTrackInfo untouched;
        memset(&untouched, 0xAB, sizeof(untouched));
        if (memcmp(&untouched, &mOut.trackInfo, sizeof(untouched)) == 0) {
            // Info() therefore keeps showing the last written results after a false return, and
            // the next frame hands those back.
            mOut = previous;
            return false;
        }
        return true;
    }

    const TKTrackInfo& Info() const { return mOut.trackInfo; }
    // Heap allocations made inside the last frame's process call.
    size_t FrameAllocations() const { return mFrameAllocations; }

    std::string mCreateLog;
    size_t mCreateErrors = 0;
    std::unique_ptr<ScopedControlFile> mControl;
    std::vector<uint8_t> mFrame;
    KelBufferSet mBuffers{WIDTH, HEIGHT};
    std::shared_ptr<ScriptedExecutor> mExecutor = std::make_shared<ScriptedExecutor>();
    std::unique_ptr<TKParamIn> mIn;
    TKParamOut mOut;
    size_t mFrameAllocations = 0;
};

}  // namespace tktest

#endif  // TK_TESTS_API_HOST_FIXTURE_H
