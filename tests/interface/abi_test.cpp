// The frame records as a separately compiled host sees them: the input is
// written and the output read through raw byte offsets only, never through
// the struct declarations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "multitracking/multitracking.h"
#include "support/scripted_executor.h"
#include "support/test_config.h"

namespace {

constexpr int32_t WIDTH = 320;
constexpr int32_t HEIGHT = 240;

template <typename T>
void Put(void* record, size_t offset, T value)
{
    memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(T));
}

template <typename T>
T Get(const void* record, size_t offset)
{
    T value;
    memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(T));
    return value;
}

// Fills a frame record the way a host compiled elsewhere would.
void FillFrame(TKParamIn& in, const uint8_t* frame, const tktest::KelBufferSet& buffers,
               const uint8_t* lastTrackInfo)
{
    Put<int32_t>(&in, 0, WIDTH);
    Put<int32_t>(&in, 4, HEIGHT);
    Put<const uint8_t*>(&in, 24, frame);
    // One head detection at (100, 80, 40, 40), label 22.
    Put<int32_t>(&in, 376, 1);
    Put<int32_t>(&in, 380 + 0, 100);
    Put<int32_t>(&in, 380 + 4, 80);
    Put<int32_t>(&in, 380 + 8, 40);
    Put<int32_t>(&in, 380 + 12, 40);
    Put<int32_t>(&in, 380 + 20, 22);
    // The detector ran on this very frame: training takes the stream type
    // from it, so the target keeps running on stream 2.
    Put<const uint8_t*>(&in, 624, frame);  // aiodBuffer
    Put<int32_t>(&in, 632, WIDTH);         // aiodWidth
    Put<int32_t>(&in, 636, HEIGHT);        // aiodHeight
    Put<int32_t>(&in, 652, 2);             // streamType
    Put<float>(&in, 1392, 1.0f);           // zoomRatio
    Put<uint8_t>(&in, 1397, 0);            // isZoomIn
    memcpy(reinterpret_cast<uint8_t*>(&in) + 760, lastTrackInfo, 624);
    TKParamIn scratch{};
    buffers.Attach(scratch);
    for (int32_t i = 0; i < TK_KEL_BUFFER_NUM; ++i) {
        Put<uint64_t>(&in, 1624 + 8 * i, scratch.kelBuffers[i]);
        Put<int32_t>(&in, 1776 + 4 * i, scratch.kelHandles[i]);
    }
}

TEST(Abi, RecordsThroughRawOffsets)
{
    if (!tktest::ScopedControlFile::Writable()) {
        GTEST_SKIP() << "configure with -DMULTITRACK_CONFIG_PATH to run";
    }
    tktest::ScopedControlFile control(tktest::ENABLING_CONFIG);
    DestroyMultiTrackingAlgo();
    ASSERT_EQ(CreateMultiTrackingAlgo(), 0);

    std::vector<uint8_t> frame(WIDTH * HEIGHT * 3 / 2, 90);
    tktest::KelBufferSet buffers(WIDTH, HEIGHT);
    auto executor = std::make_shared<tktest::ScriptedExecutor>();
    uint8_t lastTrackInfo[624] = {};

    for (int32_t n = 0; n < 3; ++n) {
        auto in = std::make_unique<TKParamIn>();
        FillFrame(*in, frame.data(), buffers, lastTrackInfo);
        in->kelExecutor = executor;  // the shared pointer at 1856 by its own type
        ASSERT_EQ(
            reinterpret_cast<uint8_t*>(&in->kelExecutor) - reinterpret_cast<uint8_t*>(in.get()),
            1856);
        TKParamOut out;
        memset(&out, 0xAB, sizeof(out));
        ASSERT_EQ(ProcessMultiTrackingAlgo(in.get(), &out), 0);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&out);
        for (size_t i = 0; i < 32; ++i) {
            ASSERT_EQ(bytes[i], 0xAB) << "reserved byte " << i;
        }
        if (n == 0) {
            // The first detection only creates a candidate: no output at all.
            EXPECT_EQ(Get<int32_t>(&out, 32 + 16), static_cast<int32_t>(0xABABABAB));
            continue;
        }
        const uint8_t* info = bytes + 32;
        EXPECT_EQ(Get<int32_t>(info, 0), WIDTH);
        EXPECT_EQ(Get<int32_t>(info, 4), HEIGHT);
        EXPECT_EQ(Get<uint64_t>(info, 8), 0u);
        ASSERT_EQ(Get<int32_t>(info, 16), 1);
        const uint8_t* entry = info + 20;
        EXPECT_EQ(Get<int32_t>(entry, 0), 100);  // rect on the detection
        EXPECT_EQ(Get<int32_t>(entry, 4), 80);
        EXPECT_EQ(Get<int32_t>(entry, 8), 40);
        EXPECT_EQ(Get<int32_t>(entry, 12), 40);
        EXPECT_EQ(Get<int32_t>(entry, 16 + 8), 40);  // smoothRect width
        EXPECT_EQ(Get<int32_t>(entry, 32), 2);       // trackType: detection-driven
        EXPECT_EQ(Get<int32_t>(entry, 36), 22);      // label
        EXPECT_EQ(Get<uint32_t>(entry, 40), 1u);     // trackId
        EXPECT_GT(Get<float>(entry, 44), 0.9f);      // confidence
        EXPECT_EQ(Get<int32_t>(entry, 48), 1);       // valid
        EXPECT_EQ(Get<int32_t>(entry, 52), n);       // frameCnt: 1 when trained, then counts up
        EXPECT_EQ(Get<uint8_t>(entry, 56), 0);       // isNearBorder
        EXPECT_EQ(Get<uint8_t>(entry, 57), 0);       // isLowConfidence
        EXPECT_EQ(Get<uint16_t>(entry, 58), 0);      // filler
        for (size_t i = 20 + 60; i < 624; ++i) {
            ASSERT_EQ(info[i], 0) << "byte " << i << " of trackInfo";
        }
        memcpy(lastTrackInfo, info, 624);
    }
    EXPECT_FALSE(executor->calls.empty());
    DestroyMultiTrackingAlgo();
}

}  // namespace
